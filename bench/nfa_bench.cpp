// Throughput of the NFA runs in MB/s (10^6 bytes) on real text, line by
// line as the match drivers feed it: for a literal-led, a class-heavy and a
// Unicode pattern, each beside PCRE2 with JIT answering the same per-line
// question. This is the floor every faster engine raises. The text is the
// file SORVIK_HEADERS_FILE names (bench/nfa_bench.sh writes the system's C
// headers into one).
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <string>
#include <vector>

#include "headers_text.h"
#include "match/nfa/engine_scratch.h"
#include "match/nfa/nfa_simulation.h"
#include "match/nfa_switches.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The headers text and its lines (without their '\n').
struct Text {
  const std::string& bytes;
  std::vector<Bytes> lines;
};

const Text& text() {
  static const Text loaded{bench::headers(), bench::textPieces(bench::headers(), true, 0)};
  return loaded;
}

struct Pattern {
  const char* text;
  bool unicode;
};

constexpr Pattern kPatterns[] = {
    {"static\\s+inline\\s+\\w+", false},
    {"[A-Z_][A-Z0-9_]{7,}\\s*\\(", false},
    {"\\w+\\s*=\\s*\\w+;", true},
};

bool haveText(benchmark::State& state) {
  if (!text().lines.empty()) return true;
  state.SkipWithError("set SORVIK_HEADERS_FILE (bench/nfa_bench.sh does)");
  return false;
}

void report(benchmark::State& state, std::size_t matched) {
  state.counters["lines"] = static_cast<double>(matched);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text().bytes.size()) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Nfa(benchmark::State& state) {
  if (!haveText(state)) return;
  const Pattern& pattern = kPatterns[state.range(0)];
  RegexFlags flags;
  flags.unicode = pattern.unicode;
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, pattern.text, flags);
  Result<NfaProgram> program = root ? buildNfaProgram(**root) : Result<NfaProgram>(root.error());
  if (!program) {
    state.SkipWithError("pattern does not compile");
    return;
  }
  CompiledRegex regex;
  regex.program = std::move(*program);
  regex.unicode = pattern.unicode;
  deriveNfaSwitches(regex);
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(regex);
  if (!scratch) {
    state.SkipWithError("no scratch");
    return;
  }
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (Bytes line : text().lines) matched += nfaRun(regex, **scratch, line);
    benchmark::DoNotOptimize(matched);
  }
  state.SetLabel(pattern.text);
  report(state, matched);
}

void BM_Pcre2Jit(benchmark::State& state) {
  if (!haveText(state)) return;
  const Pattern& pattern = kPatterns[state.range(0)];
  int error = 0;
  PCRE2_SIZE offset = 0;
  const std::uint32_t options = pattern.unicode ? PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF : 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.text), std::strlen(pattern.text), options, &error, &offset, nullptr);
  if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
    pcre2_code_free(code);
    state.SkipWithError("PCRE2 JIT unavailable");
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (Bytes line : text().lines)
      matched += pcre2_jit_match(code, line.data(), line.size(), 0, 0, data, nullptr) >= 0;
    benchmark::DoNotOptimize(matched);
  }
  state.SetLabel(pattern.text);
  report(state, matched);
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

BENCHMARK(BM_Nfa)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2Jit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
