#include "codex/shelf_build.h"

#include <divsufsort.h>

#include <algorithm>
#include <memory>

#include "persist/persistence.h"
#include "corpus/corpus_load.h"
#include "platform/thread_pool.h"
#include "platform/threads.h"
#include "platform/work_split.h"

namespace sorvik {
namespace {

// Shares of rows, every boundary but the last on a word of the sample
// marker, so each share sets whole words of it.
struct RowShare {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  SymbolCounts counts{};
  std::uint64_t samples = 0;  // rows whose suffix starts at a multiple of the rate
  std::uint64_t first_output = 0;
};

// The BWT symbols of the share, their counts, and the samples it holds.
void bwtChunkTask(const std::uint8_t* text, const std::uint32_t* sa, std::uint16_t* bwt, RowShare& share) {
  std::uint64_t samples = 0;
  for (std::uint64_t i = share.first; i < share.end; ++i) {
    std::uint16_t symbol = sa[i] == 0 ? 0 : static_cast<std::uint16_t>(text[sa[i] - 1] + 1);
    bwt[i] = symbol;
    ++share.counts[symbol];
    samples += sa[i] % kShelfSampleRate == 0;
  }
  share.samples = samples;
}

void sampleSuffixArrayTask(const std::uint32_t* sa, std::uint64_t* marker_words, std::uint32_t* samples,
                           const RowShare& share) {
  std::uint64_t out = share.first_output;
  for (std::uint64_t i = share.first; i < share.end; ++i) {
    if (sa[i] % kShelfSampleRate != 0) continue;
    marker_words[i >> 6] |= std::uint64_t{1} << (i & 63);
    samples[out++] = sa[i];
  }
}

// BWT symbols and their counts in one pass over the rows, which also counts
// each share's samples for the sampling after it.
SymbolCounts computeBwt(ThreadPool& pool, const std::uint8_t* text, const std::uint32_t* sa, std::uint16_t* bwt,
                        std::vector<RowShare>& shares) {
  pool.forEach(shares.size(), [&](std::size_t t) { bwtChunkTask(text, sa, bwt, shares[t]); });
  SymbolCounts counts{};
  for (const RowShare& share : shares)
    for (unsigned s = 0; s < kSymbolCount; ++s) counts[s] += share.counts[s];
  return counts;
}

// The marker of rows whose suffix starts at a multiple of the rate, and
// those positions in row order: each share fills its own range.
void sampleSuffixArray(ThreadPool& pool, const std::uint32_t* sa, std::uint64_t n, std::vector<RowShare>& shares,
                       Codex& codex) {
  PlainBitvector marker;
  marker.length = n;
  marker.words.assign(plainWordCount(n), 0);
  std::uint64_t total = 0;
  for (RowShare& share : shares) {
    share.first_output = total;
    total += share.samples;
  }
  codex.samples.resize(total);
  pool.forEach(shares.size(), [&](std::size_t t) {
    sampleSuffixArrayTask(sa, marker.words.data(), codex.samples.data(), shares[t]);
  });
  buildRankDirectory(marker, &pool);
  codex.sample_marker = buildRrrBitvector(std::move(marker), &pool);
}

// Every file and its closing newline, copied at its start in shares of
// about equal bytes.
void layOutText(ThreadPool& pool, std::span<const std::string_view> texts, std::span<const std::uint64_t> starts,
                std::uint8_t* text) {
  std::vector<std::uint64_t> bounds = splitByBytes(texts, 4 * pool.workers());
  if (bounds.empty()) bounds = {0, texts.size()};
  pool.forEach(bounds.size() - 1, [&](std::size_t t) {
    for (std::uint64_t f = bounds[t]; f < bounds[t + 1]; ++f) {
      std::copy(texts[f].begin(), texts[f].end(), text + starts[f]);
      text[starts[f] + texts[f].size()] = '\n';
    }
  });
}

void touchPages(ThreadPool& pool, std::uint32_t* items, std::uint64_t count) {
  std::vector<std::uint64_t> bounds = splitChunks(count, sizeof(std::uint32_t), 1024, pool.workers());
  pool.forEach(bounds.size() - 1,
               [&](std::size_t t) { std::fill(items + bounds[t], items + bounds[t + 1], std::uint32_t{0}); });
}

}  // namespace

Result<CodexShelf> assembleCodexShelf(std::span<const std::string_view> texts,
                                      std::span<const std::string_view> paths,
                                      std::int64_t build_stamp) {
  if (paths.size() != texts.size()) return Error::Corrupt;
  // The limit is checked before any large allocation.
  std::uint64_t text_length = 0;
  for (std::string_view text : texts) {
    text_length += text.size() + 1;
    if (text_length > kMaxShelfText) return Error::Oversized;
  }

  CodexShelf shelf;
  shelf.build_time_ns = static_cast<std::uint64_t>(build_stamp);
  std::size_t table_bytes = 0;
  for (std::string_view path : paths) table_bytes += path.size() + 1;
  shelf.path_bytes.reserve(table_bytes);
  for (std::string_view path : paths) {
    shelf.path_bytes.insert(shelf.path_bytes.end(), path.begin(), path.end());
    shelf.path_bytes.push_back('\0');
  }
  Result<ByteList> split =
      splitExactNulList(std::string_view(shelf.path_bytes.data(), shelf.path_bytes.size()), paths.size());
  if (!split) return split.error();
  shelf.paths = std::move(*split);

  shelf.file_starts.reserve(texts.size());
  std::uint64_t at = 0;
  for (std::string_view file : texts) {
    shelf.file_starts.push_back(at);
    at += file.size() + 1;
  }

  // One pool for the whole build: no thread is started per node.
  ThreadPool pool(processorCount());
  std::uint64_t n = text_length + 1;
  auto text = std::make_unique_for_overwrite<std::uint8_t[]>(text_length + 1);
  auto sa = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  layOutText(pool, texts, shelf.file_starts, text.get());
  // The sort runs on one thread: its array's pages are taken beforehand by
  // all of them, so the sort does not stop to fault each one in.
  touchPages(pool, sa.get(), n);
  // The BWT rows' pages are taken by the idle workers while the sort runs.
  auto bwt = std::make_unique_for_overwrite<std::uint16_t[]>(n);
  {
    TaskGroup touch(pool);
    std::vector<std::uint64_t> bounds = splitChunks(n, sizeof(std::uint16_t), 2048, pool.workers());
    for (std::size_t t = 0; t + 1 < bounds.size(); ++t)
      touch.run([&bwt, first = bounds[t], end = bounds[t + 1]] {
        std::fill(bwt.get() + first, bwt.get() + end, std::uint16_t{0});
      });
    sa[0] = static_cast<std::uint32_t>(text_length);
    if (text_length > 0 &&
        divsufsort(text.get(), reinterpret_cast<saidx_t*>(sa.get() + 1), static_cast<saidx_t>(text_length)) != 0)
      return Error::OutOfMemory;
  }

  std::vector<std::uint64_t> bounds = splitChunks(n, 4, 64, 4 * pool.workers());
  std::vector<RowShare> shares(bounds.size() - 1);
  for (std::size_t t = 0; t < shares.size(); ++t) shares[t].first = bounds[t], shares[t].end = bounds[t + 1];
  SymbolCounts counts = computeBwt(pool, text.get(), sa.get(), bwt.get(), shares);
  Codex& codex = shelf.codex;
  sampleSuffixArray(pool, sa.get(), n, shares, codex);
  sa.reset();
  text.reset();

  for (unsigned s = 0; s + 1 < kSymbolCount; ++s) codex.c_array[s + 1] = codex.c_array[s] + counts[s];
  codex.tree = buildWaveletTreeInPlace(std::span<std::uint16_t>(bwt.get(), n), counts, pool);
  bwt.reset();
  codex.n = n;
  codex.sample_rate = kShelfSampleRate;
  codexSerializedSize(codex);
  return shelf;
}

Result<ShelfBuildSummary> buildCodexShelfAt(std::string_view target,
                                            std::span<const std::string_view> texts,
                                            std::span<const std::string_view> paths,
                                            std::int64_t build_stamp) {
  Result<CodexShelf> shelf = assembleCodexShelf(texts, paths, build_stamp);
  if (!shelf) return shelf.error();
  std::string image = writeCodexShelf(*shelf);
  SORVIK_TRY(atomicSave(target, image));
  double text_bytes = static_cast<double>(std::max<std::uint64_t>(shelf->codex.text_length, 1));
  return ShelfBuildSummary{image.size(), static_cast<double>(shelf->codex.footprint_bytes) * 8 / text_bytes};
}

Result<ShelfBuildSummary> buildCodexShelf(std::span<const std::string_view> texts,
                                          std::span<const std::string_view> paths,
                                          std::int64_t build_stamp) {
  return buildCodexShelfAt(codexShelfPath(), texts, paths, build_stamp);
}

}  // namespace sorvik
