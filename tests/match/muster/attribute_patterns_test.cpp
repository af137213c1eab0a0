// Attribution of a text to the patterns of a set: the ids of exactly the
// patterns that match, in order, whatever accelerators the set has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/muster/attribute_patterns.h"
#include "match/muster/muster.h"
#include "match/muster/muster_scratch.h"
#include "support/pattern_specs.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

// Views the characters of text as unsigned bytes without copying, so the result is only usable
// while the characters that text refers to still exist.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A set as the tests describe it: pattern texts plus the two options passed to testing::specsOf;
// both flags default to false, so a case written {{"foo"}} builds a case-sensitive regex set.
struct Set {
  std::vector<std::string> texts;
  bool fixed = false;
  bool ignore_case = false;
};

// Builds the Muster and its scratch once per set and runs every query through that same scratch,
// so consecutive queries in one test share it.
class PatternSet {
 public:
  explicit PatternSet(const Set& set) : texts_(set.texts) {
    const std::vector<PatternSpec> specs = testing::specsOf(texts_, {set.fixed, set.ignore_case});
    Result<Muster> muster = buildMuster(specs);
    EXPECT_TRUE(muster) << errorName(muster.error());
    muster_ = std::move(*muster);
    // The scratch is made from the finished Muster, so this step has to follow the build.
    Result<MusterScratch> scratch = makeMusterScratch(muster_);
    EXPECT_TRUE(scratch);
    scratch_ = std::move(*scratch);
  }

  // ids starts empty, so the result holds only this call's pattern ids; the call itself must
  // report Error::None.
  std::vector<std::uint32_t> attribute(std::string_view text) {
    std::vector<std::uint32_t> ids;
    EXPECT_EQ(attributePatterns(muster_, bytesOf(text), scratch_, ids), Error::None);
    return ids;
  }
  bool admits(std::string_view text) { return musterAdmits(muster_, bytesOf(text), scratch_); }
  bool onePass() const { return musterAttributesInOnePass(muster_); }
  // Runs the one-pass line attribution with at most `limit` occurrences; whenever it stops short
  // of Done, no line hits may be left behind, so giving up never yields partial rows. The tier
  // hits are a working buffer that is thrown away.
  OnePassOutcome attributeLinesWithin(std::string_view piece, std::size_t limit) {
    std::vector<TierHit> tier_hits;
    std::vector<LineHit> hits;
    const OnePassOutcome outcome = attributeLines(muster_, bytesOf(piece), scratch_, tier_hits, hits, limit);
    if (outcome != OnePassOutcome::Done) {
      EXPECT_TRUE(hits.empty());
    }
    return outcome;
  }
  // Same run with a cap of 1 << 20 (1048576) occurrences, far above anything these pieces produce,
  // so it must end in Done.
  std::vector<LineHit> attributeLinesOf(std::string_view piece) {
    std::vector<TierHit> tier_hits;
    std::vector<LineHit> hits;
    EXPECT_EQ(attributeLines(muster_, bytesOf(piece), scratch_, tier_hits, hits, 1 << 20), OnePassOutcome::Done);
    return hits;
  }

 private:
  std::vector<std::string> texts_;
  Muster muster_;
  MusterScratch scratch_;
};

// One expectation: a set, a single line and the ids that must come back, in ascending order; an
// empty list means no pattern matches.
struct Case {
  Set set;
  std::string line;
  std::vector<std::uint32_t> ids;
};

// Built once on first use. Among the cases, duplicate patterns {"a", "a"} on "a" both report ({0,
// 1}), and the empty fixed pattern matches the empty line.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {{{"foo"}}, "bar foo", {0}},
      {{{"foo"}}, "bar", {}},
      {{{"^$"}}, "", {0}},
      {{{"", "x"}, true}, "", {0}},
      {{{"^$", "a"}}, "", {0}},
      {{{"a", "a"}}, "a", {0, 1}},
      {{{"zz", "b", "yy", "a"}}, "a b", {1, 3}},
      {{{"foo$", "bar"}}, "foobar", {1}},
      {{{"a.c", "a\\.c"}}, "abc", {0}},
      {{{"a.c", "a\\.c"}, true}, "a.c", {0}},
      {{{"a.c", "a\\.c"}, true}, "a\\.c", {1}},
      {{{"HELLO", "world"}, false, true}, "Hello World", {0, 1}},
      {{{"\\d+", "x"}}, "\xD9\xA0", {0}},                 // U+0660 is a digit
      {{{"^\\w$", "q"}}, "\xC2\xAA", {0}},                 // U+00AA is a word character
      {{{"^\\w$", "q"}}, "\xE2\x85\xA0", {0}},             // U+2160 too
      {{{"^\\w$", "q"}}, "\xC2\xB2", {}},                  // U+00B2 is not
      {{{"\\x{FF}", "q"}}, "\xC3\xBF", {0}},               // the code point, not the byte
      {{{"\\x{FF}", "q"}}, "\xFF", {}},
      {{{"k", "q"}, false, true}, "\xE2\x84\xAA", {0}},    // KELVIN SIGN folds to k
      {{{"\xC3\x9F", "q"}, false, true}, "\xE1\xBA\x9E", {0}},  // capital sharp s
      {{{"\xC3\x9F", "q"}, false, true}, "SS", {}},
      {{{"\\p{Garay}", "q"}}, "q", {1}},
  };
  return all;
}

