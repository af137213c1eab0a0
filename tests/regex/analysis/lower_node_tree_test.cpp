/*
 * Tests lowerNodeTree, which interns a parsed regex into a node table and derives NodeFacts for
 * every node. The facts hold an exact literal or prefix, suffix and inner literals, length bounds,
 * nullability, start anchoring, first bytes and repeat depth. The helper lowered renders the
 * simplified form through tableText and the root facts through factsText, and keeps the tree alive
 * beside the copied root facts. Table-driven cases pin the simplifications, and a sampling test
 * checks that every fact holds for random matches of random patterns. Large and deep inputs check
 * that lowering stays bounded in size and stack.
 */
#include "regex/analysis/lower_node_tree.h"

#include <gtest/gtest.h>

#include <memory>

#include "regex/node_test_support.h"
#include "regex/pattern_sampling.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Each byte goes through byteText, so é under the u flag shows as \xc3\xa9.
std::string literalText(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) text += byteText(c);
  return text;
}

// The literals and bounds of a node's facts as one line of text.
std::string factsText(const NodeFacts& f) {
  // An exact literal replaces the prefix, suffix and inner parts; otherwise all three are printed,
  // and an empty one leaves two spaces, as in "prefix  suffix". An unbounded max_length prints as
  // inf.
  std::string text = f.exact ? "exact " + literalText(*f.exact) : "prefix " + literalText(f.prefix) + " suffix " +
                                                                       literalText(f.suffix) + " inner " +
                                                                       literalText(f.inner);
  text += " len " + std::to_string(f.min_length) + ".." +
          (f.max_length == kUnboundedLength ? std::string("inf") : std::to_string(f.max_length));
  if (f.nullable) text += " nullable";
  if (f.start_anchored) text += " anchored";
  return text;
}

struct Lowered {
  std::string form;
  std::string facts;
  NodeFacts root;
  std::shared_ptr<LoweredTree> owner;  // the storage root's literals point into
};

Lowered lowered(const RegexNode& node) {
  Result<LoweredTree> tree = lowerNodeTree(node);
  // On a lowering error only form carries the error name, with facts empty and root default, so a
  // case expecting facts fails visibly.
  if (!tree) return {std::string(errorName(tree.error())), "", {}, nullptr};
  // Every node's facts are derived, first-pass nodes as well.
  EXPECT_EQ(tree->facts.size(), tree->table.size());
  auto owner = std::make_shared<LoweredTree>(std::move(*tree));
  return {tableText(owner->table, owner->root), factsText(owner->rootFacts()), owner->rootFacts(), owner};
}

TEST(LowerNodeTree, SimplifiesAndDerivesFacts) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* form;
    const char* facts;
  };
  // Each case gives the simplified form, or nullptr to skip that check, and the expected root
  // facts. Duplicate alternatives merge. An empty branch becomes opt, or lazy opt? when it comes
  // first, and a union of classes becomes one class. Greedy stars fold, while a lazy star under
  // plus does not. A mid-pattern ^ leaves no anchor, and empty groups drop out.
  const Case cases[] = {
      {"(ab)|(ab)", "", "cat('a','b')", "exact ab len 2..2"},
      {"a|", "", "opt('a')", "prefix  suffix  inner  len 0..1 nullable"},
      {"|a", "", "opt?('a')", "prefix  suffix  inner  len 0..1 nullable"},
      {"[a-c]|[x-z]", "", "[a-cx-z]", "prefix  suffix  inner  len 1..1"},
      {"[a-c]|[é-ê]", "u", "u[61-63 e9-ea]", "prefix  suffix  inner  len 1..2"},
      {"(?:a*)+", "", "star('a')", "prefix  suffix  inner  len 0..inf nullable"},
      {"(?:a*?)+", "", "plus(star?('a'))", "prefix  suffix  inner  len 0..inf nullable"},
      {"foo(bar|baz)qux", "", nullptr, "prefix foo suffix qux inner foo len 9..9"},
      {"abc.def", "", nullptr, "prefix abc suffix def inner abc len 7..7"},
      {"^abc", "", nullptr, "exact abc len 3..3 anchored"},
      {"a^b", "", nullptr, "exact ab len 2..2"},
      {"a+b", "", "cat(plus('a'),'b')", "prefix a suffix ab inner ab len 2..inf"},
      {"[é]", "u", "u[e9]", "exact \\xc3\\xa9 len 2..2"},
      {"x(?:)y()z", "", "cat('x',cat('y','z'))", "exact xyz len 3..3"},
      {"a{3}b?", "", nullptr, "prefix aaa suffix  inner aaa len 3..4"},
      {"(?:ab|cd)+ef", "", nullptr, "prefix  suffix ef inner ef len 4..inf"},
      {"", "", "empty", "exact  len 0..0 nullable"},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) {
    const Lowered result = lowered(patterns.parse(c.pattern, c.flags));
    if (c.form != nullptr) { EXPECT_EQ(result.form, c.form) << c.pattern; }
    EXPECT_EQ(result.facts, c.facts) << c.pattern;
  }
}

