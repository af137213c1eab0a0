// The codex shelf on a large real text (the system's C headers): the build
// against the suffix sort alone, the shelf's size per text byte, the build's
// peak memory, the load of the shelf image, and quote on 1 KiB and 10 KiB
// queries.
#include <benchmark/benchmark.h>
#include <divsufsort.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli/quote_verb.h"
#include "codex/shelf_build.h"
#include "codex/shelf_file.h"
#include "platform/fs.h"
#include "proc_status.h"

namespace sorvik {
namespace {

// Cap on the gathered text. It is checked before each directory entry, so the total can pass it by
// the last file read.
constexpr std::size_t kCorpusBytes = 64u << 20;

// texts and paths run in parallel, one entry per header; the two view vectors point into those
// strings. When CODEX_BENCH_TEXT is set, only laid_out is filled.
struct HeaderCorpus {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  std::vector<std::string_view> text_views;
  std::vector<std::string_view> path_views;
  std::string laid_out;  // what the shelf indexes: each file and a newline
};

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Walks the directory tree depth first, in name order, adding each non-empty readable .h file. A
// directory that cannot be listed is passed over silently.
void gatherHeaders(const std::string& dir, HeaderCorpus& corpus, std::size_t& total) {
  Result<std::vector<DirEntry>> entries = listDirectory(dir);
  if (!entries) return;
  std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *entries) {
    if (total >= kCorpusBytes) return;
    std::string path = dir + "/" + entry.name;
    if (entry.kind == FileKind::Directory) {
      gatherHeaders(path, corpus, total);
    } else if (entry.kind == FileKind::File && endsWith(entry.name, ".h")) {
      Result<std::string> text = readWholeFile(path, 4u << 20);
      if (!text || text->empty()) continue;
      // The extra byte is the newline that follows each file in laid_out, so total tracks
      // laid_out's size.
      total += text->size() + 1;
      corpus.texts.push_back(std::move(*text));
      corpus.paths.push_back(std::move(path));
    }
  }
}

// CODEX_BENCH_TEXT names a file taken whole as the laid-out text, so the
// suffix sort alone can be timed on exactly the text a project's shelf holds.
const HeaderCorpus& corpus() {
  // Built once, on the first call; later calls share this corpus.
  static const HeaderCorpus loaded = [] {
    HeaderCorpus c;
    // With a given file, the text and path lists stay empty, so the shelf builds below get no
    // files.
    if (const char* given = std::getenv("CODEX_BENCH_TEXT")) {
      Result<std::string> text = readWholeFile(given, std::uint64_t{1} << 31);
      if (text) c.laid_out = std::move(*text);
      return c;
    }
    std::size_t total = 0;
    gatherHeaders("/usr/include", c, total);
    // The views are taken only after gathering ends, because growing the vectors can move the
    // strings and leave earlier views dangling.
    c.text_views.assign(c.texts.begin(), c.texts.end());
    c.path_views.assign(c.paths.begin(), c.paths.end());
    for (const auto& t : c.texts) c.laid_out += t + "\n";
    return c;
  }();
  return loaded;
}

// Peak and current resident set from /proc, in MiB; 0 where unavailable.
using bench::procStatusMib;

// The shelf's serialized image, built once; it is empty if assembly fails.
const std::string& shelfImage() {
  static const std::string image = [] {
    const HeaderCorpus& c = corpus();
    Result<CodexShelf> shelf = assembleCodexShelf(c.text_views, c.path_views, 1);
    return shelf ? writeCodexShelf(*shelf) : std::string();
  }();
  return image;
}

// Times a full build and its serialization. bits_per_char is the codex footprint over the text
// length: a 16 MiB footprint on 64 MiB of text gives 2.
void BM_ShelfBuild(benchmark::State& state) {
  const HeaderCorpus& c = corpus();
  double before_mib = procStatusMib("VmRSS:");
  std::size_t image_bytes = 0;
  double bits_per_char = 0;
  for (auto _ : state) {
    Result<CodexShelf> shelf = assembleCodexShelf(c.text_views, c.path_views, 1);
    if (!shelf) {
      state.SkipWithError("build failed");
      return;
    }
    std::string image = writeCodexShelf(*shelf);
    image_bytes = image.size();
    bits_per_char = static_cast<double>(shelf->codex.footprint_bytes) * 8 / static_cast<double>(c.laid_out.size());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.laid_out.size()));
  state.counters["text_mib"] = static_cast<double>(c.laid_out.size()) / (1 << 20);
  state.counters["files"] = static_cast<double>(c.texts.size());
  state.counters["shelf_per_text"] = static_cast<double>(image_bytes) / static_cast<double>(c.laid_out.size());
  state.counters["bits_per_char"] = bits_per_char;
  state.counters["rss_before_mib"] = before_mib;
  // VmHWM is the process's high-water mark, so it also covers any work done before this benchmark
  // ran.
  state.counters["peak_rss_mib"] = procStatusMib("VmHWM:");
}
// Fixed at two iterations, timed by wall clock.
BENCHMARK(BM_ShelfBuild)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The suffix array of the same laid-out text. It is allocated once outside the loop, so only the
// sort is timed.
void BM_DivsufsortAlone(benchmark::State& state) {
  const std::string& text = corpus().laid_out;
  std::vector<saidx_t> sa(text.size());
  for (auto _ : state) {
    divsufsort(reinterpret_cast<const sauchar_t*>(text.data()), sa.data(), static_cast<saidx_t>(text.size()));
    benchmark::DoNotOptimize(sa.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DivsufsortAlone)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ShelfLoad(benchmark::State& state) {
  const std::string& image = shelfImage();
  for (auto _ : state) {
    Result<CodexShelf> shelf = loadCodexShelf(image);
    benchmark::DoNotOptimize(shelf.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ShelfLoad)->Unit(benchmark::kMillisecond);

// What `status` asks of a shelf: the load's refusals short of the codex.
void BM_ShelfCheck(benchmark::State& state) {
  const std::string& image = shelfImage();
  // Only the checks are timed, without building a codex from the image.
  for (auto _ : state) benchmark::DoNotOptimize(checkCodexShelf(image));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ShelfCheck)->Unit(benchmark::kMillisecond);

// Pieces of the corpus with edits between them, as pasted and adapted code.
std::string queryOf(std::size_t length, unsigned seed) {
  const std::string& text = corpus().laid_out;
  std::mt19937 rng(seed);
  std::string query;
  while (query.size() < length) {
    // Each piece starts below size minus 128 and is 16 to 111 bytes long, so it stays within the
    // text. This needs a text longer than 128 bytes.
    query.append(text, rng() % (text.size() - 128), 16 + rng() % 96);
    query += "/*edited*/";
  }
  // Cuts the last piece or marker so the query is exactly the requested length.
  query.resize(length);
  return query;
}

void BM_Quote(benchmark::State& state) {
  // Loaded once for all query sizes; if loading fails, an empty shelf is used.
  static const CodexShelf shelf = [] {
    Result<CodexShelf> loaded = loadCodexShelf(shelfImage());
    return loaded ? std::move(*loaded) : CodexShelf{};
  }();
  // The fixed seed gives the same query on every run.
  std::string query = queryOf(static_cast<std::size_t>(state.range(0)), 3);
  std::size_t phrases = 0;
  for (auto _ : state) {
    std::vector<QuotePhrase> parse = crossParseQuote(shelf.codex, query);
    // Formatting is timed along with the parse, and phrases reports how many pieces the parse
    // found.
    std::string answer = formatQuoteAnswer(shelf, query, parse, false);
    phrases = parse.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * query.size()));
  state.counters["phrases"] = static_cast<double>(phrases);
}
// Queries of 1 KiB and 10 KiB.
BENCHMARK(BM_Quote)->Arg(1024)->Arg(10240)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvik
