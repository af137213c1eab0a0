/*
 * Tests for compileRegex, which builds a CompiledRegex from a pattern and RegexFlags given here as
 * option letters. The literal side of each result (required literal, alternatives, complete set,
 * searcher kind, line and folded needles) is rendered into one line and compared with tables, so
 * each row states the full expectation at once. Other tests read the six switch bytes as a string
 * of digits, the line flags, the first-byte set and the plan carried by each finder under a scoped
 * plan switch. The last two check that parser refusals come back as BadPattern and that literal
 * lists past the walk's stack lose their set, alternatives and searcher.
 */
#include "match/compile_regex.h"

#include <gtest/gtest.h>

#include <string>

#include "regex/analysis/literal_extraction.h"
#include "support/scoped_plan_switch.h"

namespace sorvik {
namespace {

// Letters other than i, u, m and w are ignored.
RegexFlags flagsOf(std::string_view letters) {
  RegexFlags flags;
  for (char c : letters) {
    if (c == 'i') flags.ignore_case = 1;
    if (c == 'u') flags.unicode = 1;
    if (c == 'm') flags.multi_line = 1;
    if (c == 'w') flags.word = 1;
  }
  return flags;
}

// A failed compile adds a non-fatal failure naming the error and returns null, so each caller must
// ASSERT_NE on null before using the result.
std::unique_ptr<CompiledRegex> compiled(std::string_view pattern, std::string_view flags = "") {
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern, flagsOf(flags));
  if (!regex) {
    ADD_FAILURE() << pattern << ": " << errorName(regex.error());
    return nullptr;
  }
  return std::move(*regex);
}

// Newlines are written as the two characters backslash and n so a line needle prints on one line.
std::string visible(std::string_view bytes) {
  std::string text;
  for (char c : bytes) text += c == '\n' ? std::string("\\n") : std::string(1, c);
  return text;
}

std::string listText(const LiteralStrings& literals) {
  std::string text;
  for (const std::string& literal : literals) text += (text.empty() ? "" : ",") + visible(literal);
  // An empty list prints as "-", so {"ab","c"} gives "ab,c" and no literals gives "-".
  return text.empty() ? "-" : text;
}

// The literal side of a compiled regex on one line.
std::string literalsText(const CompiledRegex& regex) {
  // The searcher's kind is printed as its enum's integer with "v" added when it needs
  // verification; "x+" thus renders "req=x alt=x set=- searcher=1v".
  std::string text = "req=" + visible(regex.required_literal) + " alt=" + listText(regex.alternatives) +
                     " set=" + listText(regex.complete_literals) + " searcher=";
  if (regex.searcher) {
    text += std::to_string(static_cast<int>(regex.searcher->kind)) + (regex.searcher->needs_verification ? "v" : "");
  } else {
    text += "-";
  }
  // line= and fold= appear only when their needle is non-empty, so most rows end at the searcher.
  if (!regex.line_needle.empty()) text += " line=" + visible(regex.line_needle);
  if (!regex.folded_needle.empty()) text += " fold=" + regex.folded_needle;
  return text;
}

TEST(CompileRegex, LiteralsAndTheirSearcher) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* literals;
  };
  // Rows to read together: "^abc" under i drops its line needle for fold=abc, and "ks" gets
  // fold=ks under i but no fold needle under iu.
  const Case cases[] = {
      {"foo|bar|baz", "", "req= alt=foo,bar,baz set=foo,bar,baz searcher=2"},
      {"x", "", "req=x alt=x set=x searcher=1"},
      {"x+", "", "req=x alt=x set=- searcher=1v"},
      {"a\\nb|c", "", "req= alt=a\\nb,c set=- searcher=4v"},
      {"ab|c", "", "req= alt=ab,c set=ab,c searcher=4"},
      {"foo\\d+bar", "", "req=foo alt=- set=- searcher=1v"},
      {"(?:ab|cd)+ef", "", "req=ef alt=ef set=- searcher=1v"},
      {"a*", "", "req= alt=- set=- searcher=-"},
      {"^abc", "", "req=abc alt=- set=- searcher=1v line=\\nabc"},
      {"^abc", "i", "req= alt=- set=- searcher=- fold=abc"},
      {"^a+b", "", "req=ab alt=ab set=- searcher=1v line=\\na"},
      {"Hello", "iu", "req= alt=- set=- searcher=- fold=hello"},
      {"ks", "iu", "req= alt=- set=- searcher=-"},
      {"ks", "i", "req= alt=- set=- searcher=- fold=ks"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CompiledRegex> regex = compiled(c.pattern, c.flags);
    ASSERT_NE(regex, nullptr);
    EXPECT_EQ(literalsText(*regex), c.literals) << c.pattern << " /" << c.flags;
  }
}

