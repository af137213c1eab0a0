// The code-point DFA of Unicode class patterns: its build time, and scan
// throughput in GB/s (10^9 bytes) of the byte DFA by a plain table walk
// that counts matching lines, beside the full DFA the compile assembles
// from it (its line scan), the lazy DFA the same pattern gets when that
// DFA and the byte exploration are left out, the NFA, and PCRE2 (JIT,
// UTF, UCP) counting the same lines over the same buffer. The text is a file of many scripts
// named by SORVIK_MULTISCRIPT_FILE (bench/code_point_dfa_bench.sh writes
// one from the Unicode data); without it the scans are skipped.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "match/compile_regex.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/dfa/lazy_dfa_cache.h"
#include "match/nfa/engine_scratch.h"
#include "match/nfa/nfa_simulation.h"
#include "platform/fs.h"
#include "regex/dfa/code_point_dfa.h"
#include "regex/nfa/instruction_program.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {
namespace {

constexpr const char* kPatterns[] = {"\\p{Greek}+", "\\w+\\d", "[\xce\xb1-\xcf\x89]{2,5}"};

const std::string& text() {
  static const std::string loaded = [] {
    const char* file = std::getenv("SORVIK_MULTISCRIPT_FILE");
    if (file == nullptr) return std::string();
    auto bytes = readWholeFile(file);
    return bytes ? *bytes : std::string();
  }();
  return loaded;
}

ByteDfa dfaOf(const char* pattern) {
  RegexArena arena;
  RegexFlags flags;
  flags.unicode = 1;
  Result<RegexNode*> root = parseRegex(arena, pattern, flags);
  if (!root) return {};
  Result<DfaBuildResult> built = buildDfa(**root, false);
  return built && built->built ? std::move(built->dfa) : ByteDfa{};
}

void BM_Build(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  RegexFlags flags;
  flags.unicode = 1;
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, pattern, flags);
  if (!root) return state.SkipWithError("parse");
  std::uint32_t states = 0;
  for (auto _ : state) {
    Result<DfaBuildResult> built = buildDfa(**root, false);
    if (!built || !built->built) return state.SkipWithError("not built");
    states = built->dfa.state_count;
    benchmark::DoNotOptimize(built->dfa.next.data());
  }
  state.SetLabel(pattern);
  state.counters["states"] = states;
}

// Lines of `haystack` that hold a match, walking the table byte by byte.
std::size_t countDfaLines(const ByteDfa& dfa, std::string_view haystack) {
  const std::uint16_t width = dfa.classes.count;
  const std::uint32_t* next = dfa.next.data();
  const std::uint32_t* at_end = dfa.next_at_end.data();
  const std::uint8_t* classes = dfa.classes.class_of.data();
  std::size_t count = 0;
  const char* p = haystack.data();
  const char* const stop = p + haystack.size();
  while (p < stop) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
    if (eol == nullptr) eol = stop;
    bool hit = p == eol ? dfa.empty_match != 0 : dfa.accepting[dfa.start_state] != 0;
    std::uint32_t s = dfa.start_state;
    for (const char* q = p; !hit && q < eol; ++q) {
      const std::uint8_t cls = classes[static_cast<std::uint8_t>(*q)];
      s = (q + 1 == eol ? at_end : next)[std::size_t{s} * width + cls];
      hit = dfa.accepting[s] != 0;
      if (s == dfa.dead_state) break;
    }
    count += hit ? 1 : 0;
    p = eol + 1;
  }
  return count;
}

void BM_DfaScan(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  if (text().empty()) return state.SkipWithError("SORVIK_MULTISCRIPT_FILE not set");
  const ByteDfa dfa = dfaOf(pattern);
  if (dfa.state_count == 0) return state.SkipWithError("not built");
  std::size_t lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = countDfaLines(dfa, text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.SetLabel(pattern);
  state.counters["lines"] = static_cast<double>(lines);
}

// Calls `hit(line)` for every line of the text; returns how many hit.
template <class Hit>
std::size_t countLines(std::string_view haystack, Hit hit) {
  std::size_t count = 0;
  for (std::size_t from = 0; from < haystack.size();) {
    std::size_t eol = haystack.find('\n', from);
    if (eol == std::string_view::npos) eol = haystack.size();
    count += hit(haystack.substr(from, eol - from)) ? 1 : 0;
    from = eol + 1;
  }
  return count;
}

std::span<const std::uint8_t> bytesOf(std::string_view line) {
  return {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()};
}

std::unique_ptr<CompiledRegex> compiledOf(const char* pattern, const EngineOmissions& omit) {
  RegexFlags flags;
  flags.unicode = 1;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern, flags, omit);
  return regex ? std::move(*regex) : nullptr;
}

