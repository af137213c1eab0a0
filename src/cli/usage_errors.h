// The fixed usage exits of the flags the query verbs share (--matching, -C,
// --match, --min-grade). Each flushes the rows already written, prints one
// line without the program-name prefix and ends the process with status 2;
// none returns, offers to the keep or writes a verdict.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace sorvik {

// Every usage exit: flush the results, write prefix + value + suffix and a
// newline on the diagnostic stream, end the process with status 2. The value
// is the argument the line quotes, shown as a path in a row is (control
// bytes and broken UTF-8 as \xHH); prefix and suffix are the program's own.
[[noreturn]] void failUsage(std::string_view prefix, std::string_view value = {},
                            std::string_view suffix = {});

[[noreturn]] void failMatchingNeedsPattern();
[[noreturn]] void failMatchingError(Error error);
[[noreturn]] void failTooManyPatterns();
[[noreturn]] void failPatternSyntax();
[[noreturn]] void failPatternOutsideLinearTime();
[[noreturn]] void failContextNeedsNumber();
[[noreturn]] void failContextBadNumber(std::string_view value);
[[noreturn]] void failMatchRuleNeedsValue();
[[noreturn]] void failMatchRuleBadValue(std::string_view value);
[[noreturn]] void failMinGradeNeedsValue();
[[noreturn]] void failMinGradeBadValue(std::string_view value);

// Ends the run through the --matching exit that names the error.
[[noreturn]] void reportPatternError(Error error);

}  // namespace sorvik