TEST(CompileRegex, FindersCarryPlansAndCase) {
  testing::ScopedPlanSwitch plan;
  // With the switch unset, case-sensitive finders carry a plan and the caseless one does not.
  plan.unset();
  std::unique_ptr<CompiledRegex> plain = compiled("foo\\d+");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->required_finder.present);
  EXPECT_EQ(plain->required_finder.needle, "foo");
  EXPECT_TRUE(plain->required_finder.plan);
  EXPECT_FALSE(plain->required_finder.caseless);
  EXPECT_FALSE(plain->line_finder.present);

  std::unique_ptr<CompiledRegex> caseless = compiled("Hello\\d", "iu");
  ASSERT_NE(caseless, nullptr);
  EXPECT_TRUE(caseless->required_finder.present);
  EXPECT_EQ(caseless->required_finder.needle, "hello");
  EXPECT_TRUE(caseless->required_finder.caseless);
  EXPECT_FALSE(caseless->required_finder.plan);

  std::unique_ptr<CompiledRegex> anchored = compiled("^ab");
  ASSERT_NE(anchored, nullptr);
  EXPECT_TRUE(anchored->line_finder.present);
  // The line needle starts with the newline that must come before a line-anchored match.
  EXPECT_EQ(anchored->line_finder.needle, "\nab");
  EXPECT_TRUE(anchored->line_finder.plan);

  // Once the switch holds "1", neither finder nor the searcher carries a plan.
  plan.set("1");
  std::unique_ptr<CompiledRegex> unplanned = compiled("^foo\\d+");
  ASSERT_NE(unplanned, nullptr);
  EXPECT_TRUE(unplanned->required_finder.present);
  EXPECT_FALSE(unplanned->required_finder.plan);
  EXPECT_FALSE(unplanned->line_finder.plan);
  ASSERT_TRUE(unplanned->searcher);
  EXPECT_FALSE(unplanned->searcher->plan);
}

TEST(CompileRegex, SwitchBytes) {
  struct Case {
    const char* pattern;
    const char* flags;
    // empty_match matches_any assertion_free vector_ok line_anchored anchored_start
    const char* switches;
  };
  // Reading "^x*" as "100011": it can match empty, does not match anything, has an assertion, is
  // not vector-usable, and is both line anchored and start anchored.
  const Case cases[] = {
      {"", "", "111100"},
      {"x*$", "", "110000"},
      {"^x*", "", "100011"},
      {"\\bfoo", "", "000100"},
      {"\\bx*", "", "100000"},
      {"foo", "", "001100"},
      {"a|b*", "", "111100"},
      {"\\Afoo", "", "000111"},
      {"\\Afoo", "m", "000010"},
      {"foo\\z", "", "000100"},
      {"foo\\z", "m", "000000"},
      {"foo$", "", "000100"},
      {"foo$", "m", "000000"},
      {"foo", "w", "000100"},
      {"^a|^b", "", "000111"},
      {"^a|b", "", "000100"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CompiledRegex> regex = compiled(c.pattern, c.flags);
    ASSERT_NE(regex, nullptr);
    std::string switches;
    // The order of this list fixes the order of digits in the expected strings.
    for (std::uint8_t flag : {regex->empty_match, regex->matches_any, regex->assertion_free, regex->vector_ok,
                              regex->line_anchored, regex->anchored_start}) {
      switches += flag ? '1' : '0';
    }
    EXPECT_EQ(switches, c.switches) << c.pattern << " /" << c.flags;
  }
}

TEST(CompileRegex, LineSwitchesFollowTheFlags) {
  for (const char* pattern : {"foo", "^a.c$", "\\bx\\b"}) {
    std::unique_ptr<CompiledRegex> own = compiled(pattern, "u");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->line_oriented, 0) << pattern;
    EXPECT_EQ(own->line_split, 0) << pattern;
    EXPECT_EQ(own->rare_needle, 0) << pattern;
    // With u alone the regex is not in line mode and has no line split or multi-line flag.
    EXPECT_EQ(own->not_line_mode, 1) << pattern;
    EXPECT_EQ(own->multi_line, 0) << pattern;
    EXPECT_EQ(own->unicode, 1) << pattern;

    std::unique_ptr<CompiledRegex> whole = compiled(pattern, "m");
    ASSERT_NE(whole, nullptr);
    // Under m the line_split and multi_line flags are set while line_oriented stays 0.
    EXPECT_EQ(whole->line_split, 1) << pattern;
    EXPECT_EQ(whole->multi_line, 1) << pattern;
    EXPECT_EQ(whole->line_oriented, 0) << pattern;
  }
}

