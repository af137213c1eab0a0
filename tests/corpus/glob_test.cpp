/*
 * Checks the glob matcher against a slow reference reading of the same language, on hand-picked
 * edge cases and on tens of thousands of random globs and texts. It also checks the cheap
 * pre-tests of a compiled GlobPattern (firstBytes, lastBytes and mayMatch), which may let a
 * non-match through but must never refuse a real match. Long star runs and deep paths must be
 * decided at once. The last tests cover ASCII case folding and pathMatchesGlob. There a glob
 * without '/' is tried on the basename, one with '/' on the whole path, and one with a trailing
 * '/' on the file's ancestor directories.
 */
#include "corpus/glob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corpus/ignore_rules.h"

namespace sorvik {
namespace {

// Answers of naiveAt kept per (glob, text) position, so that long globs can
// be read too; the reading itself stays the same.
struct NaiveMemo {
  // One cell per (gi, ti) pair, with gi in 0..g.size() and ti in 0..t.size(). -1 means unknown and
  // 0 or 1 is the answer, so each pair is computed at most once.
  NaiveMemo(std::string_view g, std::string_view t)
      : width(t.size() + 1), known((g.size() + 1) * width, -1) {}
  std::size_t width;
  std::vector<signed char> known;
};

bool naiveStep(std::string_view g, std::size_t gi, std::string_view t, std::size_t ti,
               NaiveMemo* memo);

// A direct backtracking reading of the glob language, exponential on purpose
// without a memo: the reference the compiled matcher must agree with.
bool naiveAt(std::string_view g, std::size_t gi, std::string_view t, std::size_t ti,
             NaiveMemo* memo = nullptr) {
  if (!memo) return naiveStep(g, gi, t, ti, nullptr);
  signed char& known = memo->known[gi * memo->width + ti];
  if (known < 0) known = naiveStep(g, gi, t, ti, memo) ? 1 : 0;
  return known == 1;
}

bool naiveStep(std::string_view g, std::size_t gi, std::string_view t, std::size_t ti,
               NaiveMemo* memo) {
  // An exhausted glob matches only an exhausted text.
  if (gi == g.size()) return ti == t.size();
  const char c = g[gi];
  if (c == '*') {
    if (gi + 1 < g.size() && g[gi + 1] == '*') {
      const bool at_start = gi == 0 || g[gi - 1] == '/';
      const bool slash_after = gi + 2 < g.size() && g[gi + 2] == '/';
      const std::size_t rest = gi + 2 + (slash_after ? 1 : 0);
      if (at_start && slash_after) {
        if (naiveAt(g, rest, t, ti, memo)) return true;
        for (std::size_t k = ti; k < t.size(); ++k)
          if (t[k] == '/' && naiveAt(g, rest, t, k + 1, memo)) return true;
        return false;
      }
      for (std::size_t k = ti; k <= t.size(); ++k)
        if (naiveAt(g, rest, t, k, memo)) return true;
      return false;
    }
    // A single star tries the rest at every position up to the next '/' or the end, never past a
    // '/'. So "*" matches "" but not "a/b".
    for (std::size_t k = ti;; ++k) {
      if (naiveAt(g, gi + 1, t, k, memo)) return true;
      if (k >= t.size() || t[k] == '/') return false;
    }
  }
  // Every other token needs one text byte.
  if (ti == t.size()) return false;
  const auto b = static_cast<unsigned char>(t[ti]);
  if (c == '?') return b != '/' && naiveAt(g, gi + 1, t, ti + 1, memo);
  if (c == '[') {
    std::size_t i = gi + 1;
    bool neg = false;
    // A leading '!' or '^' negates the class.
    if (i < g.size() && (g[i] == '!' || g[i] == '^')) { neg = true; ++i; }
    bool member = false, closed = false;
    for (bool first = true; i < g.size(); first = false) {
      // A ']' right after the opener or the negation is a member, not the close, so "[]]" matches
      // "]".
      if (!first && g[i] == ']') { closed = true; break; }
      // A range needs an end that is not ']', so "[a-]" holds 'a' and '-'. A reversed range such
      // as "[c-a]" holds nothing. Bytes compare unsigned, so ranges at 0x80 and above work.
      if (i + 2 < g.size() && g[i + 1] == '-' && g[i + 2] != ']') {
        member |= b >= static_cast<unsigned char>(g[i]) && b <= static_cast<unsigned char>(g[i + 2]);
        i += 3;
      } else {
        member |= b == static_cast<unsigned char>(g[i]);
        ++i;
      }
    }
    // A closed class never matches '/'. An unclosed '[' falls through to the literal comparison,
    // so "[ab" matches only itself.
    if (closed) return b != '/' && member != neg && naiveAt(g, i + 1, t, ti + 1, memo);
  }
  return b == static_cast<unsigned char>(c) && naiveAt(g, gi + 1, t, ti + 1, memo);
}

bool naiveGlob(std::string_view g, std::string_view t) { return naiveAt(g, 0, t, 0); }

TEST(GlobMatch, EdgeCases) {
  struct Case {
    std::string_view glob, text;
    bool match;
  };
  const Case cases[] = {
      {"", "", true}, {"", "a", false},
      {"?", "a", true}, {"?", "/", false}, {"?", "", false}, {"a?c", "abc", true},
      {"*.c", "a.c", true}, {"*.c", "src/a.c", false}, {"*.c", ".c", true},
      {"*", "", true}, {"*", "a/b", false},
      {"src/**/*.rs", "src/a.rs", true}, {"src/**/*.rs", "src/x/y/a.rs", true},
      {"src/**/*.rs", "srca.rs", false}, {"src/**/*.rs", "src/x/y/a.rsx", false},
      {"**/x", "x", true}, {"**/x", "a/b/x", true}, {"**/x", "a/bx", false},
      {"x/**", "x/", true}, {"x/**", "x/a/b", true}, {"x/**", "x", false},
      {"**", "any/thing", true},
      {"a**b", "a/x/b", true}, {"a**b", "ab", true},
      {"a**/b", "axb", true},  // the '/' after touching stars goes with them
      {"a/**/b", "a/b", true}, {"a/**/b", "a/x/y/b", true}, {"a/**/b", "a/xb", false},
      {"[!a]", "b", true}, {"[!a]", "a", false}, {"[!a]", "/", false},
      {"[^a]", "b", true}, {"[]]", "]", true}, {"[a-]", "-", true}, {"[a-]", "a", true},
      {"[a-c]", "b", true}, {"[a-c]", "d", false}, {"[c-a]", "b", false},
      {"[/]", "/", false}, {"[!]]", "a", true}, {"[!]]", "]", false},
      {"[ab", "[ab", true}, {"[ab", "a", false}, {"[", "[", true},
      {"[!", "[!", true}, {"[^", "[^", true},
      {"\\*", "\\", true}, {"\\*", "\\abc", true}, {"\\*", "abc", false},
      {"\\*", "\\a/b", false},
      {"[\\]", "\\", true},
      {"*\xE9", "caf\xE9", true},
      {"[\x80-\xFF]", "\xC3", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(globMatch(c.glob, c.text), c.match) << c.glob << " ~ " << c.text;
    EXPECT_EQ(naiveGlob(c.glob, c.text), c.match) << "reference: " << c.glob << " ~ " << c.text;
  }
}

// The bits are read as 64-bit words: byte b sits in word b >> 6 at bit b & 63. For example 'a'
// (97) is bit 33 of word 1.
bool hasByte(const GlobPattern::ByteBits& bits, char c) {
  const auto b = static_cast<unsigned char>(c);
  return ((bits[b >> 6] >> (b & 63)) & 1u) != 0;
}

// The end bytes a glob pins are the ones a rule list tries it on.
TEST(GlobMatch, PinnedEndBytes) {
  struct Case {
    const char* glob;
    const char* first;  // bytes it may begin with; nullptr: any
    const char* last;
  };
  // first and last list the only bytes a match may begin or end with. A star at either end pins
  // nothing there, and neither does the empty glob.
  const Case cases[] = {
      {"*.[aos]", nullptr, "aos"}, {"*+", nullptr, "+"},       {"cscope*", "c", nullptr},
      {"a**", "a", nullptr}, {"UpgradeLog*.htm", "U", "m"}, {"**/x", nullptr, "x"},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const GlobPattern pattern(c.glob);
    // Byte 0 is skipped because strchr finds the terminator of any list and would report it as a
    // member.
    for (int b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const bool may_begin = c.first == nullptr ? true : std::strchr(c.first, byte) != nullptr;
      const bool may_end = c.last == nullptr ? true : std::strchr(c.last, byte) != nullptr;
      EXPECT_EQ(hasByte(pattern.firstBytes(), byte), may_begin) << c.glob << " " << b;
      EXPECT_EQ(hasByte(pattern.lastBytes(), byte), may_end) << c.glob << " " << b;
    }
  }
}

TEST(GlobMatch, AgreesWithBacktrackingReadingOnRandomInputs) {
  std::mt19937 rng(20240611);
  const std::string glob_bytes = "ab/*?[]!^-";
  const std::string text_bytes = "ab/[]-!";
  // Globs of up to 8 bytes drawn from the special characters, against texts drawn from bytes those
  // globs can name. Classes, ranges, negation and stars meet '/' often, and every match must also
  // pass the pre-tests.
  for (int round = 0; round < 40000; ++round) {
    std::string glob, text;
    const int glen = static_cast<int>(rng() % 9);
    const int tlen = static_cast<int>(rng() % 9);
    for (int i = 0; i < glen; ++i) glob += glob_bytes[rng() % glob_bytes.size()];
    for (int i = 0; i < tlen; ++i) text += text_bytes[rng() % text_bytes.size()];
    const bool expected = naiveGlob(glob, text);
    ASSERT_EQ(globMatch(glob, text), expected) << glob << " ~ " << text;
    if (expected) {
      const GlobPattern pattern(glob);
      ASSERT_TRUE(pattern.mayMatch(text)) << glob << " ~ " << text;
      if (!text.empty()) {
        ASSERT_TRUE(hasByte(pattern.firstBytes(), text.front())) << glob << " ~ " << text;
        ASSERT_TRUE(hasByte(pattern.lastBytes(), text.back())) << glob << " ~ " << text;
      }
    }
  }
}

TEST(GlobMatch, CheapPreTestNeverTurnsAwayAMatch) {
  // Long globs of repeated "**/", star runs and literals, so that the
  // collapsed "**/" runs, the literal head and tail, the length bound and
  // the byte counts all come into play.
  std::mt19937 rng(7);
  const std::string_view tokens[] = {"**/", "*", "a", "b", "/", "?", "**",
                                     "ab", "*a", "**/**/", "[!b]", "[a/]"};
  const std::string text_bytes = "aab/b";
  int matched = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string glob, text;
    const int gtokens = static_cast<int>(rng() % 24);
    const int tlen = static_cast<int>(rng() % 24);
    for (int i = 0; i < gtokens; ++i) glob += tokens[rng() % std::size(tokens)];
    for (int i = 0; i < tlen; ++i) text += text_bytes[rng() % text_bytes.size()];
    // The memo keeps the reference from blowing up, since globs of up to 23 tokens would make
    // plain backtracking too slow.
    NaiveMemo memo(glob, text);
    const bool expected = naiveAt(glob, 0, text, 0, &memo);
    const GlobPattern pattern(glob);
    ASSERT_EQ(pattern.matches(text), expected) << glob << " ~ " << text;
    if (expected) {
      ASSERT_TRUE(pattern.mayMatch(text)) << glob << " ~ " << text;
      ++matched;
    }
  }
  EXPECT_GT(matched, 1000);  // the check saw matches, not only refusals
}

TEST(GlobMatch, HostileRulesAreTurnedAwayBeforeTheFullRun) {
  std::string stars;
  for (int k = 0; k < 40; ++k) stars += "**/";
  std::string a_run;
  for (int k = 0; k < 60; ++k) a_run += "*a";
  const std::string many_a(70, 'a');
  struct Case {
    std::string glob, text;
    bool may;
  };
  // The refusals cover the cheap checks in turn: a differing literal tail or head, too few 'a'
  // bytes for the 60 the glob needs, and end bytes outside the pinned sets. The case marked true
  // shows mayMatch still lets a real match through.
  const Case cases[] = {
      {stars + a_run + "*b7", "src/" + many_a + ".c", false},   // wrong tail
      {stars + a_run + "*b7", "src/aaaa/b7", false},             // too few 'a'
      {stars + a_run + "*", "src/" + std::string(59, 'a'), false},
      {stars + a_run + "*b7", "x/" + many_a + "b7", true},       // may, and does
      {"src/" + a_run, "lib/" + many_a, false},                  // wrong head
      {stars + "x", std::string(500, 'd') + "/y", false},
      {"*.[aos]", "git-compat-util.h", false},                   // the last bytes decide
      {"*.py[co]", "setup.py", false},
      {"*.?", "a/b", false},
      {"*.[aos]", "object.o", true},
  };
  for (const Case& c : cases) {
    const GlobPattern pattern(c.glob);
    EXPECT_EQ(pattern.mayMatch(c.text), c.may) << c.glob << " ~ " << c.text;
    EXPECT_EQ(pattern.matches(c.text), c.may) << c.glob << " ~ " << c.text;
  }
}

TEST(GlobMatch, ManyStarsDecideWithoutBacktracking) {
  // Each of these takes the backtracking reading longer than the age of the
  // universe; the compiled matcher answers in a glance.
  const std::string long_name(4096, 'a');
  EXPECT_FALSE(globMatch("*a*a*a*a*a*a*a*a*b", long_name));
  EXPECT_TRUE(globMatch("*a*a*a*a*a*a*a*a*", long_name));
  EXPECT_FALSE(globMatch("**a**a**a**a**a**a**a**a**b", long_name));

  std::string deep;
  for (int i = 0; i < 500; ++i) deep += "d/";
  deep += "leaf";
  EXPECT_FALSE(globMatch("**/**/**/**/**/**/**/**/**/**/x", deep));
  EXPECT_TRUE(globMatch("**/**/**/**/**/**/**/**/**/**/leaf", deep));

  // The same glob through an ignore rule set and a path glob.
  std::vector<IgnoreRule> rules;
  // The same glob must stay fast through a compiled ignore rule set and through pathMatchesGlob,
  // where it is tried on the basename.
  appendIgnoreRules(rules, "*a*a*a*a*a*a*a*a*b\n", "", "", true);
  const IgnoreRuleSet set = compileIgnoreRuleSet(rules, false);
  EXPECT_FALSE(matchIgnoreRuleSet(set, "dir/" + long_name, false));
  EXPECT_FALSE(pathMatchesGlob("*a*a*a*a*a*a*a*a*b", "x/" + long_name));
}

TEST(GlobMatch, LongGlobsBeyondInlineState) {
  std::string glob, text;
  for (int i = 0; i < 300; ++i) {
    glob += "?*";
    text += "x";
  }
  // 300 "?*" pairs need at least 300 bytes, so 300 'x' match and 299 do not. A trailing negated
  // class then takes the extra 'y'.
  EXPECT_TRUE(globMatch(glob, text));
  EXPECT_FALSE(globMatch(glob, text.substr(1)));
  EXPECT_TRUE(globMatch(glob + "[!x]", text + "y"));
}

TEST(GlobMatch, FoldingLowersAsciiOnly) {
  EXPECT_TRUE(globMatchFolded(true, "*.TXT", "readme.txt"));
  // Folding applies to both sides: "[A-C]" takes 'b', and the text's 'X' folds to meet the glob's
  // 'x'.
  EXPECT_TRUE(globMatchFolded(true, "[A-C]x", "bX"));
  EXPECT_FALSE(globMatchFolded(false, "*.TXT", "readme.txt"));
  EXPECT_FALSE(globMatchFolded(true, "\xC9", "\xE9"));  // 0x80 and above stay as they are
  EXPECT_EQ(foldAscii("AbZ\xC9"), "abz\xC9");
}

TEST(PathMatchesGlob, BasenameWholePathAndDirectoryGlobs) {
  struct Case {
    std::string_view glob, path;
    bool match;
  };
  const Case cases[] = {
      {"*.c", "src/a.c", true}, {"*.c", "a.c", true}, {"*.c", "src/a.h", false},
      {"src/*.c", "src/a.c", true}, {"src/*.c", "x/src/a.c", false},
      {"build/", "build/x.o", true}, {"build/", "a/build/x.o", true},
      {"build/", "build", false}, {"build/", "rebuild/x.o", false},
      {"a/b/", "a/b/c", true}, {"a/b/", "x/a/b/c", false},
      {"a//", "a/b/c", true}, {"a//", "a/b", false},  // ancestors of ancestors
      {"/", "/", true}, {"/", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathMatchesGlob(c.glob, c.path), c.match) << c.glob << " ~ " << c.path;
    EXPECT_EQ(PathGlob(c.glob).matches(c.path), c.match) << c.glob << " ~ " << c.path;
  }
  // The folded variant lowers the glob's "BUILD" too, so it matches a lower-case directory.
  EXPECT_TRUE(pathMatchesGlobFolded("BUILD/", "x/build/y"));
  EXPECT_FALSE(pathMatchesGlob("BUILD/", "x/build/y"));
}

TEST(PathMatchesGlob, ManyTrailingSlashesStayCheap) {
  // As with "a//" above, extra trailing slashes ask for deeper ancestors. 40 slashes fit within 80
  // levels, 100 do not, and both answers must come quickly.
  std::string glob = "d";
  for (int i = 0; i < 40; ++i) glob += '/';
  std::string path;
  for (int i = 0; i < 80; ++i) path += "d/";
  path += "f";
  EXPECT_TRUE(pathMatchesGlob(glob, path));
  EXPECT_FALSE(pathMatchesGlob(glob + std::string(60, '/'), path));
}

}  // namespace
}  // namespace sorvik
