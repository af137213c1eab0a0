/*
 * Confirms -w matches in two ways. For a regex, testPatternLines first checks the whole buffer;
 * then each line is tested with isMatch and walked match by match through findNextMatch until
 * isWordBoundedSpan accepts a span. For a fixed string, a windowed literal search restarts one
 * byte past each occurrence until one is word-bounded. A ScanStop, when given, is charged as the
 * search moves on, and a stop that is reached ends the search with a false or empty answer.
 */
#include "match/drivers/word_confirm.h"

#include <algorithm>
#include <optional>

#include "match/drivers/line_bounds.h"
#include "match/drivers/match_drivers.h"
#include "match/drivers/span_search.h"
#include "match/drivers/word_boundary.h"
#include "match/literals/literal_finders.h"
#include "match/literals/windowed_find.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool lineHasWordBoundedMatch(const CompiledPattern& pattern, SearchScratch& confirmation, Bytes line,
                             bool skip_empty, ScanStop* stop) {
  const bool unicode = pattern.unicode != 0;
  std::uint64_t d = 0;
  std::optional<std::uint64_t> previous_end;
  // The bound is inclusive so that an empty match at the very end of the line is still found.
  while (d <= line.size()) {
    const MatchRange span = findNextMatch(pattern, confirmation, line, d);
    // Each call is charged the bytes it moves on, so that a line dense
    // with refused matches adds up too.
    if (!span.found || (stop != nullptr && stop->charge(std::max(span.end, span.start + 1) - d))) return false;
    bool skip = false;
    if (span.end == span.start) {
      d = span.start + 1;
      // An empty match moves the cursor one byte so that the walk always advances. It is refused
      // when the pattern cannot match empty, or when it sits right at the end of the last tested
      // match, as the empty match at 2 does after "ab" at 0..2.
      skip = skip_empty || previous_end == span.start;
    } else {
      d = span.end;
    }
    if (skip) continue;
    if (isWordBoundedSpan(unicode, line, span.start, span.end)) return true;
    // Only tested spans update previous_end, so a skipped empty match never shifts it.
    previous_end = span.end;
  }
  return false;
}

}  // namespace

bool wordBoundedRegexMatch(const CompiledPattern& pattern, PatternScratch& scratch, Bytes buffer) {
  // This is a cheap whole-buffer rejection before any per-line work; an empty buffer answers false
  // at once.
  if (buffer.empty() || !testPatternLines(pattern, scratch.primary, buffer)) return false;
  const bool skip_empty = pattern.is_pcre2 ? !pattern.pcre_code.mayMatchEmpty() : !pattern.regex->empty_match;
  SearchScratch& confirmation = *scratch.confirmation;
  std::uint64_t g = 0;
  while (g < buffer.size()) {
    const std::uint64_t n = lineEndAt(buffer, g);
    const Bytes line = buffer.subspan(g, n - g);
    if (isMatch(pattern, scratch.primary, line) &&
        lineHasWordBoundedMatch(pattern, confirmation, line, skip_empty, scratch.stop))
      return true;
    if (scanStopped(scratch.stop)) return false;
    // The new start is one past the line end, which steps over the '\n'.
    g = n + 1;
  }
  return false;
}

std::optional<std::uint64_t> findWordBoundedLiteral(std::string_view needle, bool unicode, Bytes buffer,
                                                    std::uint64_t from, ScanStop* stop) {
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(needle.data()), needle.size());
  const auto find = [&](std::uint64_t at) {
    return findInWindows(buffer, at, bytes.size(), stop,
                         [&](Bytes window, std::uint64_t start) { return findLiteral(window, start, bytes); });
  };
  // Resuming one byte on, not past the needle: an occurrence that is not
  // word-bounded may overlap one that is ("x-x" in "ax-x-x").
  for (std::optional<std::uint64_t> at = find(from); at; at = find(*at + 1)) {
    if (isWordBoundedSpan(unicode, buffer, *at, *at + bytes.size())) return at;
  }
  return std::nullopt;
}

bool wordBoundedLiteralMatch(std::string_view needle, bool unicode, Bytes buffer, ScanStop* stop) {
  // An empty needle is refused here, before any search.
  return !needle.empty() && findWordBoundedLiteral(needle, unicode, buffer, 0, stop).has_value();
}

}  // namespace sorvik
