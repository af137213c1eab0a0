/*
 * Finds the leftmost start of any of several literals, picking among a single-needle finder, a
 * nibble-filter scan over packed masks, a trie with fail links and a loop of single searches. The
 * nibble scan hands each step's candidate lanes to verifySetStep, which confirms them with memcmp;
 * the tail that no filter step covers is searched by leastOfEach. runLiteralSearcher either runs
 * the chosen search over the whole haystack or, given a ScanStop, passes findInWindows a callback
 * that searches each window with the longest literal's length.
 */
#include "match/literals/literal_set_scan.h"

#include <algorithm>
#include <cstring>

#include "match/literals/literal_finders.h"
#include "match/literals/nibble_filters.h"
#include "match/literals/windowed_find.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool occursAt(Bytes haystack, std::uint64_t p, const Literal& literal) {
  // Comparing the remaining length first, rather than computing p + size, keeps the sum from
  // wrapping; it needs p at most the haystack size.
  return literal.size() <= haystack.size() - p && std::memcmp(haystack.data() + p, literal.data(), literal.size()) == 0;
}

// The least first occurrence at or after `from` of any literal. Each
// search is cut to where it could still beat the best so far.
std::optional<std::uint64_t> leastOfEach(Bytes haystack, std::uint64_t from, LiteralList literals) {
  std::optional<std::uint64_t> best;
  for (const Literal& literal : literals) {
    Bytes window = haystack;
    // A later literal wins only by starting at best - 1 or earlier, so it ends by best + size - 2.
    // For example, with best 100 and a 5-byte literal the window is 104 bytes, and a start at 99
    // still fits.
    if (best) window = haystack.first(std::min<std::uint64_t>(haystack.size(), *best + literal.size() - 1));
    // Strictly less, so on a tie the literal earlier in the list keeps the place.
    if (std::optional<std::uint64_t> at = findLiteral(window, from, literal); at && (!best || *at < *best)) best = at;
  }
  return best;
}

struct SetSearch {
  const LiteralSetMasks* masks;
  Bytes haystack;
  std::optional<std::uint64_t> found;
};

// Lanes in order, so the first literal that verifies is the leftmost.
bool verifySetStep(void* context, std::uint64_t p, std::uint32_t lane_bits, const SetLanes& lanes) {
  auto& search = *static_cast<SetSearch*>(context);
  // Clearing the lowest set bit each round visits the lanes from the lowest position up.
  for (; lane_bits != 0; lane_bits &= lane_bits - 1) {
    const unsigned lane = static_cast<unsigned>(__builtin_ctz(lane_bits));
    for (std::size_t g = 0; g < search.masks->group_count; ++g) {
      for (unsigned bits = lanes[g][lane]; bits != 0; bits &= bits - 1) {
        // Each group covers eight literals, one per bit, so bit 2 of group 1 is literal 10.
        const Literal& literal = search.masks->literals[g * 8 + static_cast<unsigned>(__builtin_ctz(bits))];
        if (occursAt(search.haystack, p + lane, literal)) {
          // Recording the position and returning true ends the scan here.
          search.found = p + lane;
          return true;
        }
      }
    }
  }
  // No candidate verified, so the scan moves on to its next step.
  return false;
}

std::optional<std::uint64_t> scanNibbles(const NibbleFilters& filters, const LiteralSetMasks& masks, Bytes haystack,
                                         std::uint64_t from) {
  // Every literal has two bytes or more, so none starts at the end; the
  // test also keeps the step bounds below from wrapping.
  if (!masks.accepted || from >= haystack.size()) return std::nullopt;
  std::uint64_t p = from;
  SetSearch search{&masks, haystack, std::nullopt};
  // When set_scan returns false, every covered position lacked a match and p is where the steps
  // stopped, so leastOfEach only searches the short tail from there.
  if (filters.set_scan(masks, haystack.data(), haystack.size(), p, verifySetStep, &search)) return search.found;
  return leastOfEach(haystack, p, masks.literals);
}

