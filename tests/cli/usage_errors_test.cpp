#include "cli/usage_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/diagnostics.h"

namespace sorvik {
namespace {

// The whole of standard error, as a POSIX extended regular expression.
std::string exactly(std::string_view text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

TEST(UsageExits, PrintTheirFixedLineAndExitTwo) {
  struct Case {
    std::function<void()> exit;
    std::string_view line;
  };
  const Case cases[] = {
      {[] { failMatchingNeedsPattern(); }, "--matching needs a pattern\n"},
      {[] { failMatchingError(Error::PowersetCapHit); }, "--matching: PowersetCapHit\n"},
      {[] { failTooManyPatterns(); }, "--matching: too many patterns (max 64)\n"},
      {[] { failPatternSyntax(); },
       "--matching: a pattern is not valid regex syntax (use -F to match it literally)\n"},
      {[] { failPatternOutsideLinearTime(); },
       "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
      {[] { failContextNeedsNumber(); }, "-C needs a number\n"},
      {[] { failContextBadNumber("x3"); }, "-C: bad number: x3\n"},
      {[] { failMatchRuleNeedsValue(); }, "--match needs any|all\n"},
      {[] { failMatchRuleBadValue("some"); }, "--match: any or all, not some\n"},
      {[] { failMinGradeNeedsValue(); }, "--min-grade needs identical|strong|moderate|weak|none\n"},
      {[] { failMinGradeBadValue("best"); },
       "--min-grade: identical, strong, moderate, weak, or none, not best\n"},
  };
  for (const Case& c : cases) EXPECT_EXIT(c.exit(), ::testing::ExitedWithCode(2), exactly(c.line)) << c.line;
}

TEST(UsageExits, PatternErrorsMapOntoTheMatchingExits) {
  const std::pair<Error, std::string_view> cases[] = {
      {Error::BadPattern, "--matching: a pattern is not valid regex syntax (use -F to match it literally)\n"},
      {Error::TooManyPatterns, "--matching: too many patterns (max 64)\n"},
      {Error::OutOfMemory, "--matching: OutOfMemory\n"},
      {Error::TimedOut, "--matching: TimedOut\n"},
      {Error::Exhausted, "--matching: Exhausted\n"},
      {Error::BudgetExceeded, "--matching: BudgetExceeded\n"},
      {Error::BoundUnsupported, "--matching: BoundUnsupported\n"},
      {Error::PowersetCapHit, "--matching: PowersetCapHit\n"},
      {Error::NeedleTooShort, "--matching: NeedleTooShort\n"},
      {Error::Unsupported,
       "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
      {Error::Corrupt,
       "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
  };
  for (auto [error, line] : cases)
    EXPECT_EXIT(reportPatternError(error), ::testing::ExitedWithCode(2), exactly(line)) << errorName(error);
}

TEST(UsageExits, SilencedDiagnosticsStillExitTwo) {
  EXPECT_EXIT(
      {
        DiagnosticPreset off;
        off.mode = DiagnosticSink::Off;
        configureDiagnostics(off);
        failMatchingNeedsPattern();
      },
      ::testing::ExitedWithCode(2), "^$");
}

}  // namespace
}  // namespace sorvik
