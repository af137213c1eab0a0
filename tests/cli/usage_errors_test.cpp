/*
 * Tests that each usage error writes one fixed line to standard error and exits with status 2.
 * Some cases call the fail functions directly inside death tests, and others run the built binary
 * with refused arguments. `exactly` turns an expected line into an anchored regular expression, so
 * `EXPECT_EXIT` must match all of standard error, not just part of it. The cases also cover how
 * each pattern `Error` maps onto a matching exit, how refused arguments are escaped before
 * reaching the terminal, and that turning diagnostics off empties standard error without changing
 * the status.
 */
#include "cli/usage_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/diagnostics.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

// The whole of standard error, as a POSIX extended regular expression.
std::string exactly(std::string_view text) {
  // Anchors at both ends and backslash-escapes every ERE metacharacter, so the expected line is
  // matched literally; for example "(max 64)" becomes "\(max 64\)". The trailing newline of each
  // line stays in the pattern as an ordinary character before the closing "$".
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// Each case pairs a call that must end the process with the exact line it prints.
TEST(UsageExits, PrintTheirFixedLineAndExitTwo) {
  struct Case {
    std::function<void()> exit;
    std::string_view line;
  };
  // The escape-sequence case expects the control byte to come out as the four characters \x1b, not
  // as the raw byte.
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
      {[] { failContextBadNumber("\x1b[2J"); }, "-C: bad number: \\x1b[2J\n"},
      {[] { failMatchRuleNeedsValue(); }, "--match needs any|all\n"},
      {[] { failMatchRuleBadValue("some"); }, "--match: any or all, not some\n"},
      {[] { failMinGradeNeedsValue(); }, "--min-grade needs identical|strong|moderate|weak|none\n"},
      {[] { failMinGradeBadValue("best"); },
       "--min-grade: identical, strong, moderate, weak, or none, not best\n"},
  };
  // EXPECT_EXIT runs each call in a child process, so one exit cannot end the test run; the
  // streamed line labels whichever case fails.
  for (const Case& c : cases) EXPECT_EXIT(c.exit(), ::testing::ExitedWithCode(2), exactly(c.line)) << c.line;
}

// Several errors share a line: BadPattern gets the regex-syntax line, and both Unsupported and
// Corrupt get the linear-time line. The remaining errors print their own name after "--matching:
// ".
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
  // errorName labels a failing case by its error rather than by the long expected line.
  for (auto [error, line] : cases)
    EXPECT_EXIT(reportPatternError(error), ::testing::ExitedWithCode(2), exactly(line)) << errorName(error);
}

// A usage line repeats the argument it refuses, but the terminal must not
// take it as a command: control bytes and broken UTF-8 come out as \xHH,
// printable text and well-formed UTF-8 as typed.
TEST(UsageExits, QuotedArgumentsReachTheTerminalEscaped) {
  // Each case runs the real binary in a fresh project and home, so the refusal is checked end to
  // end, from argument parsing to exit.
  testing::TempDir project, home;
  project.mkdir(".git");
  project.write("a.c", "int a;\n");
  const std::string esc = "\x1b[31mX\xff\xc3\xa9";  // a colour, a stray byte, an e-acute
  // The expected form of esc: the control byte and the stray 0xff each become a literal \xHH,
  // while the printable run and the well-formed two-byte sequence pass through unchanged.
  const std::string shown = "\\x1b[31mX\\xff\xc3\xa9";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"bad" + esc + "verb"},
       "sorvik: unknown verb 'bad" + shown +
           "verb' (similar | echoes | pack | quote | patterns | index | status; --help)\n"},
      {{"similar", "--top", esc}, "--top: bad number: " + shown + "\n"},
      {{"similar", "a.c", "-" + esc}, "sorvik similar: unknown flag -" + shown + "\n"},
      {{"similar", "a.c", "--as", esc}, "--as: copies, twins, shapes, or any, not " + shown + "\n"},
      {{"similar", "a.c", "--unit", esc}, "--unit: file, function, or match, not " + shown + "\n"},
      {{"similar", "a.c", "--match", esc}, "--match: any or all, not " + shown + "\n"},
      {{"similar", "a.c", "--min-grade", esc},
       "--min-grade: identical, strong, moderate, weak, or none, not " + shown + "\n"},
      {{"similar", "a.c", "--min-lines", esc}, "--min-lines: bad number: " + shown + "\n"},
      {{"similar", "a.c", "--min-mass", esc}, "--min-mass: bad number: " + shown + "\n"},
      {{"echoes", "-" + esc}, "sorvik echoes: unknown flag -" + shown + "\n"},
      {{"echoes", "-C", esc}, "-C: bad number: " + shown + "\n"},
      {{"echoes", "--shape", esc}, "--shape: pairs, families, or distinct, not " + shown + "\n"},
      {{"echoes", "--min-size", esc}, "--min-size: bad number: " + shown + "\n"},
      {{"echoes", "--max-distance", esc}, "--max-distance: bad number: " + shown + "\n"},
      {{"echoes", "--min-echo", esc}, "--min-echo: bad number: " + shown + "\n"},
      {{"patterns", "-e", "a", "-" + esc}, "sorvik patterns: unknown flag -" + shown + "\n"},
      {{"patterns", "-e", "a", "--by", esc}, "--by: pattern or file, not " + shown + "\n"},
      {{"patterns", "-f", esc}, "cannot read pattern file " + shown + ": FileNotFound\n"},
  };
  for (const Case& c : cases) {
    // Labels a failure with the verb and its first argument, enough to tell the cases apart.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    auto result = testing::runSorvik(c.args, testing::RunOptions{project.path(), home.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
    // Every refusal must exit 2, write nothing to standard output and write exactly the one
    // expected line to standard error.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// With the diagnostic sink Off the line is suppressed ("^$" demands empty stderr), yet the exit
// code stays 2. The configuration is made inside the death-test child, so it does not reach the
// other tests.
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
