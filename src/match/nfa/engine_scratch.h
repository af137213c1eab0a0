// A matching thread's working memory for one compiled pattern: the NFA's
// thread lists, visited marks and closure stack, all sized by the program
// when the scratch is built so that no run allocates. A scratch serves one
// thread at a time; the compiled pattern is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "match/dfa/lazy_dfa_cache.h"
#include "match/dfa/span_dfa.h"
#include "match/literals/skip_accelerator.h"
#include "match/scan_stop.h"
#include "platform/result.h"
#include "regex/compiled_regex.h"
#include "regex/literals/literal_plan_record.h"

namespace sorvik {

// Instruction ids with room for every instruction of the program: an
// instruction enters a list at most once per generation.
struct ThreadList {
  std::unique_ptr<std::uint32_t[]> ids;
  std::uint32_t length = 0;
};

// The span search's plan for a one-literal pattern, kept for the last
// haystack (its address) and window end: searching one haystack again and
// again makes one plan. The identity starts at 1, which no haystack has.
struct PlanCache {
  std::uintptr_t haystack = 1;
  std::uint64_t end = 0;
  std::optional<LiteralPlan> plan;
  std::uint64_t plans_made = 0;  // how many plans were made; read by tests
};

struct EngineScratch {
  ThreadList current;
  ThreadList next;
  // The generation in which each instruction was last reached.
  std::unique_ptr<std::uint32_t[]> visited;
  // Span search only: the start offset of the thread at each instruction;
  // empty in an is-match scratch.
  std::unique_ptr<std::uint64_t[]> current_starts;
  std::unique_ptr<std::uint64_t[]> next_starts;
  // Pending closure targets: one entry per split taken plus one.
  std::unique_ptr<std::uint32_t[]> closure_stack;
  std::uint32_t instruction_count = 0;
  // The program holds word looks, so positions need their word context.
  bool word_aware = false;
  // The skip to bytes that can begin a match, made once from the
  // pattern's first-byte set.
  SkipAccelerator first_byte_skip;
  std::uint32_t generation = 0;
  PlanCache plan_cache;
  // No byte set of the program holds '\n', so every match lies inside one
  // line. Set by the builders of search_scratch.h; read by the span search.
  bool lines_only = false;
  // The lazy DFA's states, when the pattern has a lazy program; budgeted
  // by the program's size.
  std::optional<LazyDfaCache> lazy_dfa;
  // The span DFA's states, made on the span search's first use.
  std::optional<SpanDfaRecord> span_dfa;
  // The stop the engines charge their work to, lent by the caller; null
  // when nothing may cut a scan short.
  ScanStop* stop = nullptr;
};

// An is-match scratch (no start offsets). OutOfMemory when the arrays do
// not fit.
Result<std::unique_ptr<EngineScratch>> makeEngineScratch(const CompiledRegex& regex);

// The same with start-offset arrays, for the span search.
Result<std::unique_ptr<EngineScratch>> makeSpanEngineScratch(const CompiledRegex& regex);

// The next generation. When the counter wraps the marks of the last 2^32
// generations are cleared, so a stale mark cannot pass for a fresh one.
inline std::uint32_t advanceGeneration(EngineScratch& scratch) {
  if (++scratch.generation == 0) {
    for (std::uint32_t i = 0; i < scratch.instruction_count; ++i) scratch.visited[i] = 0;
    scratch.generation = 1;
  }
  return scratch.generation;
}

}  // namespace sorvik
