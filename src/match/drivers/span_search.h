// Where a compiled pattern matches: the leftmost match at or after an
// offset, as a half-open span, leftmost-first (the earliest start wins;
// among matches with that start, the one the pattern's alternation and
// repetition order prefer). The engines are tried in order: the complete
// literal set, the required literal as a rejection test, and the NFA with
// thread start offsets, which always answers. Nothing here allocates; the
// scratch must come from makeSearchScratch for the same pattern. Once the
// scratch's stop is reached a search answers not found; scanStopped()
// tells that from a real answer.
#pragma once

#include <cstdint>
#include <span>

#include "match/drivers/search_scratch.h"
#include "match/nfa/engine_scratch.h"
#include "regex/compiled_pattern.h"
#include "regex/compiled_regex.h"

namespace sorvik {

// [start, end) when found; all zero when not.
struct MatchRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t found = 0;
};

// A match is sought starting in [from, min(limit, bytes.size())]; the
// bytes past the limit are context only (word looks, line and buffer
// ends).
struct SearchWindow {
  std::span<const std::uint8_t> bytes;
  std::uint64_t from = 0;
  std::uint64_t limit = 0;
};

// The leftmost match starting at or after `from`. A line-oriented regex is
// searched line by line, so no match crosses a '\n'; a plain fixed string
// by its needle. Never fails: no match gives found = 0.
MatchRange findNextMatch(const CompiledPattern& pattern, SearchScratch& scratch, std::span<const std::uint8_t> bytes,
                         std::uint64_t from);

// The own engine's search of one window. The scratch needs start offsets.
MatchRange planSearch(const CompiledRegex& regex, EngineScratch& scratch, const SearchWindow& window);

}  // namespace sorvik
