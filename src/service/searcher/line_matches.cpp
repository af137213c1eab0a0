/*
 * Answers the per-line questions by walking accepted matches through nextAcceptedMatch, after the
 * literal probe has rejected lines that lack its literal. lineTestScratch builds scratch at most
 * once per state and caches it in the state, so every later call reuses it.
 */
#include "service/searcher/line_matches.h"

#include "match/drivers/match_drivers.h"
#include "service/printers/accepted_matches.h"
#include "service/searcher/literal_pretests.h"

namespace sorvik {
namespace {

// An absent probe never rejects a line; a present one rejects it when its literal is not found
// from offset 0.
bool probeMisses(const LiteralProbe& probe, std::string_view tested) {
  return probe.present && !findProbeLiteral(probe, byteSpan(tested), 0);
}

}  // namespace

SearchScratch* lineTestScratch(SearcherState& state) {
  if (state.scratch != nullptr) return state.scratch;
  Result<SearchScratch> made = makeSearchScratch(*state.pattern);
  if (!made) return nullptr;
  state.local_scratch = std::move(*made);
  state.scratch = &*state.local_scratch;
  return state.scratch;
}

std::uint64_t lineMatches(const CompiledPattern& pattern, const PrinterSettings& printer, SearchScratch& scratch,
                          const LiteralProbe& probe, std::string_view line, std::uint64_t limit) {
  if (probeMisses(probe, line)) return 0;
  MatchWalk walk(line, printer.word, printer.unicode_word, patternMayMatchEmpty(pattern));
  std::uint64_t count = 0;
  // After the increment count is at least 1, so a limit of 0 never equals it and the loop runs to
  // the last match.
  while (nextAcceptedMatch(walk, pattern, scratch, line)) {
    ++count;
    if (count == limit) break;
  }
  return count;
}

std::uint64_t lineHasAcceptedMatch(const SearcherState& state, SearchScratch& scratch, std::string_view line) {
  const std::string_view tested = testedLine(state.printer, line);
  MatchWalk walk(state, tested);
  const std::optional<MatchSpan> first = nextAcceptedMatch(walk, *state.pattern, scratch, tested);
  // Adding 1 keeps a match at offset 0 apart from no match: start 0 gives column 1.
  return first ? first->start + 1 : 0;
}

bool lineIsSelected(const SearcherState& state, SearchScratch& scratch, std::string_view line) {
  const std::string_view tested = testedLine(state.printer, line);
  bool matched = false;
  if (probeMisses(state.line_probe, tested)) {
    matched = false;
  } else if (state.printer.word) {
    matched = lineHasAcceptedMatch(state, scratch, line) != 0;
  } else {
    // Without the word switch any match selects the line, so the plain isMatch test is enough and
    // no walk is needed.
    matched = isMatch(*state.pattern, scratch, byteSpan(tested));
  }
  // Inequality applies the invert switch: matched true with invert true gives false.
  return matched != state.printer.invert;
}

}  // namespace sorvik
