// The match drivers and the span search on hand-made cases: the ladders'
// short cuts (judged by whether the NFA ran at all: its generation counter
// moves with every position it visits), the line rules, the -w walks, the
// scratch kinds, the environment switches and the bad inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/compile_regex.h"
#include "match/driver_test_support.h"
#include "match/literals/plan_calibration.h"
#include "support/allocation_counter.h"
#include "support/scoped_env.h"
#include "support/scoped_plan_switch.h"

namespace sorvik {
namespace {

// Renders a span as "[start,end)", with no space after the comma, or as "none" when nothing was
// found; the expected strings in this file's cases are written in exactly this form, e.g. start 2
// and end 8 give "[2,8)".
std::string spanText(const MatchRange& range) {
  return range.found ? "[" + std::to_string(range.start) + "," + std::to_string(range.end) + ")" : "none";
}

// Each case builds its own pattern, so a generation counter still at zero after test() shows that
// the NFA visited no position at all and the literal stage alone gave the answer.
TEST(MatchDrivers, ShortCutsLeaveTheNfaIdle) {
  struct Case {
    const char* pattern;
    const char* options;
    const char* buffer;
    bool expected;
  };
  // In "HELL0 1" the fourth character is the digit zero, so even a caseless "hello" is absent and
  // the \d after it is never tried.
  const Case cases[] = {
      {"foo|bar", "", "xx\nyy bar\n", true},  // the complete set: a hit is a match
      {"foo|bar", "", "xx\nyy baz\n", false},
      {"hello\\d", "i", "say HELL0 1\n", false},  // the caseless needle is absent
      {"needle\\d", "", "no such thing", false},  // the required literal is absent
  };
  for (const Case& c : cases) {
    auto p = driverPattern(c.pattern, c.options);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->test(c.buffer), c.expected) << c.pattern << " on " << c.buffer;
    EXPECT_EQ(p->scratch.primary.engine->generation, 0u) << c.pattern << ": the NFA ran";
  }
}

// The buffer has 2000 lines that each hold "fo" but not "foo", then a final line "zz foo7 zz" of
// 10 bytes.
TEST(MatchDrivers, VerifiedHitIsJudgedFromItsLine) {
  auto p = driverPattern("foo\\d");
  ASSERT_TRUE(p);
  std::string buffer;
  for (int i = 0; i < 2000; ++i) buffer += "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa fo\n";
  const std::string last = "zz foo7 zz";
  buffer += last;
  EXPECT_TRUE(p->test(buffer));
  // Only the last line went through the NFA.
  EXPECT_LE(p->scratch.primary.engine->generation, last.size() + 1);
  // Cutting "7 zz" and appending " foo" ends the buffer with "zz foo foo": the literal is still
  // there but no digit follows it, so the verification must reject the hit.
  EXPECT_FALSE(p->test(buffer.substr(0, buffer.size() - 4) + " foo"));
}

// A compiled regex under the line-window switch, which makes it
// line-oriented, in a pattern of its own.
struct LinePattern {
  CompiledPattern pattern;
  SearchScratch search;
};

// Returns null if either compiling or making the scratch fails. The regex and the compiled flag
// are set before makeSearchScratch because the scratch is made from the finished pattern.
std::unique_ptr<LinePattern> linePattern(std::string_view text) {
  RegexFlags flags;
  flags.line_window = 1;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(text, flags);
  if (!regex) return nullptr;
  auto out = std::make_unique<LinePattern>();
  out->pattern.regex = std::move(*regex);
  out->pattern.compiled = 1;
  Result<SearchScratch> search = makeSearchScratch(out->pattern);
  if (!search) return nullptr;
  out->search = std::move(*search);
  return out;
}

// On "a\n", isMatch sees the whole buffer, where \B holds at the end after the '\n'. The line test
// counts no line after a final '\n', so it finds nothing; "a\n\nb" has an empty line in the
// middle.
TEST(MatchDrivers, FinalEmptyLine) {
  // \B holds only between two non-word characters: on an empty line.
  auto empty_only = linePattern("\\B");
  ASSERT_TRUE(empty_only);
  ASSERT_TRUE(empty_only->pattern.regex->line_oriented);
  EXPECT_TRUE(isMatch(empty_only->pattern, empty_only->search, textBytes("a\n")));
  EXPECT_FALSE(testPatternLines(empty_only->pattern, empty_only->search, textBytes("a\n")));
  EXPECT_TRUE(testPatternLines(empty_only->pattern, empty_only->search, textBytes("a\n\nb")));

  struct Case {
    const char* pattern;
    const char* buffer;
    bool with_final;
    bool without_final;
  };
  const Case cases[] = {
      {"\\B", "", true, false},  {"x*", "", true, false},  {".*", "", true, false},
      {"x*", "\n", true, true},  {"^$", "a\n", true, false}, {"a", "a\n", true, true},
      {"b", "a\n", false, false}, {"x", "", false, false},
  };
  // matchDocument's last argument decides whether the empty line after a final '\n', or the empty
  // buffer itself, is tried. For example, "x*" on "" holds only with it, but on "\n" it holds
  // either way because the line before the '\n' is empty, and "^$" on "a\n" holds only on that
  // final line.
  for (const Case& c : cases) {
    auto p = driverPattern(c.pattern);
    ASSERT_TRUE(p);
    EngineScratch& scratch = *p->scratch.primary.engine;
    const CompiledRegex& regex = *p->pattern.regex;
    EXPECT_EQ(matchDocument(regex, scratch, textBytes(c.buffer), true), c.with_final) << c.pattern << " on " << c.buffer;
    EXPECT_EQ(matchDocument(regex, scratch, textBytes(c.buffer), false), c.without_final)
        << c.pattern << " on " << c.buffer;
  }
}

// A search from an offset and the span it should give, as text.
struct SpanCase {
  const char* pattern;
  const char* buffer;
  // A byte offset. It may equal the buffer size, which still allows an empty match at the end, or
  // lie past it, which gives none.
  std::uint64_t from;
  const char* expected;
};

// Cases to note: "^" anchors only at the buffer start, so "^ab" from 2 finds nothing. Alternation
// is leftmost-first, not longest: "ab|abc" gives [1,3) but "abc|ab" gives [1,4). The lazy "a+?"
// takes a single byte.
TEST(SpanSearch, Spans) {
  const SpanCase cases[] = {
      {"x*", "abc", 3, "[3,3)"},       {"c$", "abc", 3, "none"},       {"c$", "abc", 2, "[2,3)"},
      {"x*", "abc", 4, "none"},        {"^ab", "abab", 2, "none"},     {"^ab", "abab", 0, "[0,2)"},
      {"^abc", "abc", 0, "[0,3)"},     {"ab|abc", "xabc", 0, "[1,3)"}, {"abc|ab", "xabc", 0, "[1,4)"},
      {"a+?", "aaa", 1, "[1,2)"},      {"a+", "baaab", 0, "[1,4)"},    {"(a|ab)(c|bcd)", "abcd", 0, "[0,4)"},
      {"\\bis\\b", "this is", 0, "[5,7)"}, {"", "", 0, "[0,0)"},       {"b*", "abb", 1, "[1,3)"},
      {"ab", "ab", 0, "[0,2)"},        {"ab", "xab", 1, "[1,3)"},      {"x\\d", "ax1x2", 2, "[3,5)"},
      {"a\\w*zz", "a1\nzz a2zz", 0, "[6,10)"},  // the literal's line, not the line before
      {"a[^b]*zz", "a1\nzz a2zz", 0, "[6,10)"}, {"a\\w*zz", "xzz a\nzz", 0, "none"},
  };
  for (const SpanCase& c : cases) {
    auto p = driverPattern(c.pattern);
    ASSERT_TRUE(p);
    EXPECT_EQ(spanText(p->next(c.buffer, c.from)), c.expected) << "/" << c.pattern << "/ on " << c.buffer << " from "
                                                               << c.from;
  }
}

// A line-oriented regex is searched line by line: spans never cross a
// '\n', lines without the required literal are passed over, and a buffer
// ending in '\n' has an empty line after it.
TEST(SpanSearch, LineOrientedSpans) {
  // "x+" on "x\nxx" from 1 starts on the '\n' and finds [2,4) on the next line. "b\\b" on "ab\nb"
  // ends its word at the '\n', giving [1,2).
  const SpanCase cases[] = {
      {"a\\w", "xx\nab\nac", 0, "[3,5)"}, {"a\\w", "xx\nab\nac", 4, "[6,8)"},
      {"a\\w*zz", "a1\nzz a2zz\n", 0, "[6,10)"}, {"a\\w*zz", "azz\nazz", 1, "[4,7)"},
      {"\\B", "a\n", 0, "[2,2)"},          {"\\B", "a", 0, "none"},
      {"b\\b", "ab\nb", 0, "[1,2)"},        {"x+", "x\nxx", 1, "[2,4)"},
  };
  for (const SpanCase& c : cases) {
    auto p = linePattern(c.pattern);
    ASSERT_TRUE(p && p->pattern.regex->line_oriented) << c.pattern;
    const MatchRange found = findNextMatch(p->pattern, p->search, textBytes(c.buffer), c.from);
    EXPECT_EQ(spanText(found), c.expected) << "/" << c.pattern << "/ on " << c.buffer << " from " << c.from;
  }
}

// plans_made counts the plans built. A second search in the same buffer from offset 3 reuses the
// plan, and only a new buffer adds one.
TEST(SpanSearch, OneLiteralPlansOncePerHaystack) {
  auto p = driverPattern("needle");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->pattern.regex->complete_literals.size(), 1u);
  const std::string first = "a needle, another needle";
  const std::string second = "needle";
  const PlanCache& cache = p->search.engine->plan_cache;
  EXPECT_EQ(spanText(p->next(first, 0)), "[2,8)");
  EXPECT_EQ(spanText(p->next(first, 3)), "[18,24)");
  EXPECT_EQ(cache.plans_made, 1u);
  EXPECT_EQ(spanText(p->next(second, 0)), "[0,6)");
  EXPECT_EQ(cache.plans_made, 2u);
}

