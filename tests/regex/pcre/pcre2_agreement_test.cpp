// The syntax this parser reads is a subset of PCRE2's (with UTF and UCP):
// every generated pattern of the shared syntax that parses here must
// compile there, and the PCRE2 constructs this syntax leaves out must be
// refused here while PCRE2 takes them.
#include <gtest/gtest.h>

// The width must be set before pcre2.h is included, so that the unsuffixed names resolve to the
// 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <string_view>

#include "regex/syntax/parse_regex.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

std::string pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  // The message is written into the local buffer; the function's return code is not checked.
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

// Empty when PCRE2 compiles the pattern, else its message.
std::string pcre2Refusal(std::string_view pattern, const RegexFlags& flags) {
  // UTF and UCP are always on; of the parser's flags only ignore_case, dot_all and extended map to
  // PCRE2 options, and the rest are not passed.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags.ignore_case) options |= PCRE2_CASELESS;
  if (flags.dot_all) options |= PCRE2_DOTALL;
  if (flags.extended) options |= PCRE2_EXTENDED;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error, &offset, nullptr);
  // A refusal message carries PCRE2's error offset so a failing pattern can be located.
  if (code == nullptr) return pcre2Message(error) + " at " + std::to_string(offset);
  // Only success matters, so the compiled code is freed at once.
  pcre2_code_free(code);
  return "";
}

bool parses(std::string_view pattern, const RegexFlags& flags) {
  // Each call parses into its own arena, so the tree is dropped when the call returns.
  RegexArena arena;
  return parseRegex(arena, pattern, flags).ok();
}

// Patterns of the syntax both engines read: no quantified assertions, no
// flag letters or escapes only one of them knows, unique group names.
class SharedSyntax {
 public:
  explicit SharedSyntax(std::uint32_t seed) : random_(seed) {}

  std::string pattern() {
    // Group names restart at n1 for each pattern, so names are unique within one pattern.
    names_ = 0;
    return alternation(0);
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  template <std::size_t N>
  std::string_view oneOf(const std::string_view (&choices)[N]) {
    return choices[pick(N)];
  }

  std::string alternation(int depth) {
    std::string text = sequence(depth);
    while (pick(4) == 0) text += "|" + sequence(depth);
    return text;
  }

  std::string sequence(int depth) {
    std::string text;
    // A sequence has 0 to 4 items, so empty branches such as "a|" are generated too.
    for (std::size_t n = pick(5); n > 0; --n) {
      if (pick(8) == 0) {
        // One item in eight is an assertion; the continue skips the quantifier, since quantified
        // assertions are outside the shared syntax.
        static constexpr std::string_view kAssertions[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "\\Z"};
        text += oneOf(kAssertions);
        continue;
      }
      text += atom(depth);
      if (pick(3) == 0) text += quantifier();
    }
    return text;
  }

  std::string quantifier() {
    static constexpr std::string_view kSimple[] = {"*", "+", "?", "*?", "+?", "??"};
    if (pick(2) == 0) return std::string(oneOf(kSimple));
    // n ranges from 0 to 3; the upper bound, when given, is n plus 0 to 3, so it is never below n,
    // and one brace form in three is lazy.
    const std::size_t n = pick(4);
    std::string text = "{" + std::to_string(n);
    switch (pick(3)) {
      case 0: break;
      case 1: text += ","; break;
      default: text += "," + std::to_string(n + pick(4)); break;
    }
    return text + (pick(3) == 0 ? "}?" : "}");
  }

  std::string atom(int depth) {
    static constexpr std::string_view kLiterals[] = {
        "a", "b", "z", "Q", "0", "7", "_", "-", "]", "}", ",", ":", "\xc3\xa9", "\xe4\xb8\xad",
        "\xf0\x9f\x98\x80", "\xe2\x84\xaa", "&", "~", "!", "=", "<", ">", "'", "\""};
    static constexpr std::string_view kEscapes[] = {
        "\\.", "\\*", "\\+", "\\?", "\\(", "\\)", "\\[", "\\]", "\\{", "\\}", "\\|", "\\\\", "\\^", "\\$",
        "\\-", "\\/", "\\#", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\n", "\\t", "\\r", "\\f", "\\a",
        "\\v", "\\x41", "\\xe9", "\\xFF", "\\x{41}", "\\x{e9}", "\\x{263A}", "\\x{1F600}", "\\0", "\\012",
        "\\177", "\\p{L}", "\\pL", "\\p{Lu}", "\\P{Nd}", "\\p{Greek}", "\\p{Han}", "\\P{Latin}", "."};
    static constexpr std::string_view kClasses[] = {
        "[abc]", "[a-z]", "[^a-z0-9]", "[[:alpha:]]", "[[:^digit:]_]", "[\\d_]", "[\\w\\s]", "[^\\W]",
        "[]a]", "[^]a]", "[a-]", "[-a]", "[!-\\]]", "[\xc3\xa9-\xc3\xbc]", "[\\x{100}-\\x{17F}]", "[\\p{L}\\d]",
        "[\\n\\t\\r]", "[.*+?]", "[\\^x]", "[x^]", "[\\[\\]]", "[\\x00-\\x7F]", "[&a]", "[~b]"};
    static constexpr std::string_view kGroupOpeners[] = {"(", "(?:", "(?i:", "(?s:", "(?x:", "(?is:",
                                                         "(?-s:", "(?-x:", "(?s-x:"};
    // Below depth 6 choices 6 and 7 open groups; from depth 6 on only leaf atoms are drawn, which
    // bounds the nesting.
    switch (depth < 6 ? pick(8) : pick(6)) {
      case 0: case 1: case 2: return std::string(oneOf(kLiterals));
      case 3: case 4: return std::string(oneOf(kEscapes));
      case 5: return std::string(oneOf(kClasses));
      case 6: {
        std::string name = "n" + std::to_string(++names_);
        // Both named-group spellings are produced, one half of the time each.
        std::string opener = pick(2) == 0 ? "(?<" + name + ">" : "(?P<" + name + ">";
        return opener + alternation(depth + 1) + ")";
      }
      default: return std::string(oneOf(kGroupOpeners)) + alternation(depth + 1) + ")";
    }
  }

  std::mt19937 random_;
  int names_ = 0;
};

TEST(Pcre2Agreement, WhatParsesHereCompilesThere) {
  SharedSyntax syntax(20261212);
  std::mt19937 flag_random(7);
  int accepted = 0;
  // caseCount chooses between the smaller and larger pattern counts.
  const std::uint32_t pattern_count = static_cast<std::uint32_t>(testing::caseCount(3000, 20000));
  for (std::uint32_t i = 0; i < pattern_count; ++i) {
    const std::string pattern = syntax.pattern();
    RegexFlags flags;
    // Each of the seven low bits of one draw sets one flag, so the flags vary independently of the
    // pattern stream.
    const std::uint32_t bits = flag_random();
    flags.ignore_case = bits & 1;
    flags.multi_line = (bits >> 1) & 1;
    flags.dot_all = (bits >> 2) & 1;
    flags.unicode = (bits >> 3) & 1;
    flags.word = (bits >> 4) & 1;
    flags.strip_cr = (bits >> 5) & 1;
    flags.extended = (bits >> 6) & 1;
    // Patterns this parser refuses are skipped; only accepted ones are checked against PCRE2.
    if (!parses(pattern, flags)) continue;
    ++accepted;
    EXPECT_EQ(pcre2Refusal(pattern, flags), "") << "pattern " << pattern;
  }
  // Most generated patterns parse (byte mode refuses \p and wide escapes
  // in classes), so the comparison is not vacuous.
  EXPECT_GT(accepted, static_cast<int>(pattern_count / 2));
}

TEST(Pcre2Agreement, RefusedConstructsArePcre2Syntax) {
  // The lambda is invoked at once, so the constant is built with only unicode set.
  const RegexFlags unicode = [] {
    RegexFlags flags;
    flags.unicode = 1;
    return flags;
  }();
  for (std::string_view pattern : {"(?=a)b", "(?!a)b", "a(?<=a)", "a(?<!b)", "(a)\\1", "(?<n>a)\\k<n>",
                                   "(a)\\g1", "(?i)a", "a(?s)b", "(?>a+)b", "\\Qa.b\\E", "\\e", "\\cA",
                                   "(?m:^a)", "(?P=n)", "(a)(?1)", "(?R)?"}) {
    // Each construct must be refused in unicode mode and in byte mode alike.
    EXPECT_FALSE(parses(pattern, unicode)) << pattern;
    EXPECT_FALSE(parses(pattern, RegexFlags{})) << pattern;
    // (?P=n) names a group that does not exist; PCRE2 refuses it for that.
    if (pattern != "(?P=n)") {
      // PCRE2 must compile the construct, which confirms it is real PCRE2 syntax that this parser
      // leaves out.
      EXPECT_EQ(pcre2Refusal(pattern, unicode), "") << pattern;
    }
  }
}

}  // namespace
}  // namespace sorvik
