// Per-line is-match of the NFA runs against PCRE2 (UTF, UCP, invalid UTF
// allowed) on random patterns of the syntax both read. Left out is what
// the two define apart: Unicode \w, \d, \s and word looks beside non-ASCII
// text (PCRE2 carries an older Unicode and another \w), \v, and the buffer
// anchors read as line anchors. PCRE2 also tries no match at a position
// that starts or ends invalid UTF-8, so an empty match at a line's edge
// beside invalid UTF-8 is its own: patterns that match the empty string
// meet only lines whose edges are valid.
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "match/nfa_test_support.h"
#include "regex/pattern_sampling.h"

namespace sorvik {
namespace {

class Pcre2Pattern {
 public:
  explicit Pcre2Pattern(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pcre2Pattern() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Pcre2Pattern(const Pcre2Pattern&) = delete;
  Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

  bool compiled() const { return code_ != nullptr && data_ != nullptr; }

  // '1' or '0', or 'E' when PCRE2 gives up.
  char matches(const std::string& line) {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data_, nullptr);
    return rc >= 0 ? '1' : rc == PCRE2_ERROR_NOMATCH ? '0' : 'E';
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : random_(seed) {}

  // ASCII only, or with UTF-8 characters and invalid sequences mixed in.
  std::string make(bool ascii_only) {
    static const char* const kAscii[] = {"a", "b", "c", "x", "_", "0", "9", " ", "-", "Z", "ab"};
    static const char* const kWide[] = {"\xc3\xa9", "\xc3\xaa", "\xcf\x89", "\xf0\x9f\x98\x80", "\xe4\xb8\xad",
                                        "\xe2\x82\xac"};
    static const char* const kInvalid[] = {"\x80", "\xc3", "\xff", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
                                           "\xe4\xb8"};
    std::string line;
    for (unsigned n = pick(24); n > 0; --n) {
      const unsigned kind = ascii_only ? 0 : pick(6);
      line += kind < 3 ? kAscii[pick(11)] : kind < 5 ? kWide[pick(6)] : kInvalid[pick(7)];
    }
    return line;
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
  std::mt19937 random_;
};

bool validEdges(const std::string& line) {
  return line.empty() || (decodeScalarAt(bytesOf(line), 0) && decodeScalarBefore(bytesOf(line), line.size()));
}

struct Family {
  const char* name;
  bool ascii_lines;
  std::vector<std::string> atoms;  // empty: the maker's own, word classes and looks among them
};

TEST(NfaPcre2Agreement, PerLineIsMatch) {
  const Family families[] = {
      {"looks and word classes on ASCII lines", true, {}},
      {"code points on any lines", false,
       {"a", "b", "c", "ab", "[a-c]", ".", "[^a]", "x", "^", "$", "\xc3\xa9", "[\xc3\xa9-\xc3\xaa]", "\\x{1F600}",
        "[a\xc3\xa9]", "\xcf\x89", "[^\xc3\xa9]", "\\x{e9}", "[\\x{4e00}-\\x{9fff}]", "\\x{20AC}"}},
  };
  constexpr int kPatterns = 500;
  constexpr int kLines = 24;
  // How often each run (unanchored, skip, line-anchored, anchored start)
  // was compared.
  int taken[4] = {};
  std::uint32_t seed = 1;
  for (const Family& family : families) {
    LineMaker lines(seed * 7919);
    for (int i = 0; i < kPatterns; ++i) {
      ++seed;
      PatternMaker maker = family.atoms.empty() ? PatternMaker(seed, true) : PatternMaker(seed, family.atoms);
      std::string pattern = maker.make(3);
      const bool anchored = i % 3 == 0;
      if (anchored) pattern = "^(?:" + pattern + ")";
      std::unique_ptr<NfaPattern> ours = nfaPattern(pattern, "u");
      Pcre2Pattern theirs(pattern);
      ASSERT_TRUE(ours && theirs.compiled()) << pattern;
      for (int l = 0; l < kLines; ++l) {
        const std::string line = lines.make(family.ascii_lines);
        if (ours->regex.empty_match && !validEdges(line)) continue;
        const char expected = theirs.matches(line);
        if (expected == 'E') continue;
        const std::string runs = everyRun(*ours, line, anchored);
        for (int r = 0; r < 4; ++r) {
          if (runs[r] == '-') continue;
          ++taken[r];
          EXPECT_EQ(runs[r], expected) << family.name << ": /" << pattern << "/ on \"" << line << "\", run " << r;
        }
        EXPECT_EQ(ours->run(line) ? '1' : '0', expected) << pattern << " on " << line;
      }
    }
  }
  for (int count : taken) EXPECT_GT(count, 1000);
}

}  // namespace
}  // namespace sorvik