TEST(WordConfirm, Cases) {
  struct Case {
    const char* pattern;
    const char* options;
    const char* buffer;
    bool expected;
  };
  const Case cases[] = {
      {"x-x", "Fw", "ax-x-x", true},  // the occurrence at 3 overlaps the one at 1
      {"x-x", "Fw", "ax-x-xa", false},
      {"foo", "Fw", "foobar foo_ xfoo", false},
      {"foo", "Fw", "foobar (foo)", true},
      {"", "Fw", "anything", false},
      {"foo", "Fw", "", false},
      {"foo", "Fwu", "\xc3\xa9" "foo", false},  // é is a word character
      {"foo", "Fw", "\xc3\xa9" "foo", true},    // not without Unicode
      {"foo", "Fwu", "\xc3" "foo", false},      // invalid UTF-8 beside the span
      {"foo", "Fwu", "\n" "foo\n", true},
      {"a+", "w", "ba aab", false},
      {"a+", "w", "ba aa", true},
      {"a*", "w", "b", false},
      {"a*", "w", "b\n\nc", true},  // the empty line
      {"x|xy", "w", "xy", true},  // the word edges are part of the pattern: xy
      {"fo+", "wi", "FOOD\nfOo.", true},
      {"fo+", "wi", "FOOD\nfOoo_", false},
  };
  // For "x-x" in "ax-x-xa", the occurrence at 1 follows an 'a' and the one at 3 is followed by an
  // 'a', so no occurrence is word-bounded.
  for (const Case& c : cases) {
    auto p = driverPattern(c.pattern, c.options);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->test(c.buffer), c.expected) << "/" << c.pattern << "/" << c.options << " on \"" << c.buffer << "\"";
  }
}

