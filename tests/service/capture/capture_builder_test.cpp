// Capture programs as the builder makes them: which programs are one-pass,
// the slot limit, group names, every road of a compiled pattern, and
// hostile input.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "match/compile_pattern.h"
#include "service/capture/capture_test_support.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing_capture::ownProgram;
using testing_capture::pcre2Program;
using testing_capture::search;

TEST(CaptureBuilder, OnePassWhereEachByteHasOnePath) {
  struct Case {
    std::string_view pattern;
    bool unicode;
    bool one_pass;
  };
  const std::vector<Case> cases = {
      {"(\\w+)=(\\d+)", false, true},
      {"(\\w+)\\s(\\w+)", false, true},
      {"(a|b)*c", false, true},
      {"[^a]*a", false, true},
      {"\\bfoo\\b", false, true},
      {"(é+)ω", true, true},
      {"\\w+", true, true},
      {"a|ab", false, false},       // both branches consume 'a'
      {"x*x", false, false},        // the loop and the exit both consume 'x'
      {".*x", false, false},
      {"(a|a)", false, false},
      {"a\\b\\B", false, false},    // two different looks on one path
      {"(^a|b)|a", false, false},   // one byte under different conditions
      {"(?:\\ba|b)|c", false, true},
  };
  for (const Case& c : cases) {
    RegexFlags flags;
    flags.unicode = c.unicode;
    std::unique_ptr<CaptureProgram> program = ownProgram(c.pattern, flags);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->engine == CaptureEngine::OnePass, c.one_pass) << c.pattern;
  }
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(CaptureBuilder, AtMostSixtyFourSlots) {
  const std::string text = repeated("a", 31);
  const std::string last = " 30-31";
  std::unique_ptr<CaptureProgram> own = ownProgram(repeated("(a)", 31));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->slot_count, 64u);
  EXPECT_TRUE(search(*own, text).ends_with(last));
  testing_capture::Pcre2Program pcre2 = pcre2Program(repeated("(a)", 31));
  ASSERT_NE(pcre2.program, nullptr);
  EXPECT_EQ(search(*pcre2.program, text), search(*own, text));

  EXPECT_EQ(buildRegexCaptureProgram(repeated("(a)", 32), {}).error(), Error::TooLarge);
  Result<Pcre2Pattern> code = compilePcre2Pattern(repeated("(a)", 32), {});
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(buildPcre2CaptureProgram(*code, {}).error(), Error::TooLarge);

  // A group repeated by a count is still one group.
  std::unique_ptr<CaptureProgram> shared = ownProgram("(a|b){40}");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(search(*shared, repeated("ab", 20)), "0-40 39-40");
}

TEST(CaptureBuilder, GroupNamesOnEveryEngine) {
  const std::string_view pattern = "(?<year>\\d{4})-(\\d\\d)-(?P<day>\\d\\d)";
  std::unique_ptr<CaptureProgram> own = ownProgram(pattern);
  testing_capture::Pcre2Program pcre2 = pcre2Program(pattern);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(pcre2.program, nullptr);
  ASSERT_EQ(own->group_names.size(), 2u);
  for (CaptureProgram* program : {own.get(), pcre2.program.get()}) {
    EXPECT_EQ(search(*program, "on 2024-05-17."), "3-13 3-7 8-10 11-13");
    EXPECT_EQ(captureGroupNumber(*program, "year"), 1u);
    EXPECT_EQ(captureGroupNumber(*program, "day"), 3u);
    EXPECT_EQ(captureGroupNumber(*program, "month"), std::nullopt);
    EXPECT_EQ(captureGroupNumber(*program, "yea"), std::nullopt);
    EXPECT_EQ(captureGroupNumber(*program, std::string_view("day\0x", 5)), std::nullopt);
    EXPECT_EQ(captureGroupNumber(*program, repeated("y", 200)), std::nullopt);
  }
  // Names are not checked by the own syntax; the first of equal names wins.
  std::unique_ptr<CaptureProgram> twice = ownProgram("(?<n>a)(?<n>b)(?<>c)");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(captureGroupIndex(twice->group_names, "n"), 1u);
  EXPECT_EQ(captureGroupIndex(twice->group_names, ""), 3u);
}

