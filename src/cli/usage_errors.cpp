/*
 * Each named exit only supplies its words to failUsage. reportPatternError maps an error from the
 * pattern engine onto one of those exits.
 */
#include "cli/usage_errors.h"

#include <string>

#include "platform/stdio.h"
#include "cli/process_exit.h"
#include "config/diagnostics.h"
#include "config/display_text.h"
#include "output/output.h"

namespace sorvik {
void failUsage(std::string_view prefix, std::string_view value, std::string_view suffix) {
  // The flush comes first so that rows already produced reach the output ahead of the error line.
  flushOutput();
  std::string line(prefix);
  // The value is what the user typed; raw, an escape sequence in it would
  // reach the terminal as a command.
  appendDisplayText(line, value);
  line += suffix;
  line += '\n';
  writeDiagnostic(line);
  exitProcess(2);
}

void failMatchingNeedsPattern() { failUsage("--matching needs a pattern"); }
void failMatchingError(Error error) { failUsage("--matching: ", errorName(error)); }
void failTooManyPatterns() { failUsage("--matching: too many patterns (max 64)"); }
void failPatternSyntax() {
  failUsage("--matching: a pattern is not valid regex syntax (use -F to match it literally)");
}
void failPatternOutsideLinearTime() {
  failUsage("--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)");
}
void failContextNeedsNumber() { failUsage("-C needs a number"); }
void failContextBadNumber(std::string_view value) { failUsage("-C: bad number: ", value); }
void failMatchRuleNeedsValue() { failUsage("--match needs any|all"); }
void failMatchRuleBadValue(std::string_view value) { failUsage("--match: any or all, not ", value); }
void failMinGradeNeedsValue() { failUsage("--min-grade needs identical|strong|moderate|weak|none"); }
void failMinGradeBadValue(std::string_view value) {
  failUsage("--min-grade: identical, strong, moderate, weak, or none, not ", value);
}

// BadPattern and TooManyPatterns get their own lines. The listed resource and limit errors are
// named as they are, and any other error is reported as outside the linear-time syntax. No case
// needs a break, since each callee never returns.
void reportPatternError(Error error) {
  switch (error) {
    case Error::BadPattern: failPatternSyntax();
    case Error::TooManyPatterns: failTooManyPatterns();
    case Error::OutOfMemory:
    case Error::TimedOut:
    case Error::Exhausted:
    case Error::BudgetExceeded:
    case Error::BoundUnsupported:
    case Error::PowersetCapHit:
    case Error::NeedleTooShort: failMatchingError(error);
    default: failPatternOutsideLinearTime();
  }
}

}  // namespace sorvik
