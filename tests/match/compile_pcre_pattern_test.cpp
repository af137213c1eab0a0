// The PCRE2 road of compilePattern: PCRE2's code, the literal and the
// prefilter in front of it, and the texts that must not crash it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "match/compile_pattern.h"
#include "match/drivers/match_drivers.h"
#include "match/nfa/engine_scratch.h"
#include "regex/compiled_teardown.h"

namespace sorvik {
namespace {

// Options by letter: i ignore case, u unicode, w word; PCRE2 always.
PatternSpec pcreSpec(std::string_view text, std::string_view options = "") {
  // Letters other than i, u and w are skipped without error, so a mistyped option still yields a
  // plain PCRE2 spec; use_pcre2 is set whatever the options.
  PatternSpec spec;
  spec.text = text;
  spec.use_pcre2 = 1;
  for (char c : options) {
    if (c == 'i') spec.ignore_case = 1;
    if (c == 'u') spec.unicode = 1;
    if (c == 'w') spec.word = 1;
  }
  return spec;
}

// The span views the text's bytes without copying, so it is valid only while the viewed string
// lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the pattern's own-engine front lets the subject through to
// PCRE2: its literal, one of its needles and its prefilter.
bool frontPasses(const CompiledPattern& pattern, std::string_view subject) {
  // An empty pcre_literal is found at position 0 of any subject by std::string_view::find, so a
  // pattern with no literal passes this first gate every time.
  if (subject.find(pattern.pcre_literal) == std::string_view::npos) return false;
  // An empty needle list adds no gate; otherwise at least one needle must occur somewhere in the
  // subject.
  if (!pattern.pcre_needles.empty()) {
    bool any = false;
    // The `any ||` short-circuit stops calling find once one needle has been seen.
    for (const std::string& needle : pattern.pcre_needles) any = any || subject.find(needle) != std::string_view::npos;
    if (!any) return false;
  }
  // Without a prefilter the literal and needles alone decide.
  if (!pattern.prefilter) return true;
  auto scratch = makeEngineScratch(*pattern.prefilter);
  // A scratch that cannot be made counts as a rejection, which fails every check that expects the
  // subject to pass.
  if (!scratch) return false;
  return matchDocument(*pattern.prefilter, **scratch, bytesOf(subject), true);
}

TEST(CompilePcrePattern, LiteralsPrefilterAndEmptyMatches) {
  struct Case {
    const char* text;
    const char* options;
    const char* literal;
    bool prefilter;
    bool may_match_empty;
  };
  // Each row gives the text, option letters, expected pcre_literal, whether a prefilter exists and
  // PCRE2's may-match-empty answer; "(a)\\1" must yield "aa" and "hello" under i yields no
  // literal.
  const Case cases[] = {
      {"foo|bar", "", "", true, false},
      {"abc(def)?ghij", "", "ghij", true, false},
      {"(?<=x)yyyy+", "", "yyyy", true, true},
      {"hello", "i", "", true, false},
      {"a*", "", "", false, true},
      {"\\bfoo", "", "foo", true, true},
      {"foo", "u", "foo", true, false},
      {"(a)\\1", "", "aa", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<CompiledPattern> pattern = compilePattern(pcreSpec(c.text, c.options));
    // An ASSERT inside the loop leaves the whole test, so rows after the first failed compile go
    // unchecked.
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->pcre_literal, c.literal);
    EXPECT_EQ(pattern->prefilter != nullptr, c.prefilter);
    EXPECT_EQ(pattern->pcre_code.mayMatchEmpty(), c.may_match_empty);
  }
}

TEST(CompilePcrePattern, ShortTextRunsLeaveTheLiteralToThePrefilter) {
  // The text's runs are "ab" and "cd", too short; the prefilter offers
  // its own, which every match must still hold.
  Result<CompiledPattern> pattern = compilePattern(pcreSpec("ab+cd"));
  ASSERT_TRUE(pattern);
  ASSERT_NE(pattern->prefilter, nullptr);
  // The literal is taken from the prefilter's required_literal rather than from the text.
  EXPECT_EQ(pattern->pcre_literal, pattern->prefilter->required_literal);
  for (const char* subject : {"abcd", "xabbbbcd"}) EXPECT_TRUE(frontPasses(*pattern, subject)) << subject;
}

TEST(CompilePcrePattern, RecordFields) {
  int tag = 0;
  // Options "iu" must set ignore_case and unicode and leave word at 0.
  PatternSpec spec = pcreSpec("x(?=y)z?", "iu");
  // opaque and mark carry no meaning for the compile; they must come back unchanged in the record.
  spec.opaque = &tag;
  spec.mark = 9;
  Result<CompiledPattern> pattern = compilePattern(spec);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->is_pcre2, 1);
  EXPECT_EQ(pattern->compiled, 1);
  EXPECT_EQ(pattern->regex, nullptr);
  EXPECT_NE(pattern->pcre_code.code(), nullptr);
  EXPECT_TRUE(pattern->pcre_code.jitReady());
  EXPECT_EQ(pattern->opaque, &tag);
  EXPECT_EQ(pattern->mark, 9);
  EXPECT_EQ(pattern->ignore_case, 1);
  EXPECT_EQ(pattern->unicode, 1);
  EXPECT_EQ(pattern->word, 0);
  EXPECT_EQ(pattern->multi_line, 0);
  EXPECT_EQ(pattern->text(), "x(?=y)z?");
  EXPECT_FALSE(pattern->pcre_limits.match_limit_set || pattern->pcre_limits.depth_limit_set ||
               pattern->pcre_limits.heap_limit_set);
  // The own-engine fields (plan, escaped text, folded needle, case variants) stay empty on the
  // PCRE2 road.
  EXPECT_FALSE(pattern->plan);
  EXPECT_TRUE(pattern->escaped_text.empty() && pattern->folded_needle.empty() && pattern->case_variants.empty());