TEST(LowerNodeTree, ClassFactsAndMergeLimits) {
  ParsedPatterns patterns;
  // Under u, é..ê encode as two bytes starting 0xC3, so the first-byte set holds 0xC3 and not 'a',
  // and one code-point class is counted.
  const NodeFacts word = lowered(patterns.parse("[é-ê]", "u")).root;
  EXPECT_TRUE(hasByte(word.first_bytes, 0xC3));
  EXPECT_FALSE(hasByte(word.first_bytes, 'a'));
  EXPECT_EQ(word.has_code_point_class, 1);

  NodeGraph graph;
  RegexNode* high_byte = graph.byteRange(0xFF, 0xFF);
  RegexNode* e_acute = graph.codePoints({{0xE9, 0xE9}});
  // A raw byte 0xFF and a code-point class stay as separate alternatives rather than merging into
  // one class.
  EXPECT_EQ(lowered(*graph.alt(high_byte, e_acute)).form, "alt('\\xff',u[e9])");
  // An alternation of classes merges overlapping and touching ranges.
  RegexNode* wide = graph.codePoints({{0x62, 0x62}, {0x1F600, 0x1F64F}});
  EXPECT_EQ(lowered(*graph.alt(graph.byteRange('a', 'c'), wide)).form, "u[61-63 1f600-1f64f]");
  // The merged class runs from 0x62 (one byte) to 0x1F64F (four bytes), giving len 1..4.
  EXPECT_EQ(lowered(*graph.alt(graph.codePoints({{0x7FF, 0x800}}), wide)).facts, "prefix  suffix  inner  len 1..4");
  // A surrogate is no character: no literal for it.
  EXPECT_EQ(lowered(*graph.codePoints({{0xD800, 0xD800}})).facts, "prefix  suffix  inner  len 3..3");
  // Looks intern to one node, with the empty string as exact.
  EXPECT_EQ(lowered(*graph.cat(graph.look(kLookWordStart), graph.bytes("q"))).facts, "exact q len 1..1");
}

TEST(LowerNodeTree, RepeatDepthAfterFolding) {
  ParsedPatterns patterns;
  // ((a*)*)* folds to one star, depth 1. (a*b)* keeps a star inside a star, depth 2. A lazy plus
  // under a greedy star stays nested, depth 2. a? gives depth 0.
  EXPECT_EQ(lowered(patterns.parse("((a*)*)*")).root.repeat_depth, 1);
  EXPECT_EQ(lowered(patterns.parse("(a*b)*")).root.repeat_depth, 2);
  EXPECT_EQ(lowered(patterns.parse("(?:a+?)*")).root.repeat_depth, 2);
  EXPECT_EQ(lowered(patterns.parse("a?")).root.repeat_depth, 0);
}

