/*
 * Checks what compilePattern builds from a PatternSpec. A fixed string stays a literal with no
 * regex. A caseless fixed string is escaped and compiled by the own engine. Caseless patterns also
 * carry a folded needle and its case variants. Refused patterns report Unsupported, even when
 * PCRE2 is asked for. deinitCompiledPattern is checked to clear what compilation built, and under
 * AddressSanitizer a leak check must find nothing.
 */
#include "match/compile_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "regex/compiled_teardown.h"
#include "support/scoped_plan_switch.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// The leak check runs only under AddressSanitizer when the leak sanitizer header is present.
#define SORVIK_LEAK_CHECK 1
#endif

namespace sorvik {
namespace {

// Maps option letters to flags; letters other than F, i, u, w and P are ignored. The default is
// unicode.
PatternSpec specOf(std::string_view text, std::string_view options = "u") {
  PatternSpec spec;
  spec.text = text;
  for (char c : options) {
    if (c == 'F') spec.fixed_string = 1;
    if (c == 'i') spec.ignore_case = 1;
    if (c == 'u') spec.unicode = 1;
    if (c == 'w') spec.word = 1;
    if (c == 'P') spec.use_pcre2 = 1;
  }
  return spec;
}

// The switch is unset first so that its outside state cannot change whether plans are made.
TEST(CompilePattern, FixedStringsTakeTheLiteralRoad) {
  testing::ScopedPlanSwitch plan;
  plan.unset();
  int tag = 0;
  PatternSpec spec = specOf("a.b", "FuwP");
  spec.opaque = &tag;
  spec.mark = 7;
  Result<CompiledPattern> pattern = compilePattern(spec);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->compiled, 0);
  EXPECT_EQ(pattern->regex, nullptr);
  EXPECT_EQ(pattern->literal, "a.b");
  // The literal points into spec.text's own bytes, so that text must outlive the pattern.
  EXPECT_EQ(pattern->literal.data(), spec.text.data());
  EXPECT_TRUE(pattern->plan);
  EXPECT_EQ(pattern->opaque, &tag);
  EXPECT_EQ(pattern->mark, 7);
  EXPECT_EQ(pattern->word, 1);
  EXPECT_EQ(pattern->ignore_case, 0);
  EXPECT_TRUE(pattern->folded_needle.empty());
  EXPECT_TRUE(pattern->case_variants.empty());

  // A one-byte literal gets no plan.
  Result<CompiledPattern> one_byte = compilePattern(specOf("a", "F"));
  ASSERT_TRUE(one_byte);
  EXPECT_FALSE(one_byte->plan);

  // With the switch set, even the three-byte literal gets no plan.
  plan.set("yes");
  Result<CompiledPattern> unplanned = compilePattern(specOf("a.b", "F"));
  ASSERT_TRUE(unplanned);
  EXPECT_EQ(unplanned->compiled, 0);
  EXPECT_FALSE(unplanned->plan);
}

// Even with P, a caseless fixed string is compiled by the own engine from its escaped text, and
// text() returns the escaped form.
TEST(CompilePattern, FixedCaselessStringsAreEscapedForTheOwnEngine) {
  Result<CompiledPattern> pattern = compilePattern(specOf("a.b", "FiuP"));
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->compiled, 1);
  EXPECT_EQ(pattern->is_pcre2, 0);
  ASSERT_NE(pattern->regex, nullptr);
  EXPECT_EQ(pattern->escaped_text, "a\\.b");
  EXPECT_EQ(pattern->text(), "a\\.b");
  EXPECT_EQ(pattern->ignore_case, 1);
  EXPECT_FALSE(pattern->plan);
  // The dot is a literal dot: the case-sensitive reading's literal is a.b.
  EXPECT_EQ(pattern->case_variants.size(), 4u);
  EXPECT_EQ(pattern->case_variants[3], "A.B");

