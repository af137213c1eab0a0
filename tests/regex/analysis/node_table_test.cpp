/*
 * Tests the node table that gives one id to equal regex node records. internNode returns the same
 * id for an equal record with equal children. makeRepetition folds nested repetitions. internTree,
 * flattenChain and buildBalancedChain turn parsed chains into balanced binary nodes. Helpers build
 * one-byte ByteSet records, intern them while checking that the call succeeded, and render an
 * interned pattern through tableText. The tests check id sharing, which parts of a record decide
 * identity, growth of the slot index, folding by laziness, and the shape of flattened chains.
 */
#include "regex/analysis/node_table.h"

#include <gtest/gtest.h>

#include "regex/analysis/intern_tree.h"
#include "regex/node_test_support.h"

namespace sorvik {
namespace {

RegexNode byteRecord(std::uint8_t byte) {
  RegexNode record = bareRecord(RegexNodeKind::ByteSet);
  addByteRange(record.set, byte, byte);
  return record;
}

// children defaults to nodeChildren(kNoNode) for leaves; a failed intern is reported and returns
// kNoNode, so the test can go on.
std::uint32_t internOk(NodeTable& table, const RegexNode& record, std::uint64_t children = nodeChildren(kNoNode)) {
  Result<std::uint32_t> id = internNode(table, record, children);
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : kNoNode;
}

std::string interned(std::string_view pattern, std::string_view flags = "") {
  ParsedPatterns patterns;
  const RegexNode& root = patterns.parse(pattern, flags);
  NodeTable table;
  InternMemo memo;
  Result<std::uint32_t> id = internTree(root, memo, table);
  // An interning error shows by name instead of a table form.
  if (!id) return std::string(errorName(id.error()));
  return tableText(table, *id);
}

TEST(NodeTable, EqualRecordAndChildrenShareOneId) {
  NodeTable table;
  const std::uint32_t a = internOk(table, byteRecord('a'));
  const std::uint32_t b = internOk(table, byteRecord('b'));
  const RegexNode cat = bareRecord(RegexNodeKind::Concatenation);
  // nodeChildren packs both ids into one 64-bit value, so order matters and (b, a) below makes a
  // new node.
  const std::uint32_t ab = internOk(table, cat, nodeChildren(a, b));
  EXPECT_EQ(internOk(table, byteRecord('a')), a);
  EXPECT_EQ(internOk(table, cat, nodeChildren(a, b)), ab);
  EXPECT_NE(internOk(table, cat, nodeChildren(b, a)), ab);
  // Four distinct nodes result: a, b, cat(a,b) and cat(b,a), with one entry per node in each table
  // array.
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.child_ids.size(), 4u);
  EXPECT_EQ(table.node_hashes.size(), 4u);
  // Children always come before their parent.
  EXPECT_LT(a, ab);
  EXPECT_LT(b, ab);
}

TEST(NodeTable, PayloadDecidesIdentity) {
  NodeTable table;
  RegexNode one = byteRecord('a');
  RegexNode other = one;
  addByteRange(other.set, 0xFF, 0xFF);
  // Adding byte 0xFF changes the set payload, so the two records get separate ids.
  EXPECT_NE(internOk(table, one), internOk(table, other));

  const CodePointRange first[] = {{0x61, 0x7A}, {0xE9, 0xEA}};
  const CodePointRange second[] = {{0x61, 0x7A}, {0xE9, 0xEB}};
  const CodePointRange copy[] = {{0x61, 0x7A}, {0xE9, 0xEA}};
  auto classRecord = [](const CodePointRange* ranges) {
    RegexNode record = bareRecord(RegexNodeKind::CodePointClass);
    // The record points at two ranges in the caller's array, and the case with copy shows that
    // ranges of equal value intern to the same id.
    record.code_points = {ranges, 2};
    return record;
  };
  const std::uint32_t c1 = internOk(table, classRecord(first));
  EXPECT_NE(internOk(table, classRecord(second)), c1);
  EXPECT_EQ(internOk(table, classRecord(copy)), c1) << "equal ranges in another array are the same class";

  RegexNode lazy = bareRecord(RegexNodeKind::Star);
  lazy.repeat.lazy = 1;
  const std::uint32_t a = internOk(table, one);
  EXPECT_NE(internOk(table, bareRecord(RegexNodeKind::Star), nodeChildren(a)), internOk(table, lazy, nodeChildren(a)));

  RegexNode group1 = bareRecord(RegexNodeKind::CaptureGroup);
  group1.capture.index = 1;
  RegexNode group2 = group1;
  group2.capture.index = 2;
  // The capture index is part of identity, so groups 1 and 2 around the same child stay apart.
  EXPECT_NE(internOk(table, group1, nodeChildren(a)), internOk(table, group2, nodeChildren(a)));

  // No reader tells look codes apart, so they all share one node.
  RegexNode start = bareRecord(RegexNodeKind::Look);
  start.look = kLookWordStart;
  RegexNode boundary = start;
  boundary.look = kLookWordBoundary;
  EXPECT_EQ(internOk(table, start), internOk(table, boundary));
}

TEST(NodeTable, IndexGrowsWhenTheFortySixthNodeArrives) {
  NodeTable table;
  for (unsigned b = 0; b < 45; ++b) internOk(table, byteRecord(static_cast<std::uint8_t>(b)));
  // The index holds 64 slots through 45 nodes and 128 once the 46th arrives, so it grows when the
  // load would pass 45/64.
  EXPECT_EQ(table.slots.size(), 64u);
  internOk(table, byteRecord(45));
  EXPECT_EQ(table.slots.size(), 128u);
  // Every node is still found after the move to the larger index.
  for (unsigned b = 0; b < 46; ++b) EXPECT_EQ(internOk(table, byteRecord(static_cast<std::uint8_t>(b))), b);
  for (unsigned b = 46; b < 256; ++b) internOk(table, byteRecord(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(table.size(), 256u);
  // After 256 nodes the index keeps at least 1.4 slots per node.
  EXPECT_GE(table.slots.size() * 10, table.size() * 14u);
  deinitNodeTable(table);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(table.slots.empty());
}

TEST(NodeTable, RepetitionsFoldByLaziness) {
  struct Case {
    Repetition outer;
    bool outer_lazy;
    RegexNodeKind inner;
    bool inner_lazy;
    const char* expected;
  };
  // Equal laziness folds: plus over plus stays plus, any mix with optional or star becomes star,
  // and opt over opt stays opt. A lazy and a greedy layer stay nested.
  const Case cases[] = {
      {Repetition::Plus, false, RegexNodeKind::Plus, false, "plus('a')"},
      {Repetition::Optional, false, RegexNodeKind::Plus, false, "star('a')"},
      {Repetition::Plus, false, RegexNodeKind::Optional, false, "star('a')"},
      {Repetition::Optional, false, RegexNodeKind::Optional, false, "opt('a')"},
      {Repetition::Star, true, RegexNodeKind::Plus, true, "star?('a')"},
      {Repetition::Plus, false, RegexNodeKind::Star, false, "star('a')"},
      {Repetition::Star, true, RegexNodeKind::Plus, false, "star?(plus('a'))"},
      {Repetition::Plus, false, RegexNodeKind::Star, true, "plus(star?('a'))"},
  };
  for (const Case& c : cases) {
    NodeTable table;
    const std::uint32_t a = internOk(table, byteRecord('a'));
    RegexNode inner = bareRecord(c.inner);
    inner.repeat.lazy = c.inner_lazy ? 1 : 0;
    const std::uint32_t child = internOk(table, inner, nodeChildren(a));
    Result<std::uint32_t> id = makeRepetition(table, c.outer, c.outer_lazy, child);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(tableText(table, *id), c.expected);
  }
  NodeTable table;
  const std::uint32_t empty = internOk(table, bareRecord(RegexNodeKind::Empty));
  // A repetition of Empty returns the Empty id itself and adds no node.
  EXPECT_EQ(*makeRepetition(table, Repetition::Plus, false, empty), empty);
  EXPECT_EQ(table.size(), 1u);
}

TEST(InternTree, ChainsAreFlattenedCollapsedAndBalanced) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // x|x collapses to one node while a|b|a keeps both a's. Five operands split as ab and cde. aaab
  // puts its run of a's in its own subtree before b. Captures with different indexes stay apart,
  // and nested stars are not folded here.
  const Case cases[] = {
      {"x|x", "'x'"},
      {"a|b|a", "alt('a',alt('b','a'))"},
      {"abcde", "cat(cat('a','b'),cat('c',cat('d','e')))"},
      {"(?:ab)(?:cd)e", "cat(cat('a','b'),cat('c',cat('d','e')))"},
      {"aaab", "cat(cat('a',cat('a','a')),'b')"},
      {"(a)(a)", "cat(cap1('a'),cap2('a'))"},
      {"(?:a*)*", "star(star('a'))"},
      {"", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(interned(c.pattern), c.expected) << c.pattern;
}

TEST(InternTree, BoundedRepetitionCostsAHandfulOfNodes) {
  ParsedPatterns patterns;
  NodeTable table;
  InternMemo memo;
  Result<std::uint32_t> id = internTree(patterns.parse("a{4}"), memo, table);
  ASSERT_TRUE(id.ok());
  // Only three nodes are made: 'a', cat(a,a), and a root whose two children are the same aa id.
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(tableText(table, *id), "cat(cat('a','a'),cat('a','a'))");
  const std::uint32_t aa = firstChild(table.child_ids[*id]);
  EXPECT_EQ(secondChild(table.child_ids[*id]), aa);
}

TEST(InternTree, ChainOperandsInOrderForBothNestings) {
  NodeGraph graph;
  std::vector<RegexNode*> operands;
  for (char c : std::string_view("abcde")) operands.push_back(graph.bytes(std::string(1, c)));
  for (bool left : {true, false}) {
    RegexNode* chain = graph.chain(RegexNodeKind::Concatenation, operands, left);
    InternMemo memo;
    // Both nestings count five operands and flatten them in source order; read as an alternation,
    // the chain is a single operand.
    EXPECT_EQ(countChainOperands(*chain, RegexNodeKind::Concatenation, memo), 5u);
    std::vector<const RegexNode*> flat;
    flattenChain(*chain, RegexNodeKind::Concatenation, memo, flat);
    ASSERT_EQ(flat.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(flat[i], operands[i]);
    EXPECT_EQ(countChainOperands(*chain, RegexNodeKind::Alternation, memo), 1u);
    NodeTable table;
    Result<std::uint32_t> id = internChain(memo, table, *chain, RegexNodeKind::Concatenation);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(tableText(table, *id), "cat(cat('a','b'),cat('c',cat('d','e')))");
  }
  NodeTable table;
  // Three copies of id 0, the 'q' node interned below, balance into a right-leaning alternation
  // without merging.
  const std::uint32_t ids[] = {0, 0, 0};
  internOk(table, byteRecord('q'));
  EXPECT_EQ(tableText(table, *buildBalancedChain(table, RegexNodeKind::Alternation, ids)), "alt('q',alt('q','q'))");
}

}  // namespace
}  // namespace sorvik
