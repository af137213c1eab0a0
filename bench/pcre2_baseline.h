// PCRE2 with its JIT as the benchmarks' yardstick: a pattern compiled as
// the engines beside it read it (UTF, UCP and invalid UTF-8 tolerated in
// Unicode mode), and a count of the pieces of a text it matches.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sorvik::bench {

struct Pcre2CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Pcre2Code = std::unique_ptr<pcre2_code, Pcre2CodeFree>;

// Null when PCRE2 refuses the pattern or cannot JIT-compile it.
inline Pcre2Code pcre2JitCode(const char* pattern, bool unicode) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  const std::uint32_t options = unicode ? PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF : 0;
  Pcre2Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error,
                               &offset, nullptr));
  if (code && pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) != 0) code.reset();
  return code;
}

// How many of `pieces` the code matches somewhere.
inline std::uint64_t pcre2MatchingPieces(const pcre2_code* code, pcre2_match_data* data,
                                         const std::vector<std::span<const std::uint8_t>>& pieces) {
  std::uint64_t matched = 0;
  for (auto piece : pieces) matched += pcre2_jit_match(code, piece.data(), piece.size(), 0, 0, data, nullptr) >= 0;
  return matched;
}

// The benchmark of PCRE2's JIT over `pieces` of a text of `text_bytes`,
// counting the matching pieces.
inline void runPcre2OverPieces(benchmark::State& state, const char* pattern,
                               const std::vector<std::span<const std::uint8_t>>& pieces, std::size_t text_bytes) {
  const Pcre2Code code = pcre2JitCode(pattern, false);
  if (!code) return state.SkipWithError("PCRE2 refused the pattern");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  std::uint64_t matched = 0;
  for (auto _ : state) {
    matched = pcre2MatchingPieces(code.get(), data, pieces);
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes));
  state.counters["matched"] = static_cast<double>(matched);
  pcre2_match_data_free(data);
}

}  // namespace sorvik::bench
