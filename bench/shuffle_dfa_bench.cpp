// Throughput of the shuffle automata in GB/s (10^9 bytes) on real text:
// the system's C headers concatenated (every *.h under /usr/include in byte
// order of their paths, cut at 16 MiB). Each pattern is compiled as the
// matcher compiles it; the engine the cost model chose and its cost are
// printed once. Shuffle-DFA patterns count matching lines with the shuffle
// DFA on every vector path, the full DFA, and PCRE2's JIT; filter patterns
// count matching 4 KiB windows with the filter in front of the full DFA
// and with the full DFA alone. SORVIK_HEADERS_FILE names a ready
// concatenation (bench/shuffle_dfa_bench.sh writes one).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "compiled_pattern.h"
#include "headers_text.h"
#include "match/compile_regex.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/vector/shuffle_kernels.h"
#include "match/vector/shuffle_scan.h"
#include "pcre2_baseline.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTextCap = 16u << 20;
constexpr std::size_t kWindowBytes = 4096;

// Keep in step with the script's lists.
const char* const kShufflePatterns[] = {"[a-z][0-9][a-z]", "[A-Z][a-z]+[0-9]", "[0-9]+[a-z]+[0-9]"};
// Two the cost model keeps a document filter for, one it declines.
const char* const kFilterPatterns[] = {"[0-9]{20}", "[A-Z][a-z]{3}[0-9]{4}[A-Z][a-z]{3}[0-9]{4}",
                                       "[a-z]+_[0-9]{8}[a-z]{8}"};

const std::string& headers() {
  static const std::string text = bench::concatenatedHeaders(kTextCap);
  return text;
}

std::vector<Bytes> piecesOf(const std::string& text, bool lines) {
  return bench::textPieces(text, lines, kWindowBytes);
}

void shuffleLines(benchmark::State& state, const char* pattern, VectorPath path) {
  if (!vectorPathRuns(path)) return state.SkipWithError("the processor lacks this path");
  const std::unique_ptr<CompiledRegex> regex = bench::compiledWithChoice(pattern);
  if (!regex || !regex->full_dfa) return state.SkipWithError("no full DFA");
  const std::optional<ShuffleDfa> shuffle = buildShuffleDfaFromFull(*regex->full_dfa);
  if (!shuffle) return state.SkipWithError("no shuffle DFA");
  const ShuffleKernels& kernels = shuffleKernels(path);
  bench::countMatchingPieces(state, piecesOf(headers(), true), headers().size(),
                             [&](Bytes line) { return !line.empty() && kernels.dfa_scan(*shuffle, line); });
}

void fullDfaLines(benchmark::State& state, const char* pattern) {
  const std::unique_ptr<CompiledRegex> regex = bench::compiledWithChoice(pattern);
  if (!regex || !regex->full_dfa) return state.SkipWithError("no full DFA");
  bench::countMatchingPieces(state, piecesOf(headers(), true), headers().size(),
                             [&](Bytes line) { return fullDfaScan(*regex->full_dfa, line); });
}

void filteredWindows(benchmark::State& state, const char* pattern, bool with_filter) {
  const std::unique_ptr<CompiledRegex> regex = bench::compiledWithChoice(pattern);
  if (!regex || !regex->full_dfa) return state.SkipWithError("no full DFA");
  const std::optional<CompactDfa> compact = compactDfaOf(*regex->full_dfa);
  // Documents restart at line starts only when every '\n' returns there.
  if (!compact || !compact->newline_resets) return state.SkipWithError("no document filter for the DFA");
  const MergeSearchResult search = searchMergedPartitions(*compact);
  if (search.tables.empty()) return state.SkipWithError("no merged tables");
  // The tables whether or not the cost model keeps them, so that the
  // figures show what the model decides on.
  ShuffleFilter filter;
  filter.table_count = static_cast<std::uint8_t>(search.tables.size());
  for (std::size_t k = 0; k < search.tables.size(); ++k) filter.tables[k] = search.tables[k];
  if (filter.table_count == 1) filter.absorbing = absorbingTable(filter.tables[0]);
  const FullDfa& dfa = *regex->full_dfa;
  bench::countMatchingPieces(state, piecesOf(headers(), false), headers().size(), [&](Bytes window) {
    if (with_filter && shuffleFilterRejectsDocument(filter, window)) return false;
    return fullDfaScan(dfa, window);
  });
  state.counters["tables"] = static_cast<double>(search.tables.size());
}

void pcre2Lines(benchmark::State& state, const char* pattern, bool lines) {
  bench::runPcre2OverPieces(state, pattern, piecesOf(headers(), lines), headers().size());
}

void registerAll() {
  static const std::pair<VectorPath, const char*> kPaths[] = {
      {VectorPath::Scalar, "scalar"}, {VectorPath::Sse2, "ssse3"}, {VectorPath::Avx2, "avx2"}};
  for (const char* pattern : kShufflePatterns) {
    for (const auto& [path, name] : kPaths)
      benchmark::RegisterBenchmark((std::string("shuffleDfa/") + pattern + "/lines/" + name).c_str(), shuffleLines,
                                   pattern, path)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("fullDfa/") + pattern + "/lines").c_str(), fullDfaLines, pattern)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("pcre2Jit/") + pattern + "/lines").c_str(), pcre2Lines, pattern, true)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* pattern : kFilterPatterns) {
    benchmark::RegisterBenchmark((std::string("filter+fullDfa/") + pattern + "/4KiB").c_str(), filteredWindows,
                                 pattern, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("fullDfa/") + pattern + "/4KiB").c_str(), filteredWindows, pattern,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("pcre2Jit/") + pattern + "/4KiB").c_str(), pcre2Lines, pattern, false)
        ->Unit(benchmark::kMillisecond);
  }
}

const int kRegistered = (registerAll(), 0);

}  // namespace
}  // namespace sorvik
