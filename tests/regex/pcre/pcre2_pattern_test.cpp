/*
 * Checks compilePcre2Pattern and the Pcre2Pattern it returns. It covers the mayMatchEmpty answer,
 * and that a refused text yields Error::Unsupported with a message that pcre2CompileMessage keeps
 * per thread. It also checks that the ignore_case, unicode and word options change what matches,
 * that huge or broken texts are refused or compiled without a crash, and that moving a pattern
 * carries its compiled code along. Matching goes through the matches helper, which gives each
 * pattern a fresh scratch.
 */
#include "regex/pcre/pcre2_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "match/pcre/pcre2_scratch.h"
#include "regex/pcre/pcre_widening.h"

namespace sorvik {
namespace {

// A fresh scratch with default Pcre2Limits on each call keeps checks independent. A scratch that
// cannot be made counts as no match, and so does any negative result from runPcre2Match, whether
// it means no match or an error.
bool matches(const Pcre2Pattern& pattern, std::string_view subject) {
  auto scratch = makePcre2Scratch(pattern, Pcre2Limits{});
  return scratch && runPcre2Match(*scratch, pattern, subject, 0) >= 0;
}

TEST(Pcre2Pattern, MayMatchEmpty) {
  struct Case {
    const char* text;
    bool may_match_empty;
  };
  // "x(?=y)" is expected true even though every match consumes an x, so a lookaround is enough for
  // a true answer here. Only "foo" and "[a-z]+", with no assertion and no optional whole, expect
  // false.
  const Case cases[] = {{"a*", true},   {"\\bfoo", true}, {"foo", false},      {"x(?=y)", true},
                        {"(?<!a)b", true}, {"\\Bz", true},  {"(?:ab)?", true},  {"[a-z]+", false}};
  for (const Case& c : cases) {
    auto pattern = compilePcre2Pattern(c.text, {});
    ASSERT_TRUE(pattern) << c.text;
    EXPECT_EQ(pattern->mayMatchEmpty(), c.may_match_empty) << c.text;
  }
}

TEST(Pcre2Pattern, SyntaxErrorKeepsTheMessageOnItsThread) {
  auto bad = compilePcre2Pattern("a(b", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::Unsupported);
  EXPECT_NE(pcre2CompileMessage().find("missing closing parenthesis"), std::string_view::npos)
      << pcre2CompileMessage();

  // Starting from "unset" means an empty result proves the other thread read its own empty
  // message, not that the lambda never ran.
  std::string other_thread_message = "unset";
  std::thread([&] {
    other_thread_message = std::string(pcre2CompileMessage());
    ASSERT_FALSE(compilePcre2Pattern("[z", {}));
  }).join();
  // The refused "[z" on the other thread touched only that thread's message, so the main thread
  // still reads the parenthesis error from its own failed compile.
  EXPECT_EQ(other_thread_message, "");
  EXPECT_NE(pcre2CompileMessage().find("missing closing parenthesis"), std::string_view::npos);
}

TEST(Pcre2Pattern, OptionsReachTheLibrary) {
  auto caseless = compilePcre2Pattern("hello", {.ignore_case = 1});
  ASSERT_TRUE(caseless);
  EXPECT_TRUE(matches(*caseless, "say HELLO"));

  auto plain = compilePcre2Pattern("\\w", {});
  auto unicode = compilePcre2Pattern("\\w", {.unicode = 1});
  ASSERT_TRUE(plain && unicode);
  // "\xC3\xA9" is é in UTF-8; without the unicode option the test expects neither byte on its own
  // to be a word character.
  EXPECT_FALSE(matches(*plain, "\xC3\xA9"));
  EXPECT_TRUE(matches(*unicode, "\xC3\xA9"));
  // Invalid UTF-8 is a subject, not an error.
  EXPECT_TRUE(matches(*unicode, "\xFF\xFE" "a"));
}

TEST(Pcre2Pattern, WordWrapper) {
  // "foobar" failing shows the wrapper treats the whole alternation as one word. A wrapper around
  // only the first and last branch would let "foo" match at the start.
  auto word = compilePcre2Pattern("foo|bar", {.word = 1});
  ASSERT_TRUE(word);
  EXPECT_TRUE(matches(*word, "a bar b"));
  EXPECT_FALSE(matches(*word, "foobar"));
  EXPECT_FALSE(matches(*word, "barn"));

  // Invalid alone, valid once wrapped: still refused.
  auto broken = compilePcre2Pattern("a)(b", {.word = 1});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), Error::Unsupported);
  EXPECT_NE(pcre2CompileMessage().find("closing parenthesis"), std::string_view::npos);
}

TEST(Pcre2Pattern, ManyGroupsCompileButGetNoPrefilter) {
  std::string text;
  // PCRE2 compiles and matches 33 capture groups, but widening bails, because scanPcreGroups
  // numbers at most 32 groups.
  for (int i = 0; i < 33; ++i) text += "(a)";
  auto pattern = compilePcre2Pattern(text, {});
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(matches(*pattern, std::string(33, 'a')));
  EXPECT_EQ(widenPcreText(text).error(), Error::Bail);
}

TEST(Pcre2Pattern, HostileTexts) {
  // Deep nesting past the library's own limit, a long text, a
  // self-referencing group: refused or compiled, never a crash.
  std::string deep = std::string(300, '(') + "a" + std::string(300, ')');
  auto nested = compilePcre2Pattern(deep, {});
  // Either outcome is allowed for 300 levels of nesting; only a refusal must come with a message.
  if (!nested) {
    EXPECT_FALSE(pcre2CompileMessage().empty());
  }
  // 64 KiB of text is past what the library's compiled form holds.
  auto long_text = compilePcre2Pattern(std::string(65536, 'a'), {});
  ASSERT_FALSE(long_text);
  EXPECT_EQ(long_text.error(), Error::Unsupported);
  EXPECT_NE(pcre2CompileMessage().find("too large"), std::string_view::npos) << pcre2CompileMessage();
  EXPECT_FALSE(compilePcre2Pattern("[a", {}));
  EXPECT_FALSE(compilePcre2Pattern("a(?#", {}));
  // PCRE2 accepts a reference inside its own group, but when \1 is reached group 1 has not been
  // set, so "aa" is expected not to match.
  auto self = compilePcre2Pattern("(a\\1)", {});
  ASSERT_TRUE(self);
  EXPECT_FALSE(matches(*self, "aa"));
}

TEST(Pcre2Pattern, MovesOwnTheCode) {
  auto first = compilePcre2Pattern("abc", {});
  ASSERT_TRUE(first);
  Pcre2Pattern moved = std::move(*first);
  // The moved-from pattern holds no code, so only the target owns it.
  EXPECT_EQ(first->code(), nullptr);
  EXPECT_TRUE(matches(moved, "xabcx"));
  auto second = compilePcre2Pattern("def", {});
  // Move assignment replaces the target's code with the "def" code, and the "def" match shows the
  // target now runs it.
  moved = std::move(*second);
  EXPECT_TRUE(matches(moved, "def"));
}

}  // namespace
}  // namespace sorvik