TEST(CompileRegex, FirstBytes) {
  struct Case {
    const char* pattern;
    const char* bytes;
  };
  const Case cases[] = {
      {"foo|bar", "bf"},
      {"\\bx|^y", "xy"},
      {"a?b", "ab"},
      {"^abc", ""},
      {"(?:x|^y)z", "xy"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CompiledRegex> regex = compiled(c.pattern);
    ASSERT_NE(regex, nullptr);
    std::string bytes;
    // Bytes are collected in ascending order, so "foo|bar" yields "bf"; "^abc" yields no byte at
    // all.
    for (unsigned b = 0; b < 256; ++b) {
      if (hasByte(regex->first_bytes.set, static_cast<std::uint8_t>(b))) bytes += static_cast<char>(b);
    }
    EXPECT_EQ(bytes, c.bytes) << c.pattern;
    // first_byte_set must mirror first_bytes.set exactly.
    EXPECT_EQ(regex->first_byte_set, regex->first_bytes.set) << c.pattern;
  }
}

TEST(CompileRegex, RefusalsAreTheParsersErrors) {
  // A lookahead, an unclosed group, a lookbehind and a back-reference are each refused with
  // BadPattern.
  for (const char* pattern : {"(?=x)", "a(", "(?<=a)b", "\\1"}) {
    Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern, RegexFlags{});
    ASSERT_FALSE(regex) << pattern;
    EXPECT_EQ(regex.error(), Error::BadPattern) << pattern;
  }
}

// n distinct literals, each its number.
std::string literalAlternation(unsigned n) {
  std::string text;
  // For n = 3 the text is "k0|k1|k2"; n = 0 gives an empty text.
  for (unsigned i = 0; i < n; ++i) text += (i ? "|k" : "k") + std::to_string(i);
  return text;
}

TEST(CompileRegex, LiteralListsPastTheSearchersLimitsLeaveItOut) {
  // A complete set too large for a trie would need a program past its cap;
  // the searcher's own tests refuse such lists.
  std::unique_ptr<CompiledRegex> at_cap = compiled(literalAlternation(5000));
  ASSERT_NE(at_cap, nullptr);
  // All 5000 literals stay in the complete set, which leaves no separate alternatives.
  EXPECT_EQ(at_cap->complete_literals.size(), 5000u);
  EXPECT_TRUE(at_cap->alternatives.empty());
  ASSERT_TRUE(at_cap->searcher);
  EXPECT_EQ(at_cap->searcher->kind, LiteralSearcherKind::Trie);
  EXPECT_FALSE(at_cap->searcher->needs_verification);

  // Past the walk's stack: no complete set, no alternatives, no searcher.
  std::unique_ptr<CompiledRegex> past = compiled(literalAlternation(kMaxLiteralWalkStack + 1));
  ASSERT_NE(past, nullptr);
  EXPECT_TRUE(past->complete_literals.empty());
  EXPECT_TRUE(past->alternatives.empty());
  EXPECT_FALSE(past->searcher);
}

}  // namespace
}  // namespace sorvik
