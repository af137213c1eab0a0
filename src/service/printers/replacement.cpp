/*
 * Expands the "$" references of a replacement text from the group slots of one capture search, and
 * runs capture searches along a line to replace or print each accepted match. Both callers search
 * the tested line from walk.from(), stop at the first failed or implausible search, let the walk
 * reject matches, and reuse one slots vector across searches. replaceMatches copies the original
 * line around the matches; writeReplacedMatches prints each expansion as its own line.
 */
#include "service/printers/replacement.h"

#include <algorithm>
#include <optional>

#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"

namespace sorvik {
namespace {

bool isReferenceByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A run of digits as a group number; none past 32 bits.
std::optional<std::uint32_t> groupNumber(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    // Checked after each digit, so value never passes 32 bits before the next multiply and cannot
    // wrap: "4294967296" gives no group, "007" gives 7.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool allDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void appendGroup(const SearcherState& state, std::string& out, std::string_view reference, std::string_view line,
                 std::span<const std::uint64_t> slots) {
  std::optional<std::uint32_t> group;
  if (allDigits(reference)) group = groupNumber(reference);
  else if (state.capture) group = state.capture->groupIndex(reference);
  // The bound is computed in 64 bits so a huge group number cannot wrap; with slots for groups 0
  // and 1 (size 4), "$2" tests 5 >= 4 and expands to nothing.
  if (!group || std::uint64_t{*group} * 2 + 1 >= slots.size()) return;
  const std::uint64_t start = slots[*group * 2];
  const std::uint64_t end = slots[*group * 2 + 1];
  // A group outside the match holds all ones, which no line reaches.
  if (start > end || end > line.size()) return;
  out.append(line, start, end - start);
}

// Whether the capture search's group 0 lies where a search from `from`
// over `text` may report it.
bool plausibleMatch(std::span<const std::uint64_t> slots, std::uint64_t from, std::string_view text) {
  return slots[0] >= from && slots[0] <= slots[1] && slots[1] <= text.size();
}

}  // namespace

std::vector<std::uint64_t> captureSlots(const CaptureSearcher& capture) {
  // At least two slots, so slots[0] and slots[1] can be read even for a program that reports
  // fewer.
  return std::vector<std::uint64_t>(std::max<std::size_t>(capture.slotCount(), 2), ~std::uint64_t{0});
}

void interpolateReplacement(const SearcherState& state, std::string& out, std::string_view replacement,
                            std::string_view line, std::span<const std::uint64_t> slots) {
  std::size_t at = 0;
  while (at < replacement.size()) {
    const std::size_t dollar = replacement.find('$', at);
    if (dollar == std::string_view::npos) {
      out.append(replacement, at);
      return;
    }
    out.append(replacement, at, dollar - at);
    // Example: "$1-${x}$$" with group 1 "ab" and group x "cd" gives "ab-cd$".
    at = dollar + 1;
    if (at == replacement.size()) {
      out += '$';
      return;
    }
    if (replacement[at] == '$') {
      out += '$';
      ++at;
    } else if (replacement[at] == '{') {
      const std::size_t close = replacement.find('}', at + 1);
      // An unclosed "{" takes the rest of the text as the name and ends the expansion; "${}"
      // writes a lone "$".
      const std::size_t end = close == std::string_view::npos ? replacement.size() : close;
      const std::string_view reference = replacement.substr(at + 1, end - at - 1);
      if (reference.empty()) out += '$';
      else appendGroup(state, out, reference, line, slots);
      at = close == std::string_view::npos ? end : end + 1;
    } else if (isReferenceByte(replacement[at])) {
      // The run is greedy, so "$1a" names the group "1a", not group 1 followed by "a".
      std::size_t end = at;
      while (end < replacement.size() && isReferenceByte(replacement[end])) ++end;
      appendGroup(state, out, replacement.substr(at, end - at), line, slots);
      at = end;
    } else {
      // The byte after the "$" is not consumed here and is copied by the next pass.
      out += '$';
    }
  }
}

ReplacementResult replaceMatches(SearcherState& state, std::string_view replacement, std::string_view line) {
  ReplacementResult result;
  if (!state.capture) {
    result.text.assign(line);
    return result;
  }
  // The search runs over the tested line while the copies come from the full line.
  const std::string_view tested = testedLine(state.printer, line);
  std::vector<std::uint64_t> slots = captureSlots(*state.capture);
  // The capture program found the match, so an empty one may count.
  MatchWalk walk(tested, state.printer.word, state.printer.unicode_word, true);
  std::uint64_t copied = 0;  // the line before this is in the text
  while (!walk.done() && state.capture->search(tested, walk.from(), slots) &&
         plausibleMatch(slots, walk.from(), tested)) {
    const std::uint64_t start = slots[0];
    // Example with pattern \d and "<$0>" over "a1b2": the result is "a<1>b<2>" with offsets {1,
    // 5}.
    if (!walk.accept(start, slots[1])) continue;
    result.text.append(line, copied, start - copied);
    result.offsets.push_back(result.text.size());
    interpolateReplacement(state, result.text, replacement, tested, slots);
    // An empty match leaves the byte at its start to the copy.
    copied = slots[1];
  }
  result.text.append(line, copied);
  return result;
}

std::uint64_t writeReplacedMatches(SearcherState& state, std::string_view path, std::uint64_t line_number,
                                   std::string_view line, bool is_match) {
  if (!state.capture || !state.printer.replacement) return 0;
  const std::string_view replacement = *state.printer.replacement;
  const std::string_view tested = testedLine(state.printer, line);
  const std::uint64_t offset = lineOffset(state, line);
  std::vector<std::uint64_t> slots = captureSlots(*state.capture);
  MatchWalk walk(state, tested);
  std::string expanded;
  std::uint64_t printed = 0;
  while (!walk.done() && state.capture->search(tested, walk.from(), slots) &&
         plausibleMatch(slots, walk.from(), tested)) {
    const std::uint64_t start = slots[0];
    if (!walk.accept(start, slots[1])) continue;
    // Column and offset are those of the match in the buffer line, and the trim applies to the
    // expanded text, not the line.
    writeLinePrefix(state, path, line_number, start + 1, offset + start, is_match);
    expanded.clear();
    interpolateReplacement(state, expanded, replacement, tested, slots);
    state.out += state.printer.trim ? withoutLeadingBlanks(expanded) : std::string_view(expanded);
    writeLineEnd(state);
    ++printed;
  }
  return printed;
}

}  // namespace sorvik