// Every entry point honours -w for a plain fixed string: isMatch and the
// line test answer as testPattern does, and a span is the first
// word-bounded occurrence.
TEST(WordConfirm, FixedStringEntryPoints) {
  struct Case {
    const char* needle;
    const char* buffer;
    const char* first_span;
  };
  const Case cases[] = {
      {"x-x", "ax-x-x", "[3,6)"}, {"x-x", "ax-x-xa", "none"}, {"foo", "foobar\nfoo", "[7,10)"},
      {"foo", "", "none"},        {"", "foo", "none"},         {"a\nb", "a\nb", "[0,3)"},
  };
  for (const Case& c : cases) {
    auto p = driverPattern(c.needle, "Fw");
    ASSERT_TRUE(p);
    const std::string where = std::string(c.needle) + " in " + c.buffer;
    const MatchRange first = p->next(c.buffer, 0);
    EXPECT_EQ(spanText(first), c.first_span) << where;
    EXPECT_EQ(p->whole(c.buffer), first.found != 0) << where;
    // The line test can find only a needle without '\n', since no line contains one; "a\nb" is
    // found by whole() and next() but not by lines().
    const bool in_line = first.found && std::string_view(c.needle).find('\n') == std::string_view::npos;
    EXPECT_EQ(p->lines(c.buffer), in_line) << where;
    EXPECT_EQ(p->test(c.buffer), first.found != 0) << where;
  }
}

