// Suffix automaton of one reference text: from the initial state, a byte
// string can be followed edge by edge exactly when it occurs in the text.
// Built for one pricing and dropped right after it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct SuffixEdge {
  std::uint32_t target = 0;
  std::int32_t next = -1;  // next edge of the same state; -1 ends the chain
  std::uint8_t byte = 0;
};

// State arrays are sized once for the text (2·max(n, 1) + 2 entries) and
// never grow; only `edges` and `hub_edges` do. Each state's edges form a
// chain through `next`, newest first, with at most one edge per byte.
//
// A state whose chain grows long (the initial state, common bytes, every
// short context of dense text) also gets a 256-entry table of its edge
// indices, so a lookup there is one step instead of a walk through up to 256
// scattered edges. The chain stays complete; the table only indexes it.
struct SuffixAutomaton {
  std::vector<std::uint32_t> lengths;      // longest string of the state
  std::vector<std::int32_t> suffix_links;  // -1 for the initial state
  std::vector<std::int32_t> first_edges;   // chain head in `edges`, -1 if none
  std::vector<SuffixEdge> edges;
  std::uint64_t text_len = 0;
  std::uint32_t state_count = 0;
  std::vector<std::int32_t> hub_of;     // per state: its table number, -1 none
  std::vector<std::int32_t> hub_edges;  // 256 edge indices (-1 none) per table
};

// OutOfMemory when the text is too long for 32-bit state and edge indices.
Result<SuffixAutomaton> buildSuffixAutomaton(std::string_view text);

// Points the state's edge on `byte` at `target`, adding the edge at the chain
// head when the state has none on that byte.
Error addTransition(SuffixAutomaton& automaton, std::uint32_t state,
                    std::uint8_t byte, std::uint32_t target);

// Index in `edges` of the state's edge on `byte`, or -1.
inline std::int32_t findEdge(const SuffixAutomaton& automaton,
                             std::uint32_t state, std::uint8_t byte) {
  if (const std::int32_t hub = automaton.hub_of[state]; hub >= 0)
    return automaton.hub_edges[static_cast<std::size_t>(hub) * 256 + byte];
  std::int32_t e = automaton.first_edges[state];
  while (e >= 0 && automaton.edges[e].byte != byte) e = automaton.edges[e].next;
  return e;
}

// The state reached from `state` on `byte`, or -1.
inline std::int64_t findTransition(const SuffixAutomaton& automaton,
                                   std::uint32_t state, std::uint8_t byte) {
  const std::int32_t e = findEdge(automaton, state, byte);
  return e >= 0 ? std::int64_t{automaton.edges[e].target} : -1;
}

// Releases the automaton's memory before it goes out of scope.
void deinitSuffixAutomaton(SuffixAutomaton& automaton);

}  // namespace sorvik