  Result<CompiledPattern> metas = compilePattern(specOf("(a|b)*", "Fi"));
  ASSERT_TRUE(metas);
  // As a fixed string, the whole text, metacharacters included, is the folded needle.
  EXPECT_EQ(metas->folded_needle, "(a|b)*");
}

// The variants cover the needle's first four bytes, one per case of each letter. For HelloWorld
// that is four letters and 2^4 = 16 variants. For Task\d+Manager the needle is "manager", and
// x1=2y has a single letter, giving 2 variants. ks, a+ and case-sensitive foo give no needle. ab
// gives a needle but no variants.
TEST(CompilePattern, CaselessNeedles) {
  struct Case {
    const char* pattern;
    const char* options;
    const char* folded;
    std::size_t variants;
    const char* first_variant;
  };
  const Case cases[] = {
      {"HelloWorld", "iu", "helloworld", 16, "hell"},
      {"Task\\d+Manager", "iu", "manager", 16, "mana"},
      {"ks", "iu", "", 0, ""},
      {"ab", "iu", "ab", 0, ""},
      {"x1=2y", "iu", "x1=2y", 2, "x1=2"},
      {"a+", "iu", "", 0, ""},
      {"foo", "u", "", 0, ""},
  };
  for (const Case& c : cases) {
    Result<CompiledPattern> pattern = compilePattern(specOf(c.pattern, c.options));
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->folded_needle, c.folded) << c.pattern;
    ASSERT_EQ(pattern->case_variants.size(), c.variants) << c.pattern;
    if (c.variants) { EXPECT_EQ(pattern->case_variants[0], c.first_variant) << c.pattern; }
  }
}

// Lookahead, an unbalanced group and a backreference are all refused as Unsupported, and with P
// the same error comes back.
TEST(CompilePattern, RefusalsAreUnsupported) {
  for (const char* text : {"(?=x)", "a(", "\\1"}) {
    Result<CompiledPattern> pattern = compilePattern(specOf(text));
    ASSERT_FALSE(pattern) << text;
    EXPECT_EQ(pattern.error(), Error::Unsupported) << text;
  }
  Result<CompiledPattern> pcre2 = compilePattern(specOf("a(", "uP"));
  ASSERT_FALSE(pcre2);
  EXPECT_EQ(pcre2.error(), Error::Unsupported);
}

// Four MiB of metacharacters stay an uncompiled literal. The caseless form may compile or be
// refused, but only as Unsupported.
TEST(CompilePattern, HugeTextsOfMetacharactersStayBounded) {
  std::string text(4 << 20, '.');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = "()[]{}|*+?.^$\\"[i % 14];
  Result<CompiledPattern> literal = compilePattern(specOf(text, "F"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->compiled, 0);
  Result<CompiledPattern> caseless = compilePattern(specOf(text, "Fi"));
  EXPECT_TRUE(caseless || caseless.error() == Error::Unsupported) << errorName(caseless.error());
}

// A 5000-way alternation is among the specs. The refused lookahead is skipped, since there is
// nothing to tear down.
TEST(CompilePattern, TeardownLeavesNothingBehind) {
  std::string alternation;
  for (int i = 0; i < 5000; ++i) alternation += (i ? "|w" : "w") + std::to_string(i);
  const PatternSpec specs[] = {
      specOf("needle", "F"),       specOf("a.b", "Fi"),  specOf("Hello\\w+World", "iu"),
      specOf(alternation, "u"),    specOf("x|yz", "u"),  specOf("(?=x)", "u"),
  };
  for (const PatternSpec& spec : specs) {
    Result<CompiledPattern> pattern = compilePattern(spec);
    if (!pattern) continue;
    deinitCompiledPattern(*pattern);
    EXPECT_EQ(pattern->regex, nullptr);
    EXPECT_TRUE(pattern->folded_needle.empty());
    EXPECT_TRUE(pattern->case_variants.empty());
  }
#ifdef SORVIK_LEAK_CHECK
  // A nonzero result means allocations from the patterns above were still reachable.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace sorvik
