/*
 * Chooses and builds the searcher for a literal list. One literal keeps the needle and the pair
 * its planner returns. Up to kMaxMaskedLiterals literals get nibble masks, or a plain list when
 * the masks are refused. Longer lists are checked against the count and byte limits before a trie
 * is built. buildTrie inserts the literals as linked edge lists and sets fail links and outputs
 * breadth first. It then fills the root's byte table, and addWideRows adds tables for the states
 * with the most edges.
 */
#include "regex/literals/literal_searcher.h"

#include <algorithm>
#include <deque>
#include <new>

namespace sorvik {
namespace {

// Walks the state's singly linked edge list and returns kNoTrieLink when no edge carries the byte.
// The cost grows with the state's edge count, which is why wide states get rows.
std::uint32_t edgeOn(const LiteralTrie& trie, std::uint32_t state, std::uint8_t byte) {
  for (std::uint32_t e = trie.states[state].first_edge; e != kNoTrieLink; e = trie.edges[e].next)
    if (trie.edges[e].byte == byte) return trie.edges[e].target;
  return kNoTrieLink;
}

// Rows of byte targets for the states with the most edges, where a list
// walk per byte would cost most.
void addWideRows(LiteralTrie& trie) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> wide;  // (edges, state)
  // The scan starts at state 1 because the root already has root_next.
  for (std::uint32_t s = 1; s < trie.states.size(); ++s) {
    std::uint32_t degree = 0;
    for (std::uint32_t e = trie.states[s].first_edge; e != kNoTrieLink; e = trie.edges[e].next) ++degree;
    if (degree >= kWideTrieDegree) wide.emplace_back(degree, s);
  }
  if (wide.empty()) return;
  // A stable sort by descending degree means that among equal degrees the lower state numbers keep
  // their rows when more than kWideTrieStates states qualify.
  std::stable_sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  wide.resize(std::min(wide.size(), kWideTrieStates));
  trie.wide_row.assign(trie.states.size(), kNoTrieLink);
  trie.wide_next.assign(wide.size() * 256, kNoTrieLink);
  for (std::uint32_t row = 0; row < wide.size(); ++row) {
    const std::uint32_t s = wide[row].second;
    trie.wide_row[s] = row;
    for (std::uint32_t e = trie.states[s].first_edge; e != kNoTrieLink; e = trie.edges[e].next)
      trie.wide_next[std::size_t{row} * 256 + trie.edges[e].byte] = trie.edges[e].target;
  }
}

// Inserts every literal, then sets fail links and the longest output
// breadth first, so a state's fail target is final before its children
// read it.
LiteralTrie buildTrie(LiteralList literals, std::uint64_t total_bytes) {
  LiteralTrie trie;
  // Each literal byte adds at most one state and one edge, so reserving the total bytes, plus one
  // state for the root, avoids regrowth during insertion.
  trie.states.reserve(total_bytes + 1);
  trie.edges.reserve(total_bytes);
  trie.states.push_back(TrieState{});
  for (const Literal& literal : literals) {
    // An empty literal adds no state and is only recorded in has_empty.
    if (literal.empty()) {
      trie.has_empty = true;
      continue;
    }
    if (literal.size() > trie.longest) trie.longest = literal.size();
    std::uint32_t state = 0;
    for (std::uint8_t byte : literal) {
      std::uint32_t next = edgeOn(trie, state, byte);
      if (next == kNoTrieLink) {
        next = static_cast<std::uint32_t>(trie.states.size());
        trie.states.push_back(TrieState{});
        trie.edges.push_back(TrieEdge{next, trie.states[state].first_edge, byte});
        // Each new edge goes to the head of its state's list, so a state's edges are listed newest
        // first.
        trie.states[state].first_edge = static_cast<std::uint32_t>(trie.edges.size() - 1);
      }
      state = next;
    }
    std::uint32_t& out = trie.states[state].out;
    // Only identical literals end at the same state, so a duplicate leaves out unchanged.
    if (literal.size() > out) out = static_cast<std::uint32_t>(literal.size());
  }
  std::deque<std::uint32_t> queue;
  for (std::uint32_t e = trie.states[0].first_edge; e != kNoTrieLink; e = trie.edges[e].next)
    queue.push_back(trie.edges[e].target);
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    for (std::uint32_t e = trie.states[s].first_edge; e != kNoTrieLink; e = trie.edges[e].next) {
      const std::uint8_t x = trie.edges[e].byte;
      const std::uint32_t child = trie.edges[e].target;
      // Follows the parent's fail chain to the first state with an edge on x, ending at the root.
      // For the literals "he" and "she", the parent "sh" fails to "h", which has an edge on e, so
      // "she" fails to "he". Its out stays max(3, 2) = 3.
      std::uint32_t f = trie.states[s].fail;
      while (f != 0 && edgeOn(trie, f, x) == kNoTrieLink) f = trie.states[f].fail;
      const std::uint32_t target = edgeOn(trie, f, x);
      const std::uint32_t fail = target == kNoTrieLink ? 0 : target;
      trie.states[child].fail = fail;
      // The fail state was dequeued earlier, so its out is already final, and taking it makes out
      // the longest literal ending here, suffixes included.
      if (trie.states[fail].out > trie.states[child].out) trie.states[child].out = trie.states[fail].out;
      queue.push_back(child);
    }
  }
  for (std::uint32_t e = trie.states[0].first_edge; e != kNoTrieLink; e = trie.edges[e].next)
    trie.root_next[trie.edges[e].byte] = trie.edges[e].target;
  addWideRows(trie);
  // Shared prefixes leave part of the reserve unused, and shrinking drops it.
  trie.states.shrink_to_fit();
  trie.edges.shrink_to_fit();
  return trie;
}

}  // namespace

Result<LiteralSearcher> chooseLiteralSearcher(LiteralList literals, bool needs_verification,
                                              LiteralPlanner planner) {
  LiteralSearcher searcher;
  searcher.needs_verification = needs_verification;
  // A one-literal list is caught here first, so it never becomes a packed set.
  if (literals.size() == 1) {
    searcher.kind = LiteralSearcherKind::SingleNeedle;
    searcher.needle = literals[0];
    if (planner != nullptr) searcher.plan = planner(searcher.needle);
    return searcher;
  }
  if (literals.size() <= kMaxMaskedLiterals) {
    searcher.masks = buildLiteralSetMasks(literals);
    // Masks are refused when any literal is shorter than two bytes, and the list is then tried one
    // literal at a time.
    searcher.kind = searcher.masks.accepted ? LiteralSearcherKind::PackedSet : LiteralSearcherKind::PlainList;
    searcher.literals = literals;
    return searcher;
  }
  // The count limit is tested before any bytes are summed.
  if (literals.size() > kMaxTrieLiterals) return Error::TooManyLiterals;
  std::uint64_t total = 0;
  for (const Literal& literal : literals) {
    // Tested before adding, so no sum can wrap.
    if (literal.size() > kMaxTrieBytes - total) return Error::LiteralBytesExceeded;
    total += literal.size();
  }
  try {
    searcher.kind = LiteralSearcherKind::Trie;
    searcher.trie = buildTrie(literals, total);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return searcher;
}

}  // namespace sorvik