TEST(CaptureBuilder, EveryRoadOfACompiledPattern) {
  struct Case {
    std::string_view text;
    std::uint8_t fixed, ignore_case, word, pcre2;
    std::string_view subject;
    std::string_view expected;
    CaptureEngine engine;
  };
  const std::vector<Case> cases = {
      {"(\\w+) (\\w+)", 0, 0, 0, 0, "say: hello world", "5-16 5-10 11-16", CaptureEngine::OnePass},
      {"a.b", 1, 0, 0, 0, "axb a.b", "4-7", CaptureEngine::OnePass},  // a plain fixed string
      {"A.B", 1, 1, 0, 0, "axb a.b", "4-7", CaptureEngine::OnePass},
      {"foo", 0, 0, 1, 0, "foobar foo", "7-10", CaptureEngine::OnePass},
      {"(b+)", 0, 1, 0, 0, "aBbB", "1-4 1-4", CaptureEngine::OnePass},
      {"(?<=x)(a)", 0, 0, 0, 1, "ax xa", "4-5 4-5", CaptureEngine::Pcre2},
      {"foo", 0, 0, 1, 1, "foobar foo", "7-10", CaptureEngine::Pcre2},
  };
  for (const Case& c : cases) {
    PatternSpec spec;
    spec.text = c.text;
    spec.fixed_string = c.fixed;
    spec.ignore_case = c.ignore_case;
    spec.word = c.word;
    spec.use_pcre2 = c.pcre2;
    Result<CompiledPattern> pattern = compilePattern(spec);
    ASSERT_TRUE(pattern.ok()) << c.text;
    Result<std::unique_ptr<CaptureProgram>> program = buildCaptureProgram(*pattern);
    ASSERT_TRUE(program.ok()) << c.text;
    EXPECT_EQ((*program)->engine, c.engine) << c.text;
    EXPECT_EQ(search(**program, c.subject), c.expected) << c.text;
  }
}

// Nested stars, groups that never take part, long lines and attempts that
// keep running past the one-pass budget: answers stay right, and the time
// stays linear in the line (the thread machine never backtracks).
TEST(CaptureBuilder, HostileInput) {
  const std::size_t size = testing::caseCount(std::size_t{1} << 20, std::size_t{16} << 20);
  const std::string as(size, 'a');

  std::unique_ptr<CaptureProgram> words = ownProgram("(\\w+)\\s(\\w+)");
  ASSERT_NE(words, nullptr);
  ASSERT_EQ(words->engine, CaptureEngine::OnePass);
  EXPECT_EQ(search(*words, as + " b"),
            "0-" + std::to_string(size + 2) + " 0-" + std::to_string(size) + " " + std::to_string(size + 1) + "-" +
                std::to_string(size + 2));
  EXPECT_EQ(words->give_ups, 0u);
  // No separator: every attempt runs to the end, so the tables give up.
  EXPECT_EQ(search(*words, as), "none");
  EXPECT_EQ(words->give_ups, 1u);

  // Every letter's state reaches one long run of empty alternatives: the
  // one-pass walks would cost states × run, past the builder's bound, so
  // the thread machine answers.
  std::string letters;
  for (char c = 'a'; c <= 'z'; ++c) letters += std::string(letters.empty() ? "" : "|") + c + "\\b";
  std::unique_ptr<CaptureProgram> shared_run = ownProgram("(?:(" + letters + ")(?:(?:|){1000}){20})+");
  ASSERT_NE(shared_run, nullptr);
  EXPECT_EQ(shared_run->engine, CaptureEngine::ThreadMachine);
  EXPECT_EQ(search(*shared_run, "- xy z"), "3-4 3-4");

  for (const std::string_view pattern : {"((a*)*)*", "(a*)*(b)", "((a|b)*)*c?", "(((a+)+)+)+$"}) {
    std::unique_ptr<CaptureProgram> program = ownProgram(pattern);
    ASSERT_NE(program, nullptr);
    const std::string answer = search(*program, as);
    if (std::string_view(pattern) == "(a*)*(b)") {
      EXPECT_EQ(answer, "none") << pattern;
    } else {
      EXPECT_TRUE(answer.starts_with("0-" + std::to_string(size) + " ")) << pattern << ": " << answer.substr(0, 40);
    }
    if (program->engine == CaptureEngine::OnePass) {
      program->engine = CaptureEngine::ThreadMachine;
      EXPECT_EQ(search(*program, as), answer) << pattern;
    }
  }
}

}  // namespace
}  // namespace sorvik
