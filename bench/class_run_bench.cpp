// Throughput of the class-run engine in GB/s (10^9 bytes) on real text: the
// system's C headers concatenated (headers_text.h). For each pattern and
// vector path:
//   Lines  - every line scanned on its own, the way a line-by-line driver
//            asks; counts the lines that hold a run;
//   Whole  - the whole text as one haystack with the minimum raised out of
//            reach, so every block is tested (the code-point class also
//            takes its scalar pass where the text is not ASCII);
//   Spans  - every leftmost run of the text, each search starting where the
//            last run ended.
// The full DFA of the same pattern (compileRegex) runs beside it: per line,
// and over the whole text less its matching lines, so that no early answer
// cuts the scan short.
// PCRE2's JIT runs the same patterns per line and span by span beside it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "headers_text.h"
#include "match/compile_regex.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/vector/class_run_kernels.h"
#include "pcre2_baseline.h"
#include "regex/syntax/parse_regex.h"
#include "regex/syntax/regex_arena.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;
using bench::headers;

struct Pattern {
  const char* text;
  bool unicode;
};
const Pattern kPatterns[] = {{"[A-Za-z0-9_]{20,}", false}, {"[0-9a-f]{32}", false}, {"\\w{8,}", true}};

ClassRunProgram programOf(const Pattern& pattern) {
  RegexArena arena;
  RegexFlags flags;
  flags.unicode = pattern.unicode;
  Result<RegexNode*> root = parseRegex(arena, pattern.text, flags);
  if (!root) return {};
  Result<ClassRunProgram> program = buildClassRunProgram(**root, false);
  return program ? std::move(program).value() : ClassRunProgram{};
}

const VectorPath kPaths[] = {VectorPath::Scalar, VectorPath::Sse2, VectorPath::Avx2};
const char* kPathNames[] = {"scalar", "sse2", "avx2"};

// The program and kernels of a run, or an error on the state.
bool setUp(benchmark::State& state, ClassRunProgram& program, const ClassRunKernels*& kernels) {
  if (headers().empty()) {
    state.SkipWithError("no text");
    return false;
  }
  const Pattern& pattern = kPatterns[state.range(0)];
  const VectorPath path = kPaths[state.range(1)];
  if (!vectorPathRuns(path)) {
    state.SkipWithError("this processor lacks the path");
    return false;
  }
  program = programOf(pattern);
  if (!program.present) {
    state.SkipWithError("no class-run program");
    return false;
  }
  kernels = &classRunKernels(path);
  state.SetLabel(std::string(pattern.text) + " " + kPathNames[state.range(1)]);
  return true;
}

void report(benchmark::State& state, std::uint64_t bytes, std::uint64_t hits) {
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsRate);
  state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

std::vector<Bytes> linesOf(const std::string& text) {
  std::vector<Bytes> lines;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(bytes + start, end - start);
    start = end + 1;
  }
  return lines;
}

void BM_Lines(benchmark::State& state) {
  ClassRunProgram program;
  const ClassRunKernels* kernels = nullptr;
  if (!setUp(state, program, kernels)) return;
  static const std::vector<Bytes> lines = linesOf(headers());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    for (Bytes line : lines) hits += kernels->scan(program, line) == ClassRunAnswer::Match;
    bytes += headers().size();
  }
  report(state, bytes, hits);
}

void BM_Whole(benchmark::State& state) {
  ClassRunProgram program;
  const ClassRunKernels* kernels = nullptr;
  if (!setUp(state, program, kernels)) return;
  program.min_run = 100000;
  const Bytes text(reinterpret_cast<const std::uint8_t*>(headers().data()), headers().size());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    hits += kernels->scan(program, text) == ClassRunAnswer::Match;
    bytes += text.size();
  }
  report(state, bytes, hits);
}

void BM_Spans(benchmark::State& state) {
  ClassRunProgram program;
  const ClassRunKernels* kernels = nullptr;
  if (!setUp(state, program, kernels)) return;
  const Bytes text(reinterpret_cast<const std::uint8_t*>(headers().data()), headers().size());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    for (ClassRunSpan span = kernels->span(program, text, 0); span.found == 1;
         span = kernels->span(program, text, span.end))
      ++hits;
    bytes += text.size();
  }
  report(state, bytes, hits);
}

// The pattern's full DFA, or null with an error on the state.
std::unique_ptr<CompiledRegex> fullDfaRegex(benchmark::State& state) {
  if (headers().empty()) {
    state.SkipWithError("no text");
    return nullptr;
  }
  const Pattern& pattern = kPatterns[state.range(0)];
  RegexFlags flags;
  flags.unicode = pattern.unicode;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern.text, flags);
  if (!regex || !(*regex)->full_dfa) {
    state.SkipWithError("no full DFA");
    return nullptr;
  }
  state.SetLabel(pattern.text);
  return std::move(*regex);
}

void BM_FullDfaLines(benchmark::State& state) {
  const std::unique_ptr<CompiledRegex> regex = fullDfaRegex(state);
  if (!regex) return;
  static const std::vector<Bytes> lines = linesOf(headers());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    for (Bytes line : lines) hits += fullDfaScan(*regex->full_dfa, line);
    bytes += headers().size();
  }
  report(state, bytes, hits);
}

void BM_FullDfaWhole(benchmark::State& state) {
  const std::unique_ptr<CompiledRegex> regex = fullDfaRegex(state);
  if (!regex) return;
  std::string text;
  for (Bytes line : linesOf(headers())) {
    if (fullDfaScan(*regex->full_dfa, line)) continue;
    text.append(reinterpret_cast<const char*>(line.data()), line.size());
    text += '\n';
  }
  const Bytes haystack(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    hits += fullDfaScan(*regex->full_dfa, haystack);
    bytes += text.size();
  }
  report(state, bytes, hits);
}

void BM_Pcre2Lines(benchmark::State& state) {
  if (headers().empty()) return state.SkipWithError("no text");
  const Pattern& pattern = kPatterns[state.range(0)];
  const bench::Pcre2Code code = bench::pcre2JitCode(pattern.text, pattern.unicode);
  if (!code) return state.SkipWithError("PCRE2 refused the pattern");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  static const std::vector<Bytes> lines = linesOf(headers());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    hits += bench::pcre2MatchingPieces(code.get(), data, lines);
    bytes += headers().size();
  }
  state.SetLabel(pattern.text);
  report(state, bytes, hits);
  pcre2_match_data_free(data);
}

void BM_Pcre2Spans(benchmark::State& state) {
  if (headers().empty()) return state.SkipWithError("no text");
  const Pattern& pattern = kPatterns[state.range(0)];
  const bench::Pcre2Code code = bench::pcre2JitCode(pattern.text, pattern.unicode);
  if (!code) return state.SkipWithError("PCRE2 refused the pattern");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  const auto* text = reinterpret_cast<PCRE2_SPTR>(headers().data());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    // Every pattern here needs at least 8 bytes, so a match never is empty.
    for (PCRE2_SIZE from = 0; pcre2_jit_match(code.get(), text, headers().size(), from, 0, data, nullptr) >= 0;
         from = pcre2_get_ovector_pointer(data)[1])
      ++hits;
    bytes += headers().size();
  }
  state.SetLabel(pattern.text);
  report(state, bytes, hits);
  pcre2_match_data_free(data);
}

BENCHMARK(BM_Lines)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spans)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDfaLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDfaWhole)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2Lines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2Spans)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