// A plain fixed string needs no scratch, even with -w, while a caseless fixed string needs a
// primary scratch like a regex does. Adding -w to either gives a second, confirmation scratch,
// whose engine is the only one expected to have current_starts set.
TEST(PatternScratch, Kinds) {
  struct Case {
    const char* pattern;
    const char* options;
    PatternScratchKind kind;
  };
  const Case cases[] = {
      {"abc", "F", PatternScratchKind::None},          {"abc", "Fw", PatternScratchKind::None},
      {"a.c", "", PatternScratchKind::Primary},        {"a.c", "w", PatternScratchKind::WithConfirmation},
      {"abc", "Fi", PatternScratchKind::Primary},      {"abc", "Fiw", PatternScratchKind::WithConfirmation},
  };
  for (const Case& c : cases) {
    auto p = driverPattern(c.pattern, c.options);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scratch.kind, c.kind) << c.pattern << " " << c.options;
    EXPECT_EQ(p->scratch.confirmation.has_value(), c.kind == PatternScratchKind::WithConfirmation);
    if (c.kind == PatternScratchKind::WithConfirmation) {
      EXPECT_TRUE(p->scratch.confirmation->engine->current_starts);
    }
    if (c.kind == PatternScratchKind::Primary) {
      EXPECT_FALSE(p->scratch.primary.engine->current_starts);
    }
  }
}

struct Probe {
  const char* pattern;
  const char* options;
};

// The probes cover fixed needles of 6, 2 and 1 bytes, -w, caseless, the Unicode switch, a required
// literal, an anchor and a class. The three-byte "hay" also occurs throughout the 4 MiB buffer.
const Probe kProbes[] = {
    {"needle", "F"}, {"ne", "F"},   {"n", "F"},      {"needle", "Fw"}, {"needle", "Fi"}, {"needle", ""},
    {"needle\\d+", ""}, {"[a-c]x", ""}, {"ne+dle|hay", "w"}, {"NEEDLE", "i"}, {"^needle", ""}, {"k", "iu"},
    {"hay", "F"},  {"hay", ""},    {"hay\\w", ""},  // three bytes: calibrated on the 4 MiB buffer
};

// Every answer of every driver for the probes over the buffers, as text.
std::string allAnswers(const std::vector<std::string>& buffers) {
  std::string out;
  for (const Probe& probe : kProbes) {
    auto p = driverPattern(probe.pattern, probe.options);
    if (!p) return "no pattern";
    for (const std::string& buffer : buffers) {
      out += p->test(buffer) ? '1' : '0';
      out += p->lines(buffer) ? '1' : '0';
      out += p->whole(buffer) ? '1' : '0';
      // The first spans: enough to see a plan or a calibration at work.
      int spans = 0;
      // Steps one byte past an empty match so the walk moves on, and stops after 64 spans so the 4
      // MiB buffer stays cheap.
      for (MatchRange r = p->next(buffer, 0); r.found && spans < 64;
           r = p->next(buffer, r.end > r.start ? r.end : r.start + 1), ++spans)
        out += spanText(r);
      out += ';';
    }
  }
  return out;
}

// The last buffer is at least 4 MiB (4u << 20 bytes) of repeated lines. The buffer before it is a
// three-byte UTF-8 sequence followed by 'k', for the caseless Unicode probe.
std::vector<std::string> probeBuffers() {
  std::string big;
  while (big.size() < (4u << 20)) big += "the haystack holds hay, needles and a needle3 here\nneedle ax needle\n";
  return {"", "\n", "needle", "a needle\n", "hay\nneedle7\nNEEDLE", "\xe2\x84\xaa" "k", big};
}

