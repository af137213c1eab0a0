// The searcher that finds the leftmost occurrence of any literal of a
// list, in one of four forms chosen by the size of the list. Running it is
// runLiteralSearcher (match/literals/literal_set_scan.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "regex/literals/literal_plan_record.h"
#include "regex/literals/literal_set_masks.h"

namespace sorvik {

enum class LiteralSearcherKind : std::uint8_t {
  SingleNeedle = 1,  // one literal: the finders, with a stored pair
  PackedSet = 2,     // up to 64 literals of 2+ bytes: nibble masks
  Trie = 3,          // more than 64: a trie with fail links
  PlainList = 4,     // up to 64 with a short one: each literal in turn
};

inline constexpr std::uint32_t kNoTrieLink = 0xFFFFFFFF;
inline constexpr std::size_t kMaxTrieLiterals = 8192;
inline constexpr std::uint64_t kMaxTrieBytes = 1048576;

struct TrieState {
  std::uint32_t first_edge = kNoTrieLink;
  std::uint32_t fail = 0;  // 0 is the root
  std::uint32_t out = 0;   // longest literal ending here, suffixes counted; 0 none
};

struct TrieEdge {
  std::uint32_t target = 0;
  std::uint32_t next = kNoTrieLink;  // next edge of the same state
  std::uint8_t byte = 0;
};

struct LiteralTrie {
  std::vector<TrieState> states;  // states[0] is the root
  std::vector<TrieEdge> edges;
  std::uint64_t longest = 0;
  bool has_empty = false;
  // The root's edges by byte (0: none), so the search, which is mostly at
  // or back at the root, does not walk its long edge list.
  std::array<std::uint32_t, 256> root_next{};
  // The same for the other states of many edges, at most kWideTrieStates of
  // them: wide_row[state] is a row of 256 targets in wide_next (kNoTrieLink
  // for no edge), or kNoTrieLink when the state's list is walked instead.
  std::vector<std::uint32_t> wide_row;
  std::vector<std::uint32_t> wide_next;
};

inline constexpr std::size_t kWideTrieStates = 256;
inline constexpr std::size_t kWideTrieDegree = 6;

// Only the payload of `kind` is meaningful. Kinds 1, 2 and 4 borrow the
// literal list and its bytes, which must outlive the searcher; the trie
// owns its arrays.
struct LiteralSearcher {
  LiteralSearcherKind kind = LiteralSearcherKind::SingleNeedle;
  // Set by the caller and carried for its users: a hit only says a match
  // may exist. The searcher itself never reads it.
  bool needs_verification = false;
  Literal needle;                   // SingleNeedle
  std::optional<LiteralPlan> plan;  // SingleNeedle
  LiteralSetMasks masks;            // PackedSet
  LiteralTrie trie;                 // Trie
  LiteralList literals;             // PlainList (and PackedSet, through masks)
};

// The list holds at least one literal. A single needle gets its plan from
// `planner` (pass makeLiteralPlan; null stores none). Errors, for lists of
// more than 64 literals only: TooManyLiterals past 8192 literals,
// LiteralBytesExceeded past 1 MiB of literal bytes, OutOfMemory.
Result<LiteralSearcher> chooseLiteralSearcher(LiteralList literals, bool needs_verification,
                                              LiteralPlanner planner);

}  // namespace sorvik