// The compile's own choice: the code-point DFA assembled into a full DFA.
void BM_FullDfaScan(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  if (text().empty()) return state.SkipWithError("SORVIK_MULTISCRIPT_FILE not set");
  const std::unique_ptr<CompiledRegex> regex = compiledOf(pattern, {});
  if (!regex || !regex->full_dfa || regex->full_dfa->word_aware) return state.SkipWithError("no full DFA");
  const FullDfa& dfa = *regex->full_dfa;
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = countLines(text(), [&](std::string_view line) { return fullDfaScan(dfa, bytesOf(line)); });
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.SetLabel(pattern);
  state.counters["lines"] = static_cast<double>(lines);
}

// Without the code-point DFA and the byte exploration the compile keeps a
// lazy program; its states are made in a per-thread cache as lines need
// them. Lines the cache cannot answer (budget spent) go to the NFA and are
// counted as "unknown".
void BM_LazyDfaScan(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  if (text().empty()) return state.SkipWithError("SORVIK_MULTISCRIPT_FILE not set");
  EngineOmissions omit;
  omit.code_point_dfa = true;
  omit.full_dfa = true;
  const std::unique_ptr<CompiledRegex> regex = compiledOf(pattern, omit);
  if (!regex || !regex->lazy_program || regex->lazy_program->word_aware) return state.SkipWithError("no lazy program");
  Result<LazyDfaCache> cache = initLazyDfaCache(*regex->lazy_program, lazyDfaBudget(regex->program.size()),
                                                kLazyDfaClearLimit);
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(*regex);
  if (!cache || !scratch) return state.SkipWithError("cache");
  std::size_t lines = 0;
  std::size_t unknown = 0;
  for (auto _ : state) {
    unknown = 0;
    lines = countLines(text(), [&](std::string_view line) {
      const DfaAnswer answer = lazyDfaScan(*cache, bytesOf(line));
      if (answer.known) return answer.matched != 0;
      ++unknown;
      return nfaRunUnanchored(*regex, **scratch, bytesOf(line));
    });
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.SetLabel(pattern);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["unknown"] = static_cast<double>(unknown);
  state.counters["states"] = static_cast<double>(cache->store.state_count);
}

void BM_NfaScan(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  if (text().empty()) return state.SkipWithError("SORVIK_MULTISCRIPT_FILE not set");
  RegexArena arena;
  RegexFlags flags;
  flags.unicode = 1;
  Result<RegexNode*> root = parseRegex(arena, pattern, flags);
  if (!root) return state.SkipWithError("parse");
  CompiledRegex regex;
  regex.unicode = 1;
  Result<NfaProgram> program = buildNfaProgram(**root);
  if (!program) return state.SkipWithError("program");
  regex.program = std::move(*program);
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(regex);
  if (!scratch) return state.SkipWithError("scratch");
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = countLines(text(), [&](std::string_view line) {
      return nfaRunUnanchored(regex, **scratch, bytesOf(line));
    });
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.SetLabel(pattern);
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_Pcre2JitScan(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  if (text().empty()) return state.SkipWithError("SORVIK_MULTISCRIPT_FILE not set");
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) return state.SkipWithError("pcre2");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text().data());
  const std::size_t length = text().size();
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    std::size_t from = 0;
    // Each hit counts its line; the search resumes after that line.
    while (from < length && pcre2_jit_match(code, subject, length, from, 0, data, nullptr) >= 0) {
      const std::size_t at = pcre2_get_ovector_pointer(data)[0];
      const void* eol = std::memchr(text().data() + at, '\n', length - at);
      ++lines;
      from = eol == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(eol) - text().data()) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
  state.SetLabel(pattern);
  state.counters["lines"] = static_cast<double>(lines);
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

BENCHMARK(BM_Build)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DfaScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDfaScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyDfaScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NfaScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2JitScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
