/*
 * Applies the line-walking rules that decide which raw matches of a line count. testedLine trims
 * carriage returns first. MatchWalk then tracks where the next search starts and where the last
 * counted match ended. nextAcceptedMatch keeps asking findNextMatch from that position until
 * accept() takes a match. acceptedMatches collects every accepted span, with offsets relative to
 * the tested line, which starts where the line does.
 */
#include "service/printers/accepted_matches.h"

#include "match/drivers/span_search.h"
#include "match/drivers/word_boundary.h"

namespace sorvik {

bool patternMayMatchEmpty(const CompiledPattern& pattern) {
  // A PCRE2 pattern asks its compiled code, the built-in regex reads its flag, and a plain fixed
  // string matches empty only when it is itself empty.
  if (pattern.is_pcre2) return pattern.pcre_code.mayMatchEmpty();
  if (pattern.regex) return pattern.regex->empty_match != 0;
  return pattern.literal.empty();
}

std::string_view testedLine(const PrinterSettings& printer, std::string_view line) {
  // Strips every trailing carriage return, not just one.
  if (printer.crlf) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  return text.substr(n);
}

bool endsBufferUnterminated(const SearcherState& state, std::string_view line) {
  // Compares end addresses, so line must be a view into state.data, not a copy.
  return line.data() + line.size() == state.data.data() + state.data.size();
}

std::uint64_t nextWordBoundedStart(bool unicode_word, std::span<const std::uint8_t> text, std::uint64_t from) {
  // No word-bounded match starts right after a word character, so a long
  // run of word characters is crossed once, not once per start.
  while (from < text.size() && wordContextAt(unicode_word, text, from).before_is_word) ++from;
  return from;
}

MatchWalk::MatchWalk(std::string_view text, bool word, bool unicode_word, bool may_match_empty)
    : text_(text), word_(word), unicode_word_(unicode_word), may_match_empty_(may_match_empty) {}

MatchWalk::MatchWalk(const SearcherState& state, std::string_view tested)
    : MatchWalk(tested, state.printer.word, state.printer.unicode_word, patternMayMatchEmpty(*state.pattern)) {}

// The word check comes first: a rejected match resumes past its start, at the next position not
// preceded by a word character. A non-empty match resumes at its end. An empty match always
// advances one byte and counts only when the pattern may match empty and it is not where the last
// counted match ended. last_end_ starts unset, so an empty match at 0 can count. Example: a* on
// "ab" counts [0,1), skips the empty match at 1, counts the one at 2, then from becomes 3 and the
// walk is done.
bool MatchWalk::accept(std::uint64_t start, std::uint64_t end) {
  if (word_ && !isWordBoundedSpan(unicode_word_, byteSpan(text_), start, end)) {
    from_ = nextWordBoundedStart(unicode_word_, byteSpan(text_), start + 1);
    return false;
  }
  if (end > start) {
    from_ = end;
    last_end_ = end;
    return true;
  }
  from_ = start + 1;
  const bool counts = may_match_empty_ && last_end_ != start;
  if (counts) last_end_ = start;
  return counts;
}

std::optional<MatchSpan> nextAcceptedMatch(MatchWalk& walk, const CompiledPattern& pattern, SearchScratch& scratch,
                                           std::string_view tested) {
  while (!walk.done()) {
    // Every rejection moves from() strictly past the rejected match's start, so each pass searches
    // further along and the loop ends.
    const MatchRange match = findNextMatch(pattern, scratch, byteSpan(tested), walk.from());
    if (!match.found) return std::nullopt;
    if (walk.accept(match.start, match.end)) return MatchSpan{match.start, match.end};
  }
  return std::nullopt;
}

std::vector<MatchSpan> acceptedMatches(const SearcherState& state, SearchScratch& scratch, std::string_view line) {
  const std::string_view tested = testedLine(state.printer, line);
  MatchWalk walk(state, tested);
  std::vector<MatchSpan> spans;
  while (std::optional<MatchSpan> span = nextAcceptedMatch(walk, *state.pattern, scratch, tested))
    spans.push_back(*span);
  return spans;
}

}  // namespace sorvik