// The baseline is taken with the switch unset and the calibration variable cleared.
// forgetCalibrationSettingForTesting drops the remembered setting so that it is read again: before
// the baseline, after VOKA_NO_CALIBRATE is set, and at the end so that later tests do not keep the
// setting from inside the block.
TEST(MatchDrivers, AnswersDoNotDependOnPlansOrCalibration) {
  const std::vector<std::string> buffers = probeBuffers();
  testing::ScopedEnv clear;
  clear.unset("VOKA_NO_CALIBRATE");
  testing::ScopedPlanSwitch planning;
  planning.unset();
  forgetCalibrationSettingForTesting();
  const std::string plain = allAnswers(buffers);
  {
    testing::ScopedPlanSwitch plan;
    plan.set("1");
    EXPECT_EQ(allAnswers(buffers), plain);
  }
  {
    testing::ScopedEnv env;
    env.set("VOKA_NO_CALIBRATE", "1");
    forgetCalibrationSettingForTesting();
    EXPECT_EQ(allAnswers(buffers), plain);
  }
  forgetCalibrationSettingForTesting();
}

// The counter is made after driverPattern, so building the pattern and its scratch is not counted.
// The buffers include an empty one, a lone '\n', 2000 lines and invalid UTF-8 bytes.
TEST(MatchDrivers, RunWithoutAllocating) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "hay and more hay; the needle " + std::to_string(i) + " lies in ax\n";
  const std::vector<std::string> buffers = {"", "\n", "needle", text, "\xff\xfe needle\xc3"};
  testing::ScopedPlanSwitch plan;
  plan.set("0");
  for (const Probe& probe : kProbes) {
    auto p = driverPattern(probe.pattern, probe.options);
    ASSERT_TRUE(p);
    testing::AllocationCounter counter;
    for (const std::string& buffer : buffers) {
      (void)p->test(buffer);
      (void)p->lines(buffer);
      (void)p->whole(buffer);
      for (MatchRange r = p->next(buffer, 0); r.found; r = p->next(buffer, r.end > r.start ? r.end : r.start + 1)) {
      }
    }
    EXPECT_EQ(counter.count(), 0u) << probe.pattern << " " << probe.options;
  }
}

TEST(MatchDrivers, BadInputs) {
  // The line has 16u << 20 = 16777216 bytes, so anything appended starts at offset 16777216.
  const std::string long_line = std::string(16u << 20, 'q');
  std::string every_byte;
  // Each byte's offset equals its value, so "\xff" is found at [255,256) and "\n\x0b" at [10,12).
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  struct Case {
    const char* pattern;
    const char* options;
    std::string buffer;
    bool test;
    bool whole;
    const char* first_span;
  };
  // "^$" on "\n" holds on the empty first line, but in the whole buffer ^ and $ only meet if the
  // buffer is empty. Under the Unicode switch, "ab" is not word-bounded beside invalid UTF-8
  // bytes, but without it those bytes count as non-word characters.
  const Case cases[] = {
      {"a", "", "", false, false, "none"},
      {"x*", "", "", false, true, "[0,0)"},
      {"\\n", "", "\n", false, true, "[0,1)"},
      {"^$", "", "\n", true, false, "none"},
      {"z\\d+", "", long_line + "z12", true, true, "[16777216,16777219)"},
      {"qz", "F", long_line + "qz", true, true, "[16777216,16777218)"},
      {"qz", "Fw", long_line + " qz", true, true, "[16777217,16777219)"},
      {"q+", "w", long_line, true, true, "[0,16777216)"},
      {"\\xff", "", every_byte, true, true, "[255,256)"},
      {"\x01", "F", every_byte, true, true, "[1,2)"},
      {"\n\x0b", "F", every_byte, true, true, "[10,12)"},
      {"ab", "w", "ab", true, true, "[0,2)"},
      {"ab", "wu", "\xc3" "ab\xe2\x82", false, false, "none"},
      {"ab", "Fwu", "\xc3" "ab\xe2\x82", false, false, "none"},
      {"ab", "w", "\xc3" "ab\xe2\x82", true, true, "[1,3)"},
  };
  for (const Case& c : cases) {
    auto p = driverPattern(c.pattern, c.options);
    ASSERT_TRUE(p);
    testing::AllocationCounter counter;
    EXPECT_EQ(p->test(c.buffer), c.test) << c.pattern;
    EXPECT_EQ(p->whole(c.buffer), c.whole) << c.pattern;
    EXPECT_EQ(spanText(p->next(c.buffer, 0)), c.first_span) << c.pattern;
    // A search from past the end finds nothing, even for patterns that match empty.
    EXPECT_EQ(spanText(p->next(c.buffer, c.buffer.size() + 1)), "none");
    // The allocation check is made only for buffers under 1 MiB.
    if (c.buffer.size() < (1u << 20)) {
      EXPECT_EQ(counter.count(), 0u) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace sorvik
