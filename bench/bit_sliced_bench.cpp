// Throughput of the bit-sliced matcher in GB/s (10^9 bytes) on real text:
// the system's C headers concatenated (every *.h under /usr/include in byte
// order of their paths, cut at 16 MiB), for the patterns the matcher is
// built for. Each pattern is run over the text cut into lines and into
// 4 KiB windows, counting the pieces that match; every vector path the
// processor runs is measured. Beside it the same pieces go through the
// shuffle DFA (where the pattern's full DFA has one) and the full DFA, and
// the engine the cost model chose for the pattern and its cost are printed
// once. SORVIK_HEADERS_FILE names a ready concatenation
// (bench/bit_sliced_bench.sh writes one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiled_pattern.h"
#include "headers_text.h"
#include "match/compile_regex.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/vector/bit_sliced_match.h"
#include "match/vector/shuffle_kernels.h"
#include "pcre2_baseline.h"
#include "regex/syntax/parse_regex.h"
#include "regex/vector/bit_sliced_compiler.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTextCap = 16u << 20;
constexpr std::size_t kWindowBytes = 4096;

const std::string& headers() {
  static const std::string text = bench::concatenatedHeaders(kTextCap);
  return text;
}

// The text cut into its lines (without the newline) or into windows.
std::vector<Bytes> piecesOf(const std::string& text, bool lines) {
  return bench::textPieces(text, lines, kWindowBytes);
}

BitSlicedProgram programOf(const char* pattern) {
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, pattern, RegexFlags{});
  if (root) return compileBitSliced(*root, BitSlicedOptions{});
  BitSlicedProgram none;
  none.status = BitSlicedStatus::TooLarge;
  return none;
}

// Windows are scanned line by line, as the full DFA scans them.
void shuffleDfa(benchmark::State& state, const char* pattern, bool lines, VectorPath path) {
  if (!vectorPathRuns(path)) return state.SkipWithError("the processor lacks this path");
  const std::unique_ptr<CompiledRegex> regex = bench::compiledWithChoice(pattern);
  if (!regex || !regex->full_dfa) return state.SkipWithError("no full DFA");
  const std::optional<ShuffleDfa> shuffle = buildShuffleDfaFromFull(*regex->full_dfa);
  if (!shuffle) return state.SkipWithError("no shuffle DFA for the pattern");
  const ShuffleKernels& kernels = shuffleKernels(path);
  // The kernels take no empty haystack; no pattern here matches an empty line.
  bench::countMatchingPieces(state, piecesOf(headers(), lines), headers().size(),
                             [&](Bytes piece) { return !piece.empty() && kernels.dfa_scan(*shuffle, piece); });
}

void fullDfa(benchmark::State& state, const char* pattern, bool lines) {
  const std::unique_ptr<CompiledRegex> regex = bench::compiledWithChoice(pattern);
  if (!regex || !regex->full_dfa) return state.SkipWithError("no full DFA");
  const FullDfa& dfa = *regex->full_dfa;
  bench::countMatchingPieces(state, piecesOf(headers(), lines), headers().size(),
                             [&](Bytes piece) { return fullDfaScan(dfa, piece); });
}

void bitSliced(benchmark::State& state, const char* pattern, bool lines, VectorPath path) {
  if (!vectorPathRuns(path)) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  const BitSlicedProgram program = programOf(pattern);
  if (program.status != BitSlicedStatus::Built) {
    state.SkipWithError("no bit-sliced program for the pattern");
    return;
  }
  const std::vector<Bytes> pieces = piecesOf(headers(), lines);
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (Bytes piece : pieces) matched += bitSlicedMatchOnPath(path, program, piece);
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * headers().size()));
  state.counters["matched"] = static_cast<double>(matched);
  state.counters["size"] = static_cast<double>(program.size);
}

void pcre2(benchmark::State& state, const char* pattern, bool lines) {
  bench::runPcre2OverPieces(state, pattern, piecesOf(headers(), lines), headers().size());
}

void registerAll() {
  static const char* const kPatterns[] = {"[A-Z][a-z]+Error", "0x[0-9a-f]+", "ab|cd"};
  static const std::pair<VectorPath, const char*> kPaths[] = {
      {VectorPath::Scalar, "scalar"}, {VectorPath::Sse2, "sse2"}, {VectorPath::Avx2, "avx2"}};
  for (const char* pattern : kPatterns) {
    bench::compiledWithChoice(pattern);
    for (bool lines : {true, false}) {
      for (const auto& [path, name] : kPaths) {
        const std::string title = std::string("bitSliced/") + pattern + (lines ? "/lines/" : "/4KiB/") + name;
        benchmark::RegisterBenchmark(title.c_str(), bitSliced, pattern, lines, path)->Unit(benchmark::kMillisecond);
      }
      const std::string cut = lines ? "/lines" : "/4KiB";
      for (const auto& [path, name] : kPaths)
        benchmark::RegisterBenchmark(("shuffleDfa/" + (pattern + cut) + "/" + name).c_str(), shuffleDfa, pattern,
                                     lines, path)
            ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("fullDfa/" + (pattern + cut)).c_str(), fullDfa, pattern, lines)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("pcre2Jit/" + (pattern + cut)).c_str(), pcre2, pattern, lines)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

const int kRegistered = (registerAll(), 0);

}  // namespace
}  // namespace sorvik
