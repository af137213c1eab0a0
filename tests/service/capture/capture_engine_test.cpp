// The capture engine's contract on each engine it applies to: the one-pass
// tables, the thread machine alone and PCRE2 answer alike.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "service/capture/capture_test_support.h"

namespace sorvik {
namespace {

using testing_capture::bytesOf;
using testing_capture::ownProgram;
using testing_capture::pcre2Program;
using testing_capture::search;

struct Case {
  std::string_view pattern;
  std::string_view text;
  std::uint64_t start;
  std::string_view expected;
  bool one_pass;  // the program is expected to be one-pass
  bool pcre2;     // PCRE2 reads the pattern alike
};

// Each case on the one-pass tables (when built), on the thread machine
// alone, and on PCRE2.
void expectOnEveryEngine(const std::vector<Case>& cases, const RegexFlags& flags = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on \"" + std::string(c.text) + "\" from " + std::to_string(c.start));
    std::unique_ptr<CaptureProgram> program = ownProgram(c.pattern, flags);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->engine, c.one_pass ? CaptureEngine::OnePass : CaptureEngine::ThreadMachine);
    EXPECT_EQ(search(*program, c.text, c.start), c.expected) << "one-pass";
    program->engine = CaptureEngine::ThreadMachine;
    EXPECT_EQ(search(*program, c.text, c.start), c.expected) << "thread machine";
    if (!c.pcre2) continue;
    testing_capture::Pcre2Program pcre2 = pcre2Program(c.pattern, flags.unicode != 0);
    ASSERT_NE(pcre2.program, nullptr);
    EXPECT_EQ(search(*pcre2.program, c.text, c.start), c.expected) << "PCRE2";
  }
}

TEST(CaptureEngine, GroupsOutsideTheMatchAreUnset) {
  expectOnEveryEngine({
      {"(a)|(b)", "xb", 0, "1-2 - 1-2", true, true},
      {"(a)?b", "b", 0, "0-1 -", true, true},
      {"(a(x)?)+", "aax", 0, "0-3 1-3 2-3", true, true},
      {"(a)|b(c)?", "bd", 0, "0-1 - -", true, true},
      {"(?:(a)|b)*c", "abc", 0, "0-3 0-1", true, true},
  });
}

TEST(CaptureEngine, EmptyTextHasOnlyAnEmptyMatchAtZero) {
  expectOnEveryEngine({
      {"a*", "", 0, "0-0", true, true},
      {"(x?)(y*)", "", 0, "0-0 0-0 0-0", true, true},
      {"a", "", 0, "none", true, true},
      {"(a)|", "", 0, "0-0 -", true, true},
  });
}

TEST(CaptureEngine, StartBeyondTheLengthFindsNothing) {
  expectOnEveryEngine({
      {"a*", "aa", 3, "none", true, true},
      {"a*", "aa", 2, "2-2", true, true},
      {"", "", 1, "none", true, true},
      {"(b)", "abab", 2, "3-4 3-4", true, true},
  });
}

TEST(CaptureEngine, SplitPrefersItsFirstTarget) {
  expectOnEveryEngine({
      {"a|ab", "ab", 0, "0-1", false, true},
      {"ab??", "ab", 0, "0-1", true, true},
      {"ab?", "ab", 0, "0-2", true, true},
      {"(a+?)(a*)", "aaa", 0, "0-3 0-1 1-3", true, true},  // the match cuts the loop
      {"(a|ab)(c|bcd)", "abcd", 0, "0-4 0-1 1-4", false, true},
      {"x*(x)", "xxx", 0, "0-3 2-3", false, true},
  });
}

TEST(CaptureEngine, LineStartAtTheEndOfTheText) {
  RegexFlags multi_line;
  multi_line.multi_line = 1;
  // "x\n": a line start at 0, and at 2 unless the flag says a final line
  // feed starts no line.
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag ? "no line start at the end" : "line start at the end");
    std::unique_ptr<CaptureProgram> program = ownProgram("^", multi_line, flag);
    ASSERT_NE(program, nullptr);
    for (const CaptureEngine engine : {CaptureEngine::OnePass, CaptureEngine::ThreadMachine}) {
      program->engine = engine;
      EXPECT_EQ(search(*program, "x\n", 0), "0-0");
      EXPECT_EQ(search(*program, "x\n", 1), flag ? "none" : "2-2");
    }
  }
  // Without multi-line anchors a line starts and ends only at the ends.
  expectOnEveryEngine({
      {"^(x)$", "x\n", 0, "none", true, false},
      {"x$", "x\ny x", 0, "4-5", true, false},
      {"^x", "x\nx", 1, "none", true, true},
  });
  expectOnEveryEngine(
      {
          {"(x)$", "x\ny x", 0, "0-1 0-1", true, false},
          {"^y", "x\ny", 0, "2-3", true, false},
      },
      multi_line);
}

TEST(CaptureEngine, UnicodeLooksNextToInvalidBytes) {
  RegexFlags unicode;
  unicode.unicode = 1;
  // 0xFF does not decode: \B, which would pass for two non-word
  // neighbours, depends on it and fails; \b takes it as a non-word byte.
  expectOnEveryEngine(
      {
          {"\\B", "\xFF ", 0, "2-2", true, false},
          {"\\B", " \xFF", 0, "0-0", true, false},
          {"\\b", "a\xFF", 1, "1-1", true, false},
          {"(a)\\b", "ab a\xFF", 0, "3-4 3-4", true, false},
      },
      unicode);
  // In byte mode 0xFF is an ordinary non-word byte.
  expectOnEveryEngine({
      {"\\B", "\xFF ", 0, "0-0", true, true},
      {"\\b", "a\xFF", 1, "1-1", true, true},
  });
}

TEST(CaptureEngine, RepeatedGiveUpsLeaveTheOnePassTablesForGood) {
  std::unique_ptr<CaptureProgram> program = ownProgram("(a*)b");
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->engine, CaptureEngine::OnePass);
  // Every attempt runs over the a's to the c: quadratic, past the budget.
  const std::string text = std::string(300, 'a') + "cab";
  const std::string expected = "301-303 301-302";
  for (std::uint32_t call = 1; call <= 16; ++call) {
    EXPECT_EQ(search(*program, text), expected) << "call " << call;
    EXPECT_EQ(program->give_ups, call);
    EXPECT_EQ(program->one_pass_disabled, call == 16 ? 1 : 0);
  }
  // From now on the thread machine answers at once.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(search(*program, text), expected);
  EXPECT_EQ(program->give_ups, 16u);
  EXPECT_EQ(search(*program, "xaab"), "1-4 1-3");
}

TEST(CaptureEngine, ShortSlotArraysFindNothing) {
  std::unique_ptr<CaptureProgram> program = ownProgram("(a)");
  ASSERT_NE(program, nullptr);
  std::vector<std::uint64_t> slots(3);
  EXPECT_FALSE(captureSearch(*program, bytesOf("a"), 0, slots));
  slots.resize(6, 7);
  EXPECT_TRUE(captureSearch(*program, bytesOf("a"), 0, slots));
  EXPECT_EQ(slots, (std::vector<std::uint64_t>{0, 1, 0, 1, 7, 7}));
}

}  // namespace
}  // namespace sorvik
