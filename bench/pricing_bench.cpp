// Cross-parse pricing: automaton build plus parse, on real source text and on
// a random-byte worst case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codex/cross_parse.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

// kLargeFile is 4 MiB (4,194,304 bytes) and kTypicalFile is 16 KiB. sourceText holds at least
// twice kLargeFile, so the typical slice taken at offset kLargeFile lies wholly after the large
// slice.
constexpr std::size_t kLargeFile = 4u << 20;
constexpr std::size_t kTypicalFile = 16u << 10;

// Walks directories depth-first in name order, so the gathered text is the same from run to run on
// one machine. A directory that cannot be listed adds nothing, and a file that cannot be read is
// skipped. Entries that are neither files nor directories are ignored.
void gatherSource(const std::string& dir, std::string& out, std::size_t want) {
  Result<std::vector<DirEntry>> entries = listDirectory(dir);
  if (!entries) return;
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *entries) {
    // The check runs before each entry, not after each append, so out can pass want by up to one
    // file's text.
    if (out.size() >= want) return;
    const std::string path = dir + "/" + entry.name;
    if (entry.kind == FileKind::Directory) {
      gatherSource(path, out, want);
    } else if (entry.kind == FileKind::File) {
      // Each file is read with a 1 MiB limit passed to readWholeFile.
      if (Result<std::string> text = readWholeFile(path, 1u << 20)) out += *text;
    }
  }
}

// Real C++ headers stand in for a corpus; synthetic words fill any shortfall.
const std::string& sourceText() {
  // Built once, on first use, and shared by every benchmark below.
  static const std::string text = [] {
    std::string out;
    gatherSource("/usr/include/c++", out, 2 * kLargeFile);
    // The fixed seed makes the filler identical on every run, so results stay comparable when the
    // headers fall short.
    std::mt19937 rng(5);
    const char* words[] = {"return ", "const ", "auto ", "value", "size_t ", "if (", ");\n",
                           "    ", "std::", "{\n", "}\n", "index", "= ", "+ 1", "// note\n"};
    while (out.size() < 2 * kLargeFile) out += words[rng() % std::size(words)];
    return out;
  }();
  return text;
}

// A probe that quotes pieces of the reference with edits between them, as a
// pasted and adapted snippet would.
std::string probeFrom(std::string_view reference, std::size_t length, unsigned seed) {
  std::mt19937 rng(seed);
  std::string probe;
  while (probe.size() < length) {
    // Every slice is 16 to 63 bytes long and starts below size − 64, so it always ends inside the
    // reference. The reference must be longer than 64 bytes. Each round adds 20 to 67 bytes with
    // "edit", so a 200-byte probe takes about 3 to 10 rounds.
    const std::size_t at = rng() % (reference.size() - 64);
    probe.append(reference.substr(at, 16 + rng() % 48));
    probe += "edit";
  }
  // The last round usually overshoots, so the probe is trimmed to exactly length bytes.
  probe.resize(length);
  return probe;
}

void price(benchmark::State& state, std::string_view reference, std::string_view probe) {
  // The reference is the only entry of texts. Each iteration pays both the automaton build and the
  // parse.
  const std::vector<std::string_view> texts = {reference};
  for (auto _ : state) {
    Result<CrossParseCost> cost = crossParseBits(texts, 0, probe);
    benchmark::DoNotOptimize(cost);
  }
  // The bytes rate counts reference bytes, so it mostly reflects the build over the reference. The
  // probe size is kept as a separate counter.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reference.size()));
  state.counters["probe_bytes"] = static_cast<double>(probe.size());
}

void BM_PriceAgainstLargeFile(benchmark::State& state) {
  const std::string_view reference = std::string_view(sourceText()).substr(0, kLargeFile);
  const std::string probe = probeFrom(reference, static_cast<std::size_t>(state.range(0)), 1);
  price(state, reference, probe);
}
BENCHMARK(BM_PriceAgainstLargeFile)->Arg(200)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_PriceAgainstTypicalFile(benchmark::State& state) {
  const std::string_view text = sourceText();
  // The slice starts at offset kLargeFile, so it never overlaps the large-file reference. Seeds 1
  // to 4 give each benchmark a different probe.
  const std::string_view reference = text.substr(kLargeFile, kTypicalFile);
  const std::string probe = probeFrom(reference, static_cast<std::size_t>(state.range(0)), 2);
  price(state, reference, probe);
}
BENCHMARK(BM_PriceAgainstTypicalFile)->Arg(200)->Arg(2048)->Unit(benchmark::kMicrosecond);

// Stress references: every byte value equally likely gives the longest
// transition chains; a random stream over a small vocabulary gives the
// largest automaton with the least locality.
const std::string& stressText(int kind) {
  // Both stress strings are built on the first call, whichever kind is asked for. Kind 0 returns
  // the byte string, and any other kind returns the words string.
  static const std::string bytes = [] {
    std::mt19937_64 rng(9);
    std::string out(kLargeFile, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
  }();
  static const std::string words = [] {
    std::mt19937_64 rng(7);
    const std::string_view vocabulary[] = {"return", " ", "value", "(", ")", ";", "index",
                                           "+", "{", "}", "0x", "=", "\n", "  "};
    std::string out;
    while (out.size() < kLargeFile) out += vocabulary[rng() % std::size(vocabulary)];
    // Trims the last word's overshoot, so both stress references are exactly kLargeFile bytes
    // long.
    out.resize(kLargeFile);
    return out;
  }();
  return kind == 0 ? bytes : words;
}

void BM_PriceAgainstStressFile(benchmark::State& state) {
  const std::string& reference = stressText(static_cast<int>(state.range(0)));
  const std::string probe = probeFrom(reference, 2048, 3);
  price(state, reference, probe);
}
BENCHMARK(BM_PriceAgainstStressFile)->ArgName("words")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  const std::string_view reference = std::string_view(sourceText()).substr(0, kLargeFile);
  const std::string probe = probeFrom(reference, static_cast<std::size_t>(state.range(0)), 4);
  // The automaton is built once, outside the loop, so only crossParse is timed.
  Result<SuffixAutomaton> automaton = buildSuffixAutomaton(reference);
  for (auto _ : state) benchmark::DoNotOptimize(crossParse(*automaton, probe));
  // Unlike price, this rate counts probe bytes (range 0), because only the probe is parsed here.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseOnly)->Arg(200)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvik
