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

struct BwtShare {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  SymbolCounts counts{};
};

void bwtChunkTask(const std::uint8_t* text, const std::uint32_t* sa, std::uint16_t* bwt, BwtShare& share) {
  for (std::uint64_t i = share.first; i < share.end; ++i) {
    std::uint16_t symbol = sa[i] == 0 ? 0 : static_cast<std::uint16_t>(text[sa[i] - 1] + 1);
    bwt[i] = symbol;
    ++share.counts[symbol];
  }
}

struct SampleShare {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;
  std::uint64_t first_output = 0;
};

void countSuffixSamplesTask(const std::uint32_t* sa, SampleShare& share) {
  std::uint64_t count = 0;
  for (std::uint64_t i = share.first; i < share.end; ++i) count += sa[i] % kShelfSampleRate == 0;
  share.count = count;
}

void sampleSuffixArrayTask(const std::uint32_t* sa, std::uint64_t* marker_words, std::uint32_t* samples,
                           const SampleShare& share) {
  std::uint64_t out = share.first_output;
  for (std::uint64_t i = share.first; i < share.end; ++i) {
    if (sa[i] % kShelfSampleRate != 0) continue;
    marker_words[i >> 6] |= std::uint64_t{1} << (i & 63);
    samples[out++] = sa[i];
  }
}

// BWT symbols and their counts, shares of rows on the pool.
SymbolCounts computeBwt(ThreadPool& pool, const std::uint8_t* text, const std::uint32_t* sa, std::uint16_t* bwt,
                        std::uint64_t n) {
  std::vector<std::uint64_t> bounds = splitChunks(n, 2, 1, 4 * pool.workers());
  std::vector<BwtShare> shares(bounds.size() - 1);
  for (std::size_t t = 0; t < shares.size(); ++t) shares[t].first = bounds[t], shares[t].end = bounds[t + 1];
  pool.forEach(shares.size(), [&](std::size_t t) { bwtChunkTask(text, sa, bwt, shares[t]); });
  SymbolCounts counts{};
  for (const BwtShare& share : shares)
    for (unsigned s = 0; s < kSymbolCount; ++s) counts[s] += share.counts[s];
  return counts;
}

// The marker of rows whose suffix starts at a multiple of the rate, and
// those positions in row order: counted first so each share fills its own range.
void sampleSuffixArray(ThreadPool& pool, const std::uint32_t* sa, std::uint64_t n, Codex& codex) {
  PlainBitvector marker;
  marker.length = n;
  marker.words.assign(plainWordCount(n), 0);
  std::vector<std::uint64_t> bounds = splitChunks(n, 4, 64, 4 * pool.workers());
  std::vector<SampleShare> shares(bounds.size() - 1);
  for (std::size_t t = 0; t < shares.size(); ++t) shares[t].first = bounds[t], shares[t].end = bounds[t + 1];
  pool.forEach(shares.size(), [&](std::size_t t) { countSuffixSamplesTask(sa, shares[t]); });
  std::uint64_t total = 0;
  for (SampleShare& share : shares) {
    share.first_output = total;
    total += share.count;
  }
  codex.samples.resize(total);
  pool.forEach(shares.size(), [&](std::size_t t) {
    sampleSuffixArrayTask(sa, marker.words.data(), codex.samples.data(), shares[t]);
  });
  buildRankDirectory(marker, &pool);
  codex.sample_marker = buildRrrBitvector(std::move(marker), &pool);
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

  auto text = std::make_unique_for_overwrite<std::uint8_t[]>(text_length + 1);
  shelf.file_starts.reserve(texts.size());
  std::uint64_t at = 0;
  for (std::string_view file : texts) {
    shelf.file_starts.push_back(at);
    std::copy(file.begin(), file.end(), text.get() + at);
    at += file.size();
    text[at++] = '\n';
  }

  std::uint64_t n = text_length + 1;
  auto bwt = std::make_unique_for_overwrite<std::uint16_t[]>(n);
  auto sa = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  sa[0] = static_cast<std::uint32_t>(text_length);
  if (text_length > 0 &&
      divsufsort(text.get(), reinterpret_cast<saidx_t*>(sa.get() + 1), static_cast<saidx_t>(text_length)) != 0)
    return Error::OutOfMemory;

  // One pool for every phase after the sort: no thread is started per node.
  ThreadPool pool(processorCount());
  SymbolCounts counts = computeBwt(pool, text.get(), sa.get(), bwt.get(), n);
  Codex& codex = shelf.codex;
  sampleSuffixArray(pool, sa.get(), n, codex);
  sa.reset();
  text.reset();

  for (unsigned s = 0; s + 1 < kSymbolCount; ++s) codex.c_array[s + 1] = codex.c_array[s] + counts[s];
  codex.tree = buildWaveletTree(std::span<const std::uint16_t>(bwt.get(), n), counts, pool);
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
