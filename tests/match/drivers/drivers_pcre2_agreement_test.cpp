// The drivers and the span search against PCRE2 (UTF, UCP, invalid UTF
// allowed, $ only at the very end) on random patterns of the syntax both
// read, over multi-line buffers: testPatternLines line by line, isMatch on
// the whole buffer, findNextMatch as a walk of successive matches, and -w
// against the pattern wrapped in word-edge look-arounds. Left out is what
// the two define apart: negated classes (PCRE2's hold '\n' where ours keep
// to a line), Unicode \w, \d and word looks beside non-ASCII text, and
// empty matches beside invalid UTF-8, where PCRE2 tries no match; and for
// spans, repeated groups (below).
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "match/driver_test_support.h"
#include "match/drivers/word_boundary.h"
#include "regex/pattern_sampling.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

class Pcre2Pattern {
 public:
  Pcre2Pattern(const std::string& pattern, bool caseless) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY |
                                  (caseless ? PCRE2_CASELESS : 0);
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset,
                          nullptr);
    if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pcre2Pattern() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Pcre2Pattern(const Pcre2Pattern&) = delete;
  Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

  bool compiled() const { return code_ != nullptr && data_ != nullptr; }

  // The leftmost match at or after `from`; an error of PCRE2 sets `gave_up`.
  MatchRange find(std::string_view subject, std::uint64_t from, bool& gave_up) {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data_,
                               nullptr);
    if (rc < 0) {
      gave_up = gave_up || rc != PCRE2_ERROR_NOMATCH;
      return {};
    }
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data_);
    return {vector[0], vector[1], 1};
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

std::string spanText(const MatchRange& range) {
  return range.found ? "[" + std::to_string(range.start) + "," + std::to_string(range.end) + ")" : "none";
}

// The lines of the buffer as the drivers count them: none in an empty
// buffer, none after a final '\n'.
std::vector<std::string_view> linesOf(std::string_view buffer) {
  std::vector<std::string_view> lines;
  std::size_t g = 0;
  while (g < buffer.size()) {
    const std::size_t n = std::min(buffer.find('\n', g), buffer.size());
    lines.push_back(buffer.substr(g, n - g));
    g = n + 1;
  }
  return lines;
}

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<DecodedScalar> scalar = decodeScalarAt(textBytes(text), i);
    if (!scalar) return false;
    i += scalar->length;
  }
  return true;
}

// A repeated group may match the empty string in one iteration; PCRE2 then
// ends the loop where the NFA tries the group's next alternative, so the
// two prefer different spans.
bool repeatsGroup(std::string_view pattern) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == ')' && (pattern[i + 1] == '*' || pattern[i + 1] == '+' || pattern[i + 1] == '{')) return true;
  return false;
}

struct Family {
  const char* name;
  const char* options;  // driverPattern's letters
  std::vector<std::string> atoms;
  std::vector<std::string> pieces;  // what buffers are made of, '\n' besides
  bool fixed = false;
};

