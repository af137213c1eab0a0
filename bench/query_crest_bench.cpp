// The query crest of everyday patterns and of patterns at the parser's
// limits, beside the parse and the compile of the same text, which a
// search pays before it plans. The arena's bytes are reported as a
// counter.
#include <benchmark/benchmark.h>

#include <string>

#include "match/compile_pattern.h"
#include "regex/compiled_teardown.h"
#include "regex/syntax/parse_regex.h"
#include "service/plan/query_crest.h"

namespace sorvik {
namespace {

// Word i is the letter 'a' + i % 26, repeated 1 + i % 7 times, followed by i in decimal; words are
// joined by '|'. For example, i = 9 gives "jjj9". The number suffix keeps all words distinct.
std::string wordAlternation(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i != 0) text += '|';
    text += std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i);
  }
  return text;
}

struct Case {
  const char* name;
  std::string text;
  bool ignore_case;
};

// which must lie in 0..kCases − 1. The array is built once, including the 10,000-word alternation.
const Case& caseOf(int which) {
  static const Case cases[] = {
      {"identifier_call", "[A-Za-z_][A-Za-z0-9_]*\\s*\\(", false},
      {"date_time", "\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}", false},
      {"error_words_-i", "error|warning|fatal|panic|abort", true},
      {"include_path", "#include\\s+[<\"][a-z_/]+\\.h[>\"]", false},
      {"nine_classes", "(?:[a-c]|[0-2]|[:;]|[A-C]|_|\\.|/|\"|\\()+x{2,5}", false},
      {"10000_words", wordAlternation(10000), false},
      {"100000_mixed_atoms", [] {
         std::string pairs;
         // 50,000 copies of "a1" make 100,000 single-character atoms, as the case name says.
         for (int i = 0; i < 50000; ++i) pairs += "a1";
         return pairs;
       }(), false},
      {"nested_{1000}x3", "((a{1000}){1000}){1000}", false},
      {"999_groups", std::string(999, '(') + "[a-z]+" + std::string(999, ')'), false},
  };
  return cases[which];
}

// Must equal the number of entries in cases (nine), since DenseRange below passes each index to
// caseOf.
constexpr int kCases = 9;

void BM_QueryCrest(benchmark::State& state) {
  const Case& c = caseOf(static_cast<int>(state.range(0)));
  RegexFlags flags;
  flags.ignore_case = c.ignore_case;
  RegexArena regex_arena;
  // Parsing happens once, outside the loop, so only the crest build is timed. regex_arena keeps
  // the parsed tree alive for the whole function.
  Result<RegexNode*> root = parseRegex(regex_arena, c.text, flags);
  if (!root) {
    state.SkipWithError("pattern did not parse");
    return;
  }
  std::size_t arena_bytes = 0;
  for (auto _ : state) {
    // A fresh arena each iteration starts the build empty. arena_bytes reports the last
    // iteration's figure.
    PlanArena arena;
    benchmark::DoNotOptimize(buildQueryCrest(**root, arena));
    arena_bytes = arena.bytesTaken();
  }
  state.counters["arena_bytes"] = static_cast<double>(arena_bytes);
  state.SetLabel(c.name);
}

void BM_Parse(benchmark::State& state) {
  const Case& c = caseOf(static_cast<int>(state.range(0)));
  RegexFlags flags;
  flags.ignore_case = c.ignore_case;
  for (auto _ : state) {
    RegexArena regex_arena;
    // The arena is created inside the loop, so its allocation cost is part of each parse timed
    // here.
    benchmark::DoNotOptimize(parseRegex(regex_arena, c.text, flags).ok());
  }
  state.SetLabel(c.name);
}

void BM_Compile(benchmark::State& state) {
  const Case& c = caseOf(static_cast<int>(state.range(0)));
  PatternSpec spec;
  spec.text = c.text;
  spec.ignore_case = c.ignore_case;
  for (auto _ : state) {
    Result<CompiledPattern> pattern = compilePattern(spec);
    benchmark::DoNotOptimize(pattern.ok());
    // Tearing down each successful compile inside the loop frees its memory before the next
    // compile, and adds that teardown to the measured time.
    if (pattern) deinitCompiledPattern(*pattern);
  }
  state.SetLabel(c.name);
}

// All three benchmarks run the same nine indices, so the crest, parse and compile rows for one
// pattern line up by label.
BENCHMARK(BM_QueryCrest)->DenseRange(0, kCases - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse)->DenseRange(0, kCases - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile)->DenseRange(0, kCases - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvik
