// A pattern compiled as the matcher compiles it, with the engine the cost
// model chose printed the first time, and the counting loop the engine
// benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "match/compile_regex.h"

namespace sorvik::bench {

inline const char* engineName(const EngineRecord& record) {
  switch (record.engine) {
    case EngineKind::LiteralOrClassRun: return "literal/class-run";
    case EngineKind::Automaton:
      return record.dfa_kind == DfaKind::Full ? "full DFA" : record.dfa_kind == DfaKind::Lazy ? "lazy DFA" : "NFA";
    case EngineKind::ShuffleDfa: return "shuffle DFA";
    case EngineKind::BitSliced: return "bit-sliced";
  }
  return "?";
}

// Null when the pattern does not compile. Call from the benchmark thread
// only: the set of printed patterns is unguarded.
inline std::unique_ptr<CompiledRegex> compiledWithChoice(const char* pattern) {
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern, RegexFlags{});
  if (!regex) return nullptr;
  const EngineRecord& e = (*regex)->engines;
  static std::set<std::string> printed;
  if (printed.insert(pattern).second)
    std::printf("pattern %-30s engine %-17s cost %6u setup %5u (DFA %u) filter %s\n", pattern, engineName(e), e.cost,
                e.setup, e.dfa_cost, e.has_filter ? (e.filter->document_enabled ? "documents" : "windows") : "none");
  return std::move(*regex);
}

// Counts the pieces `count` accepts, as bytes of `text_bytes` per pass.
template <class Count>
void countMatchingPieces(benchmark::State& state, const std::vector<std::span<const std::uint8_t>>& pieces,
                         std::size_t text_bytes, Count count) {
  std::uint64_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (std::span<const std::uint8_t> piece : pieces) matched += count(piece);
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes));
  state.counters["matched"] = static_cast<double>(matched);
}

}  // namespace sorvik::bench
