// Which matches of a line count. Every writer that colours, lists, counts
// or replaces matches walks a line the same way: left to right, a match
// rejected by the word switch retried one byte past its start, an accepted
// match continued from its end, and an empty match counted only where the
// pattern may match empty and not where the previous counted match ended.
// The end of a last line without a terminator is a line end like any other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "match/drivers/search_scratch.h"
#include "regex/compiled_pattern.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

inline std::span<const std::uint8_t> byteSpan(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the pattern can report an empty match.
bool patternMayMatchEmpty(const CompiledPattern& pattern);

// The line as the pattern sees it: without its trailing carriage returns in
// CRLF mode.
std::string_view testedLine(const PrinterSettings& printer, std::string_view line);

// The text without its leading blanks and tabs (the trim switch).
std::string_view withoutLeadingBlanks(std::string_view text);

// Whether the line is the buffer's last and no terminator follows it.
bool endsBufferUnterminated(const SearcherState& state, std::string_view line);

// Where the line starts in the searched buffer.
inline std::uint64_t lineOffset(const SearcherState& state, std::string_view line) {
  return static_cast<std::uint64_t>(line.data() - state.data.data());
}

// The first position at or after `from` where a word-bounded match may
// start, for a search that resumes after a match the word switch rejected.
std::uint64_t nextWordBoundedStart(bool unicode_word, std::span<const std::uint8_t> text, std::uint64_t from);

// The acceptance rules over one tested line. The caller finds each next raw
// match at or after `from` with the engine of its choice and hands it to
// accept(); the walk is over once `from` passes the end.
class MatchWalk {
 public:
  MatchWalk(std::string_view text, bool word, bool unicode_word, bool may_match_empty);
  MatchWalk(const SearcherState& state, std::string_view tested);

  std::uint64_t from() const { return from_; }
  bool done() const { return from_ > text_.size(); }
  // Judges the match [start, end) found at or after from() and moves on;
  // true when it counts.
  bool accept(std::uint64_t start, std::uint64_t end);

 private:
  std::string_view text_;
  std::uint64_t from_ = 0;
  std::optional<std::uint64_t> last_end_;
  bool word_;
  bool unicode_word_;
  bool may_match_empty_;
};

// The next accepted match of a span search, or none.
std::optional<MatchSpan> nextAcceptedMatch(MatchWalk& walk, const CompiledPattern& pattern, SearchScratch& scratch,
                                           std::string_view tested);

// Every accepted match of the line, searched over its tested part.
std::vector<MatchSpan> acceptedMatches(const SearcherState& state, SearchScratch& scratch, std::string_view line);

}  // namespace sorvik