TEST(LowerNodeTree, FactsHoldForSampledMatches) {
  int checked = 0;
  int with_inner = 0;
  const int rounds = static_cast<int>(testing::caseCount(60, 400));
  for (const char* flags : {"", "i", "u", "iu"}) {
    const bool unicode = std::string_view(flags).find('u') != std::string_view::npos;
    // Both are built with fixed seeds, and the maker is rebuilt for each flag set.
    PatternMaker maker(1234, unicode);
    LanguageSampler sampler(99);
    for (int round = 0; round < rounds; ++round) {
      const std::string pattern = maker.make(3);
      RegexArena arena;
      Result<RegexNode*> root = parseRegex(arena, pattern, nodeTestFlags(flags));
      if (!root) continue;  // a quantified anchor, say
      Result<LoweredTree> tree = lowerNodeTree(**root);
      ASSERT_TRUE(tree.ok());
      const NodeFacts& f = tree->rootFacts();
      if (!f.inner.empty()) ++with_inner;
      for (int n = 0; n < 30; ++n) {
        std::string s;
        // A draw the sampler cannot produce is skipped and not counted.
        if (!sampler.sample(**root, s)) continue;
        ++checked;
        // The trace carries pattern, flags, sample bytes and facts, so any failed check below can
        // be reproduced from its message.
        SCOPED_TRACE("pattern " + pattern + " flags " + flags + " sample " + literalText(s) + " facts " + factsText(f));
        if (f.exact) { EXPECT_EQ(s, *f.exact); }
        EXPECT_TRUE(s.starts_with(f.prefix));
        EXPECT_TRUE(s.ends_with(f.suffix));
        EXPECT_NE(s.find(f.inner), std::string::npos);
        EXPECT_GE(s.size(), f.min_length);
        if (f.max_length != kUnboundedLength) { EXPECT_LE(s.size(), f.max_length); }
        if (!s.empty()) { EXPECT_TRUE(hasByte(f.first_bytes, static_cast<std::uint8_t>(s[0]))); }
        if (!f.nullable) { EXPECT_FALSE(s.empty()); }
        // Stops at the first failure, so one bad pattern reports once rather than once for every
        // sample.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // Across four flag sets and 30 draws per round, at least 25 × rounds samples must be checked,
  // and over a quarter as many patterns as rounds must carry an inner literal, so the checks are
  // not vacuous.
  EXPECT_GT(checked, rounds * 25);
  EXPECT_GT(with_inner, rounds / 4) << "too few patterns with a literal to test";
}

TEST(LowerNodeTree, SharedAndLongPatternsStayCheap) {
  for (const char* flags : {"", "i", "u", "iu"}) {
    ParsedPatterns patterns;
    // The length 10^9 comes out in both bounds without the literal being built, for every flag
    // set.
    const Lowered nested = lowered(patterns.parse("((a{1000}){1000}){1000}", flags));
    EXPECT_EQ(nested.root.min_length, 1000000000u) << flags;
    EXPECT_EQ(nested.root.max_length, 1000000000u) << flags;
    EXPECT_FALSE(nested.root.exact.has_value()) << "too long to spell out";
    // Only without case folding are the literals plain a's, each cut to kMaxFactLiteral bytes.
    if (flags[0] == '\0' || flags == std::string_view("u")) {
      EXPECT_EQ(nested.root.prefix, std::string(kMaxFactLiteral, 'a'));
      EXPECT_EQ(nested.root.suffix, std::string(kMaxFactLiteral, 'a'));
      EXPECT_EQ(nested.root.inner, std::string(kMaxFactLiteral, 'a'));
    }
  }
  ParsedPatterns patterns;
  std::string pairs;
  // 50,000 copies of ab make a 100,000-byte concatenation; prefix and suffix keep only
  // kMaxFactLiteral bytes from each end.
  for (int i = 0; i < 50000; ++i) pairs += "ab";
  const Lowered long_chain = lowered(patterns.parse(pairs));
  EXPECT_EQ(long_chain.root.min_length, 100000u);
  EXPECT_EQ(long_chain.root.prefix, pairs.substr(0, kMaxFactLiteral));
  EXPECT_EQ(long_chain.root.suffix, pairs.substr(pairs.size() - kMaxFactLiteral));

  // 999 nested capture groups around abc leave the facts of the bare literal.
  const Lowered groups = lowered(patterns.parse(std::string(999, '(') + "abc" + std::string(999, ')')));
  EXPECT_EQ(groups.facts, "exact abc len 3..3");
}

TEST(LowerNodeTree, DeepGraphsNeedNoDeepStack) {
  NodeGraph graph;
  std::vector<RegexNode*> operands;
  // 400,000 one-byte leaves, every third an x, are chained leaning left and leaning right under
  // each kind; both shapes must lower without failing.
  for (int i = 0; i < 400000; ++i) operands.push_back(graph.bytes(i % 3 == 0 ? "x" : "y"));
  for (RegexNodeKind kind : {RegexNodeKind::Concatenation, RegexNodeKind::Alternation}) {
    for (bool left : {true, false}) {
      Result<LoweredTree> tree = lowerNodeTree(*graph.chain(kind, operands, left));
      ASSERT_TRUE(tree.ok());
      const NodeFacts& f = tree->rootFacts();
      // A concatenation sums to 400,000 bytes and atoms, while an alternation of one-byte leaves
      // gives 1 for both.
      EXPECT_EQ(f.min_length, kind == RegexNodeKind::Concatenation ? 400000u : 1u);
      EXPECT_EQ(f.atom_count, kind == RegexNodeKind::Concatenation ? 400000u : 1u);
    }
  }
  RegexNode* nested = graph.bytes("q");
  for (std::uint32_t i = 0; i < 400000; ++i) {
    // Plus and capture wrappers alternate 400,000 deep; the expected form below shows captures
    // dropping out and the pluses folding to one.
    nested = i % 2 ? graph.capture(nested, i + 1) : graph.repeat(RegexNodeKind::Plus, nested);
  }
  Result<LoweredTree> tree = lowerNodeTree(*nested);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tableText(tree->table, tree->root), "plus('q')");
}

}  // namespace
}  // namespace sorvik
