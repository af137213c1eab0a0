/*
 * Tests one pattern of a set against a buffer in a fixed order. A caseless folded needle, when the
 * pattern has one, is first searched as a quick rejection. Then the word-bounded check runs for -w
 * patterns, the line-by-line regex driver for other regexes, or a windowed fixed-string search
 * whose plan is made and calibrated for this buffer.
 */
#include "match/drivers/pattern_test.h"

#include <optional>

#include "match/drivers/match_drivers.h"
#include "match/drivers/word_confirm.h"
#include "match/literals/literal_finders.h"
#include "match/literals/literal_plan.h"
#include "match/literals/plan_calibration.h"
#include "match/literals/windowed_find.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The plan is made afresh for every buffer (VOKA_NO_PLAN is read each
// time) and calibrated on it.
bool findFixedString(Bytes needle, Bytes buffer, ScanStop* stop) {
  std::optional<LiteralPlan> plan = makeLiteralPlan(needle);
  // When makeLiteralPlan or calibratePlan gives no plan, the window search falls back to the plain
  // findLiteral.
  if (plan) plan = calibratePlan(buffer, needle, *plan);
  return findInWindows(buffer, 0, needle.size(), stop, [&](Bytes window, std::uint64_t from) {
           return plan ? findLiteralPlanned(window, from, needle, *plan) : findLiteral(window, from, needle);
         }).has_value();
}

}  // namespace

bool testPattern(const CompiledPattern& pattern, Bytes buffer, PatternScratch& scratch) {
  if (!pattern.folded_needle.empty()) {
    const Bytes folded(reinterpret_cast<const std::uint8_t*>(pattern.folded_needle.data()),
                       pattern.folded_needle.size());
    const std::optional<std::uint64_t> hit =
        findInWindows(buffer, 0, folded.size(), scratch.stop, [&](Bytes window, std::uint64_t from) {
          return findLiteralAsciiCaseless(window, from, folded);
        });
    // A folded needle that never occurs rules the pattern out, whatever follows. An occurrence
    // proves nothing and only lets the full test go on.
    if (!hit) return false;
  }
  // A PCRE2 pattern has no own regex yet still takes the regex paths, both under -w and without
  // it.
  const bool has_regex = pattern.regex != nullptr || pattern.is_pcre2;
  if (pattern.word) {
    if (has_regex) return wordBoundedRegexMatch(pattern, scratch, buffer);
    return wordBoundedLiteralMatch(pattern.literal, pattern.unicode != 0, buffer, scratch.stop);
  }
  if (has_regex) return testPatternLines(pattern, scratch.primary, buffer);
  // The needle is the pattern's literal taken as raw bytes, with no case folding; the folded
  // needle above was only a prefilter.
  const Bytes needle(reinterpret_cast<const std::uint8_t*>(pattern.literal.data()), pattern.literal.size());
  return findFixedString(needle, buffer, scratch.stop);
}

}  // namespace sorvik
