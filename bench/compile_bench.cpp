// Compiling adversarial patterns: the own engine's whole compile (parse,
// program, literals and their searchers) next to PCRE2's compile plus its
// JIT compile of the same text. Each iteration compiles and frees.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

#include "match/compile_pattern.h"

namespace sorvik {
namespace {

struct BenchPattern {
  const char* name;
  std::string text;
  bool unicode;
  bool ignore_case = false;
};

std::string literalAlternation(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "|ident_" : "ident_") + std::to_string(i);
  return text;
}

const BenchPattern& benchPattern(int which) {
  static const BenchPattern kPatterns[] = {
      {"(a|b)*a(a|b){11}", "(a|b)*a(a|b){11}", false},
      {"\\w{20} unicode", "\\w{20}", true},
      {"\\p{L}+ unicode", "\\p{L}+", true},
      {"5000 literals", literalAlternation(5000), false},
      {"1000 literals", literalAlternation(1000), false},
      // Programs near the instruction cap, whose DFA exploration the work
      // cap cuts short.
      {"\\w{1000}x unicode", "\\w{1000}x", true},
      {"(\\w|\\d\\s){300}z unicode", "(\\w|\\d\\s){300}z", true},
      // Caseless patterns just under the instruction cap, as a user's
      // command line compiles them.
      {"-i (ABCDEFG){1000}{37}", "(ABCDEFG){1000}{37}", true, true},
      {"-i \\w{145}", "\\w{145}", true, true},
      {"-i \\p{L}{164}", "\\p{L}{164}", true, true},
      {"-i a{1000}{262}", "a{1000}{262}", true, true},
      {"-i (\\bABCDEFG){1000}{29}", "(\\bABCDEFG){1000}{29}", true, true},
      {"-i ((0}){1000}){87}", "((0}){1000}){87}", true, true},
  };
  return kPatterns[which];
}

void ownCompile(benchmark::State& state) {
  const BenchPattern& pattern = benchPattern(static_cast<int>(state.range(0)));
  state.SetLabel(pattern.name);
  PatternSpec spec;
  spec.text = pattern.text;
  spec.unicode = pattern.unicode;
  spec.ignore_case = pattern.ignore_case;
  for (auto _ : state) {
    Result<CompiledPattern> compiled = compilePattern(spec);
    if (!compiled) {
      state.SkipWithError(errorName(compiled.error()).data());
      return;
    }
    benchmark::DoNotOptimize(compiled->regex.get());
  }
}

void pcre2Compile(benchmark::State& state) {
  const BenchPattern& pattern = benchPattern(static_cast<int>(state.range(0)));
  state.SetLabel(pattern.name);
  const std::uint32_t options =
      (pattern.unicode ? PCRE2_UTF | PCRE2_UCP : 0) | (pattern.ignore_case ? PCRE2_CASELESS : 0);
  for (auto _ : state) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.text.data()), pattern.text.size(),
                                     options, &error, &offset, nullptr);
    if (code == nullptr) {
      static thread_local PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      state.SkipWithError(reinterpret_cast<const char*>(message));
      return;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    benchmark::DoNotOptimize(code);
    pcre2_code_free(code);
  }
}

BENCHMARK(ownCompile)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond);
BENCHMARK(pcre2Compile)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvik
