// The byte DFA of Unicode patterns with classes against the NFA and PCRE2
// (UTF, UCP, invalid UTF-8 allowed), line by line, on random valid and
// invalid UTF-8.
#include "regex/dfa/code_point_dfa.h"

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "match/nfa_test_support.h"
#include "regex/byte_dfa_walk.h"
#include "regex/code_point_patterns.h"
#include "regex/node_test_support.h"
#include "regex/pattern_sampling.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

class Pcre2Line {
 public:
  explicit Pcre2Line(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pcre2Line() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Pcre2Line(const Pcre2Line&) = delete;
  Pcre2Line& operator=(const Pcre2Line&) = delete;

  bool compiled() const { return code_ != nullptr; }
  bool matches(std::string_view line) const {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data_, nullptr);
    EXPECT_TRUE(rc >= 0 || rc == PCRE2_ERROR_NOMATCH) << "pcre2_match " << rc;
    return rc >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

// Lines of characters from many scripts, with broken encodings mixed in
// when asked: lone continuation bytes, truncated characters, overlong
// forms, surrogates, bytes above the last code point. A broken piece at
// the end leaves the line inside a character.
class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : random_(seed) {}

  std::string line(bool broken) {
    static constexpr std::string_view kValid[] = {
        "a", "b", "x", "z", "Q", "M", "0", "7", "_", " ", "-", "\xc3\xa9", "\xc3\xa8", "\xc3\x89",
        "\xce\xb1", "\xce\xb2", "\xcf\x89", "\xce\xa9", "\xce\xa3", "\xce\xac", "\xcf\x90", "\xe4\xb8\xad",
        "\xe6\x97\xa5", "\xd9\xa3", "\xd0\x96", "\xd0\xb6", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
        "\xef\xbf\xbf", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xf0\x90\x80\x80", "\xe1\xbc\x80"};
    static constexpr std::string_view kBroken[] = {
        "\x80", "\xbf", "\xc3", "\xce", "\xe4\xb8", "\xf0\x9f\x98", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80",
        "\xf0\x80\x80\x80", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf5", "\xff", "\xce\x41"};
    std::string text;
    for (std::size_t n = pick(12); n > 0; --n) {
      text += broken && pick(4) == 0 ? kBroken[pick(std::size(kBroken))] : kValid[pick(std::size(kValid))];
    }
    return text;
  }

  std::string randomBytes() {
    std::string text(pick(16), '\0');
    for (char& c : text) c = static_cast<char>(pick(256));
    return text;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::mt19937 random_;
};

ByteDfa builtDfa(std::string_view pattern, bool anchored) {
  ParsedPatterns patterns;
  Result<DfaBuildResult> result = buildDfa(patterns.parse(pattern, "u"), anchored);
  EXPECT_TRUE(result.ok()) << pattern;
  if (!result.ok()) return {};
  EXPECT_TRUE(result->built) << pattern << ": " << errorName(result->left_out);
  return std::move(result->dfa);
}

struct Agreement {
  std::string_view pattern;
  bool anchored;
  std::string_view pcre2_spelling = {};  // when PCRE2 spells it otherwise
  // Matches the empty text at the start ('s') or the end ('e') of a line:
  // a line that begins or ends in broken UTF-8 matches so here, while
  // PCRE2 tries no match at the edge of a broken sequence.
  char empty_at = 0;
};

// The length of the valid UTF-8 character at the start of `text`, 0 if none.
std::size_t validCharLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0u; };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool endsInBrokenUtf8(std::string_view line) {
  bool broken = false;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t length = validCharLength(line.substr(i));
    broken = length == 0;
    i += broken ? 1 : length;
  }
  return broken;
}

// PCRE2's \w with UCP is letters, numbers and '_'; this engine's is the
// Unicode word class.
#define UNICODE_WORD "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}"

// The patterns' anchored flags are the caller's promise: every match
// begins at the start of the line.
const Agreement kPatterns[] = {
    {"\\p{Greek}+", false},          {"[^a]x", false},       {"\\w+\\d", false, "[" UNICODE_WORD "]+\\d"},
    {"[\xce\xb1-\xcf\x89]{2,5}", false}, {"^\\p{Lu}\\p{Ll}+$", true}, {"^\\p{Lu}\\p{Ll}+$", false},
    {"\\p{Han}|\\d", false},         {".", false},           {"^.$", true},
    {"\xc3\xa9|\xc3\xa8", false},    {"x.*\xcf\x89$", false}, {"^[^a-z]*$", true},
    {"\\P{L}\\p{Greek}", false},     {"(?:ab|\\p{Cyrillic})+z?$", false}, {"$", false, {}, 'e'},
    {"", false},                     {"^", true, {}, 's'},            {"^\\p{Greek}+", true},
    {"[^\\x00-\\x7f]{3}", false},    {"\\D\\W\\S", false, "\\D[^" UNICODE_WORD "]\\S"},   {"\\p{L}*?\\d??$", false, {}, 'e'},
};

TEST(CodePointDfa, AnswersAsTheNfaAndPcre2OnValidAndBrokenUtf8) {
  LineMaker maker(2024);
  for (const Agreement& a : kPatterns) {
    const ByteDfa dfa = builtDfa(a.pattern, a.anchored);
    if (dfa.state_count == 0) continue;
    std::unique_ptr<NfaPattern> nfa = nfaPattern(a.pattern, "u");
    ASSERT_TRUE(nfa) << a.pattern;
    Pcre2Line pcre2(a.pcre2_spelling.empty() ? a.pattern : a.pcre2_spelling);
    ASSERT_TRUE(pcre2.compiled()) << a.pattern;
    for (int i = 0; i < 1500; ++i) {
      const std::string line = i % 10 == 9 ? maker.randomBytes() : maker.line(i % 2 == 1);
      const bool broken_edge = a.empty_at == 'e' ? endsInBrokenUtf8(line)
                               : a.empty_at == 's' ? !line.empty() && validCharLength(line) == 0
                                                   : false;
      const bool expected = pcre2.matches(line) || broken_edge;
      ASSERT_EQ(byteDfaMatches(dfa, line), nfa->run(line)) << a.pattern << " on line " << ::testing::PrintToString(line);
      ASSERT_EQ(byteDfaMatches(dfa, line), expected) << a.pattern << " on line " << ::testing::PrintToString(line);
    }
  }
}

TEST(CodePointDfa, RandomPatternsAnswerAsTheNfa) {
  PatternMaker patterns(29, std::vector<std::string>{"a", "x", "\xc3\xa9", "\xcf\x89", "[\xce\xb1-\xcf\x89]",
                                                     "\\p{Greek}", "\\p{Lu}", "\\w", "\\d", "[^a]", ".", "^", "$",
                                                     "\\p{Han}", "[^\\x00-\\x7f]", "\\S"});
  LineMaker maker(30);
  int built = 0;
  const int patterns_made = static_cast<int>(testing::caseCount(40, 150));
  for (int p = 0; p < patterns_made; ++p) {
    const std::string pattern = patterns.make(3);
    ParsedPatterns parsed;
    const RegexNode& root = parsed.parse(pattern, "u");
    if (!treeHasCodePointClass(root)) continue;
    Result<DfaBuildResult> result = buildDfa(root, false);
    ASSERT_TRUE(result.ok()) << pattern;
    if (!result->built) continue;
    ++built;
    std::unique_ptr<NfaPattern> nfa = nfaPattern(pattern, "u");
    ASSERT_TRUE(nfa) << pattern;
    for (int i = 0; i < 200; ++i) {
      const std::string line = i % 8 == 7 ? maker.randomBytes() : maker.line(i % 2 == 1);
      ASSERT_EQ(byteDfaMatches(result->dfa, line), nfa->run(line))
          << pattern << " on line " << ::testing::PrintToString(line);
    }
  }
  EXPECT_GT(built, patterns_made / 3);
}

TEST(CodePointDfa, DollarHoldsOnlyAtTheEnd) {
  const ByteDfa dfa = builtDfa("\\p{Greek}$", false);
  EXPECT_TRUE(byteDfaMatches(dfa, "x\xce\xb1"));
  EXPECT_FALSE(byteDfaMatches(dfa, "\xce\xb1x"));
  EXPECT_FALSE(byteDfaMatches(dfa, "\xce\xb1\xce"));  // the line ends inside a character
  // `$` alone restarts into the empty set yet matches at the end: that set
  // is no dead state a scan may stop in.
  const ByteDfa end_only = builtDfa("$", false);
  EXPECT_EQ(end_only.dead_state, kNoDfaState);
  EXPECT_TRUE(byteDfaMatches(end_only, "\xcf\x90"));
}

TEST(CodePointDfa, AnchoredPatternsMeetOneDeadState) {
  const ByteDfa dfa = builtDfa("^\\p{Greek}+", true);
  ASSERT_NE(dfa.dead_state, kNoDfaState);
  for (std::string_view invalid : {"\x80", "\xff", "\xc0", "\xf5", "a"}) {
    EXPECT_EQ(dfa.nextOf(dfa.start_state, static_cast<std::uint8_t>(invalid[0])), dfa.dead_state) << invalid;
  }
  // A broken continuation inside a character: dead as well.
  const std::uint32_t inside = dfa.nextOf(dfa.start_state, 0xCE);
  EXPECT_EQ(dfa.nextOf(inside, 0x41), dfa.dead_state);
  EXPECT_EQ(dfa.nextOf(inside, 0xCE), dfa.dead_state);
}

TEST(CodePointDfa, EmptyPatternMatchesAtOnce) {
  const ByteDfa dfa = builtDfa("", false);
  EXPECT_EQ(dfa.empty_match, 1);
  EXPECT_EQ(dfa.accepting[dfa.start_state], 1);
}

TEST(CodePointDfa, ItemsThatNeverMatterLeaveOneByteClass) {
  const ByteDfa dfa = builtDfa("\\p{Greek}*", false);
  EXPECT_EQ(dfa.classes.count, 1);
}

TEST(CodePointDfa, LeavesTheDfaOutAtItsLimits) {
  const std::string classes512 = distinctClassAlternatives(512), classes513 = distinctClassAlternatives(513);
  struct Case {
    std::string_view pattern;
    Error left_out;  // None: built
  };
  const Case cases[] = {
      {"\\b\\p{Greek}", Error::WordContext},
      {classes512, Error::None},
      {classes513, Error::Oversized},
      // Which of the Greek letters came last forty letters ago: past 4096 states.
      {"\\p{Greek}[\xce\xb1-\xce\xbf]\\p{Greek}{40}", Error::TooLarge},
      // Few code-point states, but each at hundreds of trie nodes: past the pairs' bound.
      {"\\w{30}", Error::TooLarge},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) {
    Result<DfaBuildResult> result = buildDfa(patterns.parse(c.pattern, "u"), false);
    ASSERT_TRUE(result.ok()) << c.pattern.substr(0, 40);
    EXPECT_EQ(result->built, c.left_out == Error::None) << c.pattern.substr(0, 40);
    EXPECT_EQ(result->left_out, c.left_out) << c.pattern.substr(0, 40);
  }
  for (std::string_view buffer_anchored : {"\\A\\p{Greek}", "\\p{Greek}\\z"}) {
    Result<DfaBuildResult> result = buildDfa(patterns.parse(buffer_anchored, "um"), false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->left_out, Error::BufferAnchor) << buffer_anchored;
  }
  NodeGraph graph;
  Result<DfaBuildResult> high = buildDfa(*graph.cat(graph.bytes("\xe9"), graph.codePoints({{0x100, 0x200}})), false);
  ASSERT_TRUE(high.ok());
  EXPECT_EQ(high->left_out, Error::HighByteClass);
}

// Inputs at the edges: a DFA or none, never a wrong answer.
TEST(CodePointDfa, HardInputsBuildOrStayOut) {
  std::string overlapping;
  for (unsigned i = 0; i < 300; ++i) {
    char part[48];
    std::snprintf(part, sizeof part, "%s[\\x{%x}-\\x{%x}]", i ? "|" : "", 0x100 + 7 * i, 0x900 + 5 * i);
    overlapping += part;
  }
  const std::string patterns[] = {"[\\x{0}-\\x{10ffff}]+", "[\\x{0}-\\x{10ffff}]{3}$", overlapping,
                                  "(?:" + overlapping + ")x"};
  LineMaker maker(7);
  for (const std::string& pattern : patterns) {
    ParsedPatterns parsed;
    Result<DfaBuildResult> result = buildDfa(parsed.parse(pattern, "u"), false);
    ASSERT_TRUE(result.ok());
    if (!result->built) continue;
    std::unique_ptr<NfaPattern> nfa = nfaPattern(pattern, "u");
    ASSERT_TRUE(nfa);
    for (int i = 0; i < 300; ++i) {
      const std::string line = i % 2 ? maker.randomBytes() : maker.line(true);
      ASSERT_EQ(byteDfaMatches(result->dfa, line), nfa->run(line)) << pattern.substr(0, 40);
    }
  }
  // Surrogates only: no encoding reaches the class, so nothing matches.
  NodeGraph graph;
  Result<DfaBuildResult> surrogates = buildDfa(*graph.codePoints({{0xD800, 0xDFFF}}), false);
  ASSERT_TRUE(surrogates.ok());
  ASSERT_TRUE(surrogates->built);
  for (std::string_view line : {"\xed\xa0\x80", "\xed\xbf\xbf", "a", "\xee\x80\x80"}) {
    EXPECT_FALSE(byteDfaMatches(surrogates->dfa, line));
  }
}

}  // namespace
}  // namespace sorvik