std::optional<std::uint64_t> runTrie(const LiteralTrie& trie, Bytes haystack) {
  // An empty literal matches before any byte is read.
  if (trie.has_empty) return 0;
  std::optional<std::uint64_t> best;
  std::uint32_t state = 0;
  for (std::uint64_t i = 0; i < haystack.size();) {
    // At the root with nothing found yet, bytes that start no literal are skipped without touching
    // any state.
    if (state == 0 && !best) {
      // Only a byte that begins a literal leaves the root.
      while (i < haystack.size() && trie.root_next[haystack[i]] == 0) ++i;
      // No byte left that could begin a literal.
      if (i == haystack.size()) break;
    }
    const std::uint8_t x = haystack[i];
    std::uint32_t next = kNoTrieLink;
    // Follows fail links until some state has an edge on x; states with a wide_row entry look up a
    // 256-entry row, the others walk their edge list.
    while (state != 0) {
      if (!trie.wide_row.empty() && trie.wide_row[state] != kNoTrieLink) {
        next = trie.wide_next[std::size_t{trie.wide_row[state]} * 256 + x];
      } else {
        for (std::uint32_t e = trie.states[state].first_edge; e != kNoTrieLink; e = trie.edges[e].next)
          if (trie.edges[e].byte == x) {
            next = trie.edges[e].target;
            break;
          }
      }
      if (next != kNoTrieLink) break;
      state = trie.states[state].fail;
    }
    // Every fail chain ended at the root, so the root's own transition for x applies.
    state = next != kNoTrieLink ? next : trie.root_next[x];
    ++i;
    // out is the length of a literal that ends at byte i - 1, so i - out is its start. For
    // example, reading the last byte of "ab" at index 3 gives i = 4, out = 2 and start 2.
    if (const std::uint32_t out = trie.states[state].out; out != 0 && (!best || i - out < *best)) best = i - out;
    // Any literal starting before best is at most longest bytes, so it would have ended by now;
    // nothing further can win.
    if (best && i >= *best + trie.longest) break;
  }
  return best;
}

std::optional<std::uint64_t> runWholeSearcher(const LiteralSearcher& searcher, Bytes haystack) {
  switch (searcher.kind) {
    case LiteralSearcherKind::SingleNeedle:
      if (searcher.plan) return findLiteralPlanned(haystack, 0, searcher.needle, *searcher.plan);
      return findLiteral(haystack, 0, searcher.needle);
    case LiteralSearcherKind::PackedSet:
      return scanLiteralSetNibbles(searcher.masks, haystack, 0);
    case LiteralSearcherKind::Trie:
      return runTrie(searcher.trie, haystack);
    case LiteralSearcherKind::PlainList:
      return leastOfEach(haystack, 0, searcher.literals);
  }
  // Reached only for a kind outside the four enumerators.
  return std::nullopt;
}

// The longest literal the searcher may find.
std::uint64_t longestLiteral(const LiteralSearcher& searcher) {
  if (searcher.kind == LiteralSearcherKind::SingleNeedle) return searcher.needle.size();
  if (searcher.kind == LiteralSearcherKind::Trie) return searcher.trie.longest;
  // A packed set keeps its literal list inside the masks.
  const LiteralList literals =
      searcher.kind == LiteralSearcherKind::PackedSet ? searcher.masks.literals : searcher.literals;
  std::uint64_t longest = 0;
  for (const Literal& literal : literals) longest = std::max<std::uint64_t>(longest, literal.size());
  return longest;
}

}  // namespace

std::optional<std::uint64_t> runLiteralSearcher(const LiteralSearcher& searcher, Bytes haystack, ScanStop* stop) {
  if (stop == nullptr) return runWholeSearcher(searcher, haystack);
  return findInWindows(haystack, 0, longestLiteral(searcher), stop, [&](Bytes window, std::uint64_t from) {
    // Searches the window from `from` on and adds from back, so the offset returned counts from
    // the window's start.
    const std::optional<std::uint64_t> found = runWholeSearcher(searcher, window.subspan(from));
    return found ? std::optional<std::uint64_t>(*found + from) : std::nullopt;
  });
}

std::optional<std::uint64_t> scanLiteralSetNibbles(const LiteralSetMasks& masks, Bytes haystack, std::uint64_t from) {
  return scanNibbles(activeNibbleFilters(), masks, haystack, from);
}

std::optional<std::uint64_t> scanLiteralSetNibblesOn(VectorPath path, const LiteralSetMasks& masks, Bytes haystack,
                                                     std::uint64_t from) {
  return scanNibbles(nibbleFilters(path), masks, haystack, from);
}

std::optional<std::uint64_t> findLiteralSet(Bytes haystack, std::uint64_t from, LiteralList literals) {
  if (literals.empty()) return std::nullopt;
  // One literal goes straight to the single-needle finder.
  if (literals.size() == 1) return findLiteral(haystack, from, literals[0]);
  const bool has_empty = std::any_of(literals.begin(), literals.end(), [](const Literal& l) { return l.empty(); });
  // An empty literal occurs at from itself, and every other literal starts there or later, so from
  // is the answer whenever it is in range.
  if (has_empty) return from <= haystack.size() ? std::optional<std::uint64_t>(from) : std::nullopt;
  const bool all_long = std::all_of(literals.begin(), literals.end(), [](const Literal& l) { return l.size() >= 2; });
  // The masks are built on each call here. The nibble filter reads two bytes per position, so
  // every literal must have two or more, and at most eight may be packed.
  if (literals.size() <= 8 && all_long) return scanLiteralSetNibbles(buildLiteralSetMasks(literals), haystack, from);
  return leastOfEach(haystack, from, literals);
}

}  // namespace sorvik