// ASCII punctuation escaped for PCRE2; other bytes as they are.
std::string escapedForPcre2(std::string_view text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

class Sampler {
 public:
  explicit Sampler(std::uint32_t seed) : random_(seed) {}
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

  std::string buffer(const std::vector<std::string>& pieces, const std::string& pattern_text) {
    std::string out;
    for (unsigned n = pick(40); n > 0; --n) {
      const unsigned kind = pick(10);
      out += kind == 0 ? "\n" : kind == 1 && !pattern_text.empty() ? pattern_text : pieces[pick(pieces.size())];
    }
    return out;
  }

  std::string fixedText(const std::vector<std::string>& pieces) {
    std::string out;
    for (unsigned n = 1 + pick(4); n > 0; --n) out += pieces[pick(pieces.size())];
    return out;
  }

 private:
  std::mt19937 random_;
};

const std::vector<std::string> kAsciiPieces = {"a", "b", "c", "x", "_", "0", "9", " ", "-", "Z", "ab", "."};
const std::vector<std::string> kWidePieces = {"a", "b", "c", "x", " ", "ab", "\xc3\xa9", "\xc3\xaa", "\xcf\x89",
                                              "\xf0\x9f\x98\x80", "\xe4\xb8\xad", "\x80", "\xc3", "\xff",
                                              "\xed\xa0\x80", "\xe4\xb8"};
const std::vector<std::string> kCasePieces = {"k", "K", "\xe2\x84\xaa", "s", "S", "\xc5\xbf", "a", "A", " ", "x"};
const std::vector<std::string> kMetaPieces = {".", "*", "+", "?", "(", ")", "[", "]", "{", "}", "|",
                                              "^", "$", "\\", "-", "a", "b", "A", " "};

std::vector<Family> families() {
  return {
      {"ASCII with word classes and looks", "u",
       {"a", "b", "c", "ab", "[a-c]", ".", "\\w", "\\d", "x", "^", "$", "\\b", "\\B", "_", "0"},
       kAsciiPieces},
      {"code points", "u",
       {"a", "b", "c", "ab", "[a-c]", ".", "x", "^", "$", "\xc3\xa9", "[\xc3\xa9-\xc3\xaa]", "\\x{1F600}",
        "\xcf\x89", "[a\xc3\xa9]", "[\\x{4e00}-\\x{9fff}]"},
       kWidePieces},
      {"ignore case", "iu",
       {"k", "K", "\xe2\x84\xaa", "s", "S", "\xc5\xbf", "a", "[k-s]", "x", "ks", ".", "[A-C]"}, kCasePieces},
      // Without the unicode switch only ASCII letters fold, so ASCII text.
      {"ignore case, ASCII only", "i", {"k", "K", "s", "S", "a", "[k-s]", "x", "ks", ".", "[A-C]"},
       {"k", "K", "s", "S", "a", "A", " ", "x", "-"}},
      {"fixed strings", "Fu", {}, kMetaPieces, true},
      {"fixed strings, ignore case", "Fiu", {}, kMetaPieces, true},
  };
}

TEST(DriversPcre2Agreement, LinesWholeBufferAndSpans) {
  const std::uint32_t pattern_count = static_cast<std::uint32_t>(testing::caseCount(30, 300));
  constexpr int kBuffers = 12;
  int compared = 0;
  std::uint32_t seed = 11;
  for (const Family& family : families()) {
    const bool caseless = std::string_view(family.options).find('i') != std::string_view::npos;
    for (std::uint32_t i = 0; i < pattern_count; ++i) {
      Sampler sample(++seed * 7919);
      const std::string text =
          family.fixed ? sample.fixedText(family.pieces) : PatternMaker(seed, family.atoms).make(3);
      auto ours = driverPattern(text, family.options);
      Pcre2Pattern theirs(family.fixed ? escapedForPcre2(text) : text, caseless);
      ASSERT_TRUE(ours && theirs.compiled()) << text;
      const bool empty_match = ours->pattern.regex != nullptr && ours->pattern.regex->empty_match;
      for (int b = 0; b < kBuffers; ++b) {
        const std::string buffer = sample.buffer(family.pieces, family.fixed ? text : std::string());
        const bool valid = validUtf8(buffer);
        if (empty_match && !valid) continue;
        const std::string where = std::string(family.name) + ": /" + text + "/ on \"" + buffer + "\"";
        bool gave_up = false;
        bool any_line = false;
        for (std::string_view line : linesOf(buffer)) any_line = any_line || theirs.find(line, 0, gave_up).found;
        const bool whole = theirs.find(buffer, 0, gave_up).found;
        if (gave_up) continue;
        ++compared;
        EXPECT_EQ(ours->lines(buffer), any_line) << where;
        EXPECT_EQ(ours->whole(buffer), whole) << where;
        if (!valid || repeatsGroup(text)) continue;
        // Successive matches; after an empty match one character on (PCRE2
        // starts no match inside a character).
        for (std::uint64_t d = 0; d <= buffer.size();) {
          const MatchRange expected = theirs.find(buffer, d, gave_up);
          const MatchRange found = ours->next(buffer, d);
          ASSERT_EQ(spanText(found), spanText(expected)) << where << " from " << d;
          if (!found.found) break;
          const std::optional<DecodedScalar> scalar = decodeScalarAt(textBytes(buffer), found.start);
          d = found.end > found.start ? found.end : found.start + (scalar ? scalar->length : 1);
        }
      }
    }
  }
  EXPECT_GT(compared, static_cast<int>(pattern_count * 33));
}

TEST(DriversPcre2Agreement, WordBoundedPatterns) {
  const std::vector<std::string> atoms = {"a", "b", "c", "ab", "[a-c]", ".", "\\w", "\\d", "x", "-", "_", " ", "0"};
  const std::uint32_t pattern_count = static_cast<std::uint32_t>(testing::caseCount(40, 400));
  int matched = 0;
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= pattern_count; ++seed) {
    Sampler sample(seed * 104729);
    const std::string text = PatternMaker(seed, atoms).make(3);
    auto ours = driverPattern(text, "wu");
    Pcre2Pattern theirs("(?<!\\w)(?:" + text + ")(?!\\w)", false);
    ASSERT_TRUE(ours && theirs.compiled()) << text;
    for (int b = 0; b < 12; ++b) {
      const std::string buffer = sample.buffer(kAsciiPieces, std::string());
      bool gave_up = false;
      bool any_line = false;
      for (std::string_view line : linesOf(buffer)) any_line = any_line || theirs.find(line, 0, gave_up).found;
      if (gave_up) continue;
      ++compared;
      matched += any_line;
      EXPECT_EQ(ours->test(buffer), any_line) << "/" << text << "/ -w on \"" << buffer << "\"";
    }
  }
  EXPECT_GT(compared, static_cast<int>(pattern_count * 10));
  EXPECT_GT(matched, compared / 10);
}

}  // namespace
}  // namespace sorvik
