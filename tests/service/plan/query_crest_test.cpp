// The query crest of parsed patterns: the lanes of literals and classes,
// the Unicode lanes, patterns that ask for nothing, the reduction of the
// root's set, shared subtrees, a limited arena and hostile trees.
#include "service/plan/query_crest.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "regex/node_test_support.h"
#include "regex/syntax/parse_state.h"
#include "service/plan/class_node_profile.h"

namespace sorvik {
namespace {

constexpr std::size_t kNd = 45;
constexpr std::size_t kUnicodeLetter = 46;

QueryCrest crestOf(const RegexNode& root, std::size_t arena_limit = kNoPlanArenaLimit) {
  PlanArena arena(arena_limit);
  return buildQueryCrest(root, arena);
}

// A vector with the given lanes set.
LaneRuns lanes(const std::map<std::size_t, std::uint16_t>& values) {
  LaneRuns v{};
  for (auto [lane, value] : values) v[lane] = value;
  return v;
}

std::vector<LaneRuns> alternativesOf(const QueryCrest& crest) {
  return {crest.alternatives.begin(), crest.alternatives.begin() + crest.count};
}

bool atMost(const LaneRuns& a, const LaneRuns& b) {
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
    if (a[lane] > b[lane]) return false;
  }
  return true;
}

// The crest's own promises: at most eight slots, zero past the count, and
// no slot at most another.
void expectWellFormed(const QueryCrest& crest) {
  ASSERT_LE(crest.count, kMaxProfileAlternatives);
  for (std::size_t s = crest.count; s < kMaxProfileAlternatives; ++s) EXPECT_EQ(crest.alternatives[s], LaneRuns{});
  for (std::size_t s = 0; s < crest.count; ++s) {
    for (std::size_t t = 0; t < crest.count; ++t) {
      if (s == t) continue;
      EXPECT_FALSE(atMost(crest.alternatives[s], crest.alternatives[t])) << s << " <= " << t;
    }
  }
}

TEST(QueryCrest, LowerCaseLettersReadOnTheirLanesInEveryVariant) {
  ParsedPatterns patterns;
  // Lower case (3), letter (4), word (5), each as bytes, with high bytes
  // and in characters, and Unicode letters.
  std::map<std::size_t, std::uint16_t> three;
  for (std::size_t c : {3, 4, 5}) three[c] = three[15 + c] = three[30 + c] = 3;
  three[kUnicodeLetter] = 3;
  for (const char* flags : {"", "u"}) {
    const QueryCrest crest = crestOf(patterns.parse("xyz", flags));
    EXPECT_EQ(alternativesOf(crest), (std::vector<LaneRuns>{lanes(three)})) << flags;
  }
}

TEST(QueryCrest, UnicodeLanesOfClasses) {
  const UnicodeLaneTables tables = unicodeLaneTables();
  ByteSet digits{};
  addByteRange(digits, '0', '9');
  ByteSet letters{};
  addByteRange(letters, 'A', 'Z');
  addByteRange(letters, 'a', 'z');
  ByteSet alnum = letters;
  addByteRange(alnum, '0', '9');
  ByteSet spaces{};
  addByteRange(spaces, '\t', '\r');
  addByteRange(spaces, ' ', ' ');
  struct Case {
    const char* name;
    std::function<void(RequirementProfile&)> build;
    std::uint8_t nd, letter, white;  // 1 all in class, 2 breaks, 0 neither
  };
  const std::vector<Case> cases = {
      {"digit bytes", [&](RequirementProfile& p) { byteSetProfile(p, digits, tables); }, 1, 2, 2},
      {"digit code points", [&](RequirementProfile& p) { codePointClassProfile(p, std::vector<CodePointRange>{{'0', '9'}}, tables); }, 1, 2, 2},
      {"ASCII and Arabic-Indic digits",
       [&](RequirementProfile& p) { codePointClassProfile(p, std::vector<CodePointRange>{{'0', '9'}, {0x660, 0x669}}, tables); }, 1, 2, 2},
      {"letter bytes", [&](RequirementProfile& p) { byteSetProfile(p, letters, tables); }, 2, 1, 2},
      {"white space bytes", [&](RequirementProfile& p) { byteSetProfile(p, spaces, tables); }, 2, 2, 1},
      {"digits and letters", [&](RequirementProfile& p) { byteSetProfile(p, alnum, tables); }, 0, 0, 2},
      {"Latin letters", [&](RequirementProfile& p) { codePointClassProfile(p, std::vector<CodePointRange>{{0xC0, 0xD6}, {0xD8, 0xF6}}, tables); }, 2, 1, 2},
      {"letters and a symbol", [&](RequirementProfile& p) { codePointClassProfile(p, std::vector<CodePointRange>{{0xC0, 0xD7}}, tables); }, 2, 0, 2},
      {"all of Unicode", [&](RequirementProfile& p) { codePointClassProfile(p, std::vector<CodePointRange>{{0, 0x10FFFF}}, tables); }, 0, 0, 0},
      {"surrogates", [&](RequirementProfile& p) { codePointClassProfile(p, std::vector<CodePointRange>{{0xD800, 0xDFFF}}, tables); }, 2, 2, 2},
      {"a high byte", [&](RequirementProfile& p) { byteSetProfile(p, ByteSet{0, 0, 1, 0}, tables); }, 0, 0, 0},
      {"a letter and a lead byte", [&](RequirementProfile& p) { ByteSet s{}; addByteRange(s, 'a', 'a'); addByteRange(s, 0xC3, 0xC3); byteSetProfile(p, s, tables); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RequirementProfile p{};
    c.build(p);
    const std::uint8_t want[3] = {c.nd, c.letter, c.white};
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t lane = kNd + i;
      EXPECT_EQ(p.all_in_class[lane], want[i] == 1) << c.name << " lane " << lane;
      EXPECT_EQ(p.longest_run[lane], want[i] == 1 ? 1 : 0) << c.name << " lane " << lane;
      EXPECT_EQ(p.head_run[lane], p.longest_run[lane]) << c.name << " lane " << lane;
      EXPECT_EQ(p.has_break[lane], want[i] == 2) << c.name << " lane " << lane;
    }
  }
}

TEST(QueryCrest, CodePointClassBytesAndLength) {
  const UnicodeLaneTables tables = unicodeLaneTables();
  RequirementProfile p;
  // Two-byte letters only: lanes with high bytes hold the whole match,
  // two bytes or one character; the ASCII lanes break.
  codePointClassProfile(p, std::vector<CodePointRange>{{0xE0, 0xF6}}, tables);
  EXPECT_EQ(p.min_bytes, 2);
  EXPECT_EQ(p.min_chars, 1);
  EXPECT_EQ(p.longest_run[15 + 4], 2);
  EXPECT_EQ(p.longest_run[30 + 4], 1);
  EXPECT_EQ(p.all_in_class[30 + 4], 1);
  EXPECT_EQ(p.has_break[4], 1);
  // An ASCII member makes the shortest encoding one byte.
  codePointClassProfile(p, std::vector<CodePointRange>{{'a', 'a'}, {0x10000, 0x10FFFF}}, tables);
  EXPECT_EQ(p.min_bytes, 1);
  EXPECT_EQ(p.longest_run[15 + 3], 1);
  EXPECT_EQ(p.longest_run[3], 0);
  EXPECT_EQ(p.has_break[3], 0);
  // Without ranges the shortest encoding is taken as four bytes.
  codePointClassProfile(p, {}, tables);
  EXPECT_EQ(p.min_bytes, 4);
}

TEST(QueryCrest, PatternsThatAskForNothingAreInactive) {
  ParsedPatterns patterns;
  for (const char* text : {"a*", "", "^$", "\\b", "(?:x9)?", "[a-z]*"}) {
    const QueryCrest crest = crestOf(patterns.parse(text));
    EXPECT_EQ(alternativesOf(crest), (std::vector<LaneRuns>{LaneRuns{}})) << text;
    EXPECT_FALSE(queryCrestActive(crest)) << text;
  }
  // One branch without requirements opens the whole crest.
  EXPECT_FALSE(queryCrestActive(crestOf(patterns.parse("abc|x*"))));
  EXPECT_TRUE(queryCrestActive(crestOf(patterns.parse("abc|x+"))));
}

TEST(QueryCrest, DominatedVectorsGiveWayToTheSmallerOne) {
  ParsedPatterns patterns;
  const LaneRuns ab = crestOf(patterns.parse("ab")).alternatives[0];
  // The profiles are incomparable (-abc does not begin with letters), their
  // longest runs are not: only the smaller vector stays, in either order.
  for (const char* text : {"ab|-abc", "-abc|ab", "ab|ab", "ab|abc"}) {
    EXPECT_EQ(alternativesOf(crestOf(patterns.parse(text))), (std::vector<LaneRuns>{ab})) << text;
  }
}

TEST(QueryCrest, ManyIncomparableBranchesKeepAtMostEight) {
  ParsedPatterns patterns;
  for (const char* text : {"0|A|a| |\\.|\"|\\(|/|_|:", "aa|bbb|cccc|ddddd|0|11|222|3333|-|--|---",
                           "(?:x|y|z|0|1|2|\\.|,|;)(?:A|B|C|=|:|!|7|8|9)"}) {
    const QueryCrest crest = crestOf(patterns.parse(text));
    expectWellFormed(crest);
    EXPECT_GE(crest.count, 2) << text;
  }
}

TEST(QueryCrest, SharedSubtreesAreComputedOnce) {
  // 10^9 paths reach the one letter node; only a memo ends this.
  ParsedPatterns patterns;
  const QueryCrest crest = crestOf(patterns.parse("((k{1000}){1000}){1000}"), 1 << 20);
  ASSERT_EQ(crest.count, 1);
  EXPECT_EQ(crest.alternatives[0][4], 65535);
  EXPECT_EQ(crest.alternatives[0][30 + 4], 65535);
  // By hand: a diamond of depth 64, every level the concatenation of the
  // one level below with itself.
  NodeGraph graph;
  RegexNode* node = graph.bytes("7");
  for (int level = 0; level < 64; ++level) node = graph.cat(node, node);
  const QueryCrest doubled = crestOf(*node, 1 << 20);
  ASSERT_EQ(doubled.count, 1);
  EXPECT_EQ(doubled.alternatives[0][0], 65535);
  EXPECT_EQ(doubled.alternatives[0][6], 0);
}

TEST(QueryCrest, ArenaLimitGivesTheEmptyCrestOrTheWholeOne) {
  ParsedPatterns patterns;
  const RegexNode& root = patterns.parse("(?:foo|bar[0-9]+|baz\\.qux){2,5}\\s+\\p{L}{3}|\\w+_\\d{4}", "u");
  PlanArena unlimited;
  const QueryCrest whole = buildQueryCrest(root, unlimited);
  ASSERT_TRUE(queryCrestActive(whole));
  const std::size_t needed = unlimited.bytesTaken();
  EXPECT_EQ(crestOf(root, 0), QueryCrest{});
  EXPECT_EQ(crestOf(root, needed), whole);
  bool saw_empty = false;
  for (std::size_t limit = 0; limit < needed; limit += 1 + needed / 64) {
    const QueryCrest crest = crestOf(root, limit);
    saw_empty = saw_empty || crest.count == 0;
    EXPECT_TRUE(crest.count == 0 || crest == whole) << "limit " << limit;
  }
  EXPECT_TRUE(saw_empty);
}

// Runs `body` on a thread with a small stack, so that a walk that recursed
// once per node would overflow it.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 << 10), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(QueryCrest, HostileTreesGiveAtMostEightAlternatives) {
  std::string branches;
  for (int i = 0; i < 10000; ++i) {
    if (i != 0) branches += '|';
    // Words of letters, digits and punctuation in varying lengths.
    branches += std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i) + std::string(i % 3, '-');
  }
  // Groups as deep as the parser takes them.
  std::string nested;
  for (std::uint32_t i = 0; i + 1 < kMaxRegexNesting; ++i) nested += '(';
  nested += "ab";
  for (std::uint32_t i = 0; i + 1 < kMaxRegexNesting; ++i) nested += ")+";
  struct Case {
    std::string text;
    const char* flags;
  };
  const std::vector<Case> cases = {
      {branches, ""},
      {nested, ""},
      {"[\\x{0}-\\x{10FFFF}]{3}", "u"},
      {"[\\x{D700}-\\x{E000}]x", "u"},
      {"\\p{L}\\P{L}", "iu"},
      {"[^\\x{D7FF}-\\x{E000}]+", "u"},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) {
    const RegexNode& root = patterns.parse(c.text, c.flags);
    onSmallStack([&] { expectWellFormed(crestOf(root)); });
  }
  // What the parser refuses: a class of surrogates alone; a deep chain
  // nested to the right.
  NodeGraph graph;
  const RegexNode* surrogates = graph.cat(graph.codePoints({{0xD800, 0xDFFF}}), graph.bytes("x"));
  onSmallStack([&] { expectWellFormed(crestOf(*surrogates)); });
  std::vector<RegexNode*> atoms;
  for (int i = 0; i < 200000; ++i) atoms.push_back(graph.bytes(i % 2 ? "a" : "1"));
  const RegexNode* chain = graph.chain(RegexNodeKind::Concatenation, atoms, false);
  onSmallStack([&] {
    const QueryCrest crest = crestOf(*chain);
    ASSERT_EQ(crest.count, 1);
    EXPECT_EQ(crest.alternatives[0][5], 65535);
  });
}

TEST(QueryCrest, UnknownNodeKindGivesTheEmptyCrest) {
  NodeGraph graph;
  RegexNode* odd = graph.leaf(RegexNodeKind::Empty);
  odd->kind_byte = 14;
  EXPECT_EQ(crestOf(*graph.cat(graph.bytes("a"), odd)), QueryCrest{});
}

}  // namespace
}  // namespace sorvik
