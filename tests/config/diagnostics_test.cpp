/*
 * Checks three pieces of diagnostic output. One is parseLenses, which turns the trace setting into
 * a lens mask. Another is the fixed shapes of error and note lines. The last is the diagnostic
 * sink: the captured sink keeps lines for takeCapturedDiagnostics, and the off sink drops them.
 */
#include "config/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "support/captured_sink.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

// Names are split on commas, spaces and tabs and compared without case. "all" sets every bit
// wherever it stands. Semicolons and newlines do not separate, so "warm;fault" is one unknown
// name. Only the first unknown name is kept: "foo bar warm" reports foo, and still gives warm's
// bit, 0x8.
TEST(LensParse, SeparatorsCaseAndAll) {
  struct Case {
    std::string_view value;
    std::uint32_t mask;
    std::string_view unknown;
  };
  const Case cases[] = {
      {"Warm,FAULT", 0x108, ""},
      {"warm;fault", 0, "warm;fault"},
      {"bogus all", 0xFFFFFFFF, ""},
      {"all bogus", 0xFFFFFFFF, ""},
      {"foo bar warm", 0x8, "foo"},
      {"", 0, ""},
      {" ,\t, ", 0, ""},
      {"warm\n", 0, "warm\n"},
      {"link\twalk,index", 0x620, ""},
  };
  for (const Case& c : cases) {
    LensParse parse = parseLenses(c.value);
    EXPECT_EQ(parse.mask, c.mask) << c.value;
    EXPECT_EQ(parse.has_unknown, !c.unknown.empty()) << c.value;
    EXPECT_EQ(parse.first_unknown, c.unknown) << c.value;
  }
}

TEST(ErrorLines, NamesAndShapes) {
  EXPECT_EQ(errorLine("sorvik", Error::Corrupt), "sorvik: Corrupt\n");
  EXPECT_EQ(sparedLine("keep offer", Error::TimedOut), "spared keep offer: TimedOut\n");
  EXPECT_EQ(unknownLensNote("foo"), "sorvik: note: TRACE names no lens 'foo'\n");
}

// Collects whatever the replaced target would have written to standard error.
std::string g_stderr;

// The captured sink keeps every line (the unknown-lens note included) and
// nothing reaches standard error; the off sink drops everything.
TEST(DiagnosticSink, CapturedKeepsLinesAndOffDropsThem) {
  testing::ScopedEnv env;
  env.set("VOKA_TRACE", "reconcile,bogus");
  g_stderr.clear();
  // Standard error is swapped for g_stderr, so that any leak shows up in the final check.
  setDiagnosticTargetForTest([](std::string_view bytes) { g_stderr += bytes; });
  {
    testing::CapturedSink restore;  // puts the sink back afterwards
    DiagnosticPreset preset;
    preset.mode = DiagnosticSink::Captured;
    configureDiagnostics(preset);
    EXPECT_TRUE(lensOn(lens::kReconcile));
    writeDiagnostic("one\n");
    writeFatalLine("sorvik", Error::Corrupt);
    // The note about 'bogus' comes first because configureDiagnostics writes it while reading
    // VOKA_TRACE. Taking the text also empties the buffer, so the second take is empty.
    EXPECT_EQ(takeCapturedDiagnostics(), "sorvik: note: TRACE names no lens 'bogus'\none\nsorvik: Corrupt\n");
    EXPECT_EQ(takeCapturedDiagnostics(), "");

    preset.mode = DiagnosticSink::Off;
    configureDiagnostics(preset);
    writeDiagnostic("two\n");
    EXPECT_EQ(takeCapturedDiagnostics(), "");
  }
  setDiagnosticTargetForTest(nullptr);
  EXPECT_EQ(g_stderr, "");
}

}  // namespace
}  // namespace sorvik