  // Teardown must null the code and prefilter handles and empty the literal and needles, which the
  // checks below confirm.
  deinitCompiledPattern(*pattern);
  EXPECT_EQ(pattern->pcre_code.code(), nullptr);
  EXPECT_EQ(pattern->prefilter, nullptr);
  EXPECT_TRUE(pattern->pcre_literal.empty() && pattern->pcre_needles.empty());
}

TEST(CompilePcrePattern, SyntaxErrorsAreUnsupportedWithTheMessage) {
  Result<CompiledPattern> bad = compilePattern(pcreSpec("ab(c"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::Unsupported);
  // The error code alone is only Unsupported; PCRE2's own wording is read separately right after
  // the failed compile.
  EXPECT_NE(pcre2CompileMessage().find("missing closing parenthesis"), std::string_view::npos)
      << pcre2CompileMessage();
  // Invalid alone, valid once wrapped: still refused.
  Result<CompiledPattern> wrapped = compilePattern(pcreSpec("a)(b", "w"));
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error(), Error::Unsupported);
}

TEST(CompilePcrePattern, ManyGroupsCompileWithoutPrefilter) {
  std::string text;
  // Each "(a)" is 3 bytes, so 33 groups make 99 bytes.
  for (int i = 0; i < 33; ++i) text += "(a)";
  Result<CompiledPattern> pattern = compilePattern(pcreSpec(text));
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->prefilter, nullptr);
  EXPECT_TRUE(pattern->pcre_needles.empty());
  // Cutting 99 bytes to 96 leaves exactly 32 whole groups, so the cut-off for a prefilter lies
  // between 32 and 33 groups.
  text.resize(32 * 3);
  Result<CompiledPattern> fewer = compilePattern(pcreSpec(text));
  ASSERT_TRUE(fewer);
  EXPECT_NE(fewer->prefilter, nullptr);
}

TEST(CompilePcrePattern, WordWrapsOnlyWhatPcre2Sees) {
  Result<CompiledPattern> pattern = compilePattern(pcreSpec("foo(?=bar)", "w"));
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->word, 1);
  EXPECT_EQ(pattern->pcre_literal, "foo");
  ASSERT_NE(pattern->prefilter, nullptr);
  // The bare text's prefilter: it knows nothing of word edges.
  EXPECT_TRUE(frontPasses(*pattern, "xfoobar"));
  // "fo obar" has no contiguous "foo", so the literal gate alone turns it away.
  EXPECT_FALSE(frontPasses(*pattern, "fo obar"));
  // text() gives the bare text, not the word-wrapped form handed to PCRE2.
  EXPECT_EQ(pattern->text(), "foo(?=bar)");
}

// Texts whose bytes do not stand for themselves: no literal or prefilter
// may turn away a subject PCRE2 matches.
TEST(CompilePcrePattern, OptionSettingsAndQuotesKeepTheFrontSound) {
  struct Case {
    const char* text;
    const char* subject;
  };
  const Case cases[] = {{"(?i)hello", "say HELLO"},  {"(?x)a b c", "abc"},     {"x(?i)hello", "xHeLLo"},
                        {"\\Qa.b\\E+", "a.bbb"},      {"(?-i)abc(?i)def", "abcDEF"}, {"(?i:abc)def", "ABCdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<CompiledPattern> pattern = compilePattern(pcreSpec(c.text));
    ASSERT_TRUE(pattern);
    // On failure the literal is printed, since a literal taken from bytes that do not stand for
    // themselves is what would wrongly refuse the subject.
    EXPECT_TRUE(frontPasses(*pattern, c.subject)) << "literal '" << pattern->pcre_literal << "'";
  }
}

TEST(CompilePcrePattern, HostileTextsNeverCrash) {
  std::string long_text(64 * 1024, 'a');
  std::string nested;
  for (int i = 0; i < 32; ++i) nested += "(?:";
  nested += "x";
  for (int i = 0; i < 32; ++i) nested += ")";
  std::string many_alternatives;
  // Each copy is 15 bytes, so 3000 copies give a text of 45,000 bytes.
  for (int i = 0; i < 3000; ++i) many_alternatives += "(?:ab|cd)\\g{-0}";
  const std::string texts[] = {long_text, nested, "[abc", "a(?#comment", "(a\\1)", "(?<n>a\\k<n>)",
                               "\\2(a)", "(a)\\0", many_alternatives, "(?1)(a)", "((a)|b)+\\2"};
  for (const std::string& text : texts) {
    Result<CompiledPattern> pattern = compilePattern(pcreSpec(text, "u"));
    // A hostile text may be refused, but only with Unsupported; any other error fails the test.
    if (!pattern) {
      EXPECT_EQ(pattern.error(), Error::Unsupported) << text.substr(0, 40);
      continue;
    }
    EXPECT_TRUE(pattern->is_pcre2);
  }
}

}  // namespace
}  // namespace sorvik