// The tier form is set before each PatternSet is built, because the build reads VOKA_MUSTER_TIER;
// the empty value runs next to the two named forms.
TEST(AttributePatterns, MatchesExactlyThePatternsThatMatchInOrder) {
  for (const char* form : {"", "dragnet", "trawl"}) {
    testing::ScopedEnv env;
    env.set("VOKA_MUSTER_TIER", form);
    for (const Case& c : cases()) {
      PatternSet set(c.set);
      EXPECT_EQ(set.attribute(c.line), c.ids) << c.set.texts[0] << " on '" << c.line << "' tier " << form;
    }
  }
}

// musterAdmits takes a whole buffer of newline-ended lines: "foo$" admits "foo\nbar\n" but not
// "foobar\n", so anchors bind at line ends, and "a.b" rejects "a\nb\n", so a match never spans a
// newline.
TEST(AttributePatterns, BufferIsAdmittedExactlyWhenSomeLineMatches) {
  struct AdmitCase {
    Set set;
    std::string buffer;
    bool admitted;
  };
  const AdmitCase admit_cases[] = {
      {{{"foo$", "zzz"}}, "foo\nbar\n", true},
      {{{"foo$", "zzz"}}, "foobar\n", false},
      {{{"^bar", "zzz"}}, "foo\nbar\n", true},
      {{{"a.b", "zzz"}}, "a\nb\n", false},
      {{{"one"}}, "two\n", false},
      {{{"^$", "zzz"}}, "a\n\nb\n", true},
  };
  for (const AdmitCase& c : admit_cases) {
    PatternSet set(c.set);
    EXPECT_EQ(set.admits(c.buffer), c.admitted) << c.set.texts[0] << " on " << c.buffer;
  }
}

TEST(AttributePatterns, OnePassOverAPieceGivesTheRowsOfEachLine) {
  for (const char* form : {"trawl", "dragnet"}) {
    testing::ScopedEnv env;
    env.set("VOKA_MUSTER_TIER", form);
    struct OnePassCase {
      Set set;
      bool one_pass;
    };
    const OnePassCase one_pass_cases[] = {
        {{{"abc", "bc", "abcd", "cd"}, true}, true},       // overlapping literals, one inside another
        {{{"foo[0-9]+bar", "foo$", "^ab", "xyz"}}, true},  // literals that only propose
        {{{"a b", "a b", "d\\"}, true}, true},           // the same pattern twice
        {{{"HELLO", "world"}, false, true}, true},         // case variants
        {{{"abc", "x"}, true}, false},                     // a one-byte literal
        {{{"abc", "a*"}}, false},                          // a pattern with no literal
        {{{"abc", "a\nb"}}, false},                       // a literal across lines
    };
    // The middle empty line and the unterminated last line "cd" make the line numbering count
    // empty and final lines too.
    const std::string lines = "abcd abc\n\nfoo12bar foo\nab xyz bc\nHello WORLD hello\na b d\\ a b\nfoobar\n\ncd";
    // Long enough to be walked in interleaved stretches.
    std::string long_piece;
    // Every third copy gains " abc" before its newline, so the copies are not all alike.
    for (int i = 0; i < 40; ++i) long_piece += lines + (i % 3 == 0 ? " abc" : "") + "\n";
    for (const OnePassCase& c : one_pass_cases) {
      PatternSet set(c.set);
      ASSERT_EQ(set.onePass(), c.one_pass) << c.set.texts[0];
      if (!c.one_pass) continue;
      for (const std::string& piece : {lines, long_piece}) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, got;
        std::uint32_t line = 0;
        // Reference answer: each line is attributed on its own and tagged with its index. find's
        // npos is clamped to the size, and the loop runs while begin <= size, so a piece ending in
        // '\n' also yields an empty last line.
        for (std::size_t begin = 0; begin <= piece.size(); ++line) {
          const std::size_t end = std::min(piece.find('\n', begin), piece.size());
          for (std::uint32_t id : set.attribute(std::string_view(piece).substr(begin, end - begin)))
            expected.emplace_back(line, id);
          begin = end + 1;
        }
        // The one-pass rows must equal the reference pairs (line, pattern id) in the same order.
        for (const LineHit& hit : set.attributeLinesOf(piece)) got.emplace_back(hit.line, hit.pattern_id);
        // Keeps the comparison from passing on two empty lists.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(got, expected) << c.set.texts[0] << " in " << piece.size() << " bytes, " << form;
      }
      // Past the limit of occurrences the piece is left to the line-by-line road.
      EXPECT_EQ(set.attributeLinesWithin(long_piece, 5), OnePassOutcome::TooManyHits) << c.set.texts[0] << form;
      // With a generous cap the same long piece finishes in one pass.
      EXPECT_EQ(set.attributeLinesWithin(long_piece, 1 << 20), OnePassOutcome::Done) << c.set.texts[0] << form;
    }
  }
}

}  // namespace
}  // namespace sorvik
