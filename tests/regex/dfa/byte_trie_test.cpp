/*
 * Tests buildByteTrie, internByteTrieNode and fillByteTable on tries built from code-point ranges.
 * trieOf turns each item's ranges into UTF-8 byte sequences tagged with the item. buildAll hands
 * every sequence to the build, and nodeText prints a node's items so a whole level can be compared
 * as one string. The cases cover shared suffix nodes, leaves that name items, refusal of overlaps,
 * the node limit and the per-byte edge table.
 */
#include "regex/dfa/byte_trie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/syntax/code_point_range.h"

namespace sorvik {
namespace {

// Every sequence of each item's ranges, in item order.
ByteTrie trieOf(const std::vector<std::vector<CodePointRange>>& items) {
  ByteTrie trie;
  for (std::size_t item = 0; item < items.size(); ++item) {
    for (const CodePointRange& range : items[item]) {
      // The iterator yields one sequence per call until it returns empty; every sequence keeps the
      // index of the item it came from.
      Utf8SequenceIterator it = utf8SequencesOf(range.lo, range.hi);
      while (auto sequence = utf8RangeSequences(it)) {
        trie.sequences.push_back({static_cast<std::uint16_t>(item), *sequence});
      }
    }
  }
  return trie;
}

// "[lo-hi]->child" or "[lo-hi]=item" per item of the node.
std::string nodeText(const ByteTrie& trie, std::uint32_t node) {
  std::string text;
  for (const ByteTrieItem& item : trie.itemsOf(node)) {
    char part[48];
    // A leaf target carries kTrieLeaf with the item number in its other bits; any other target is
    // a node index.
    if (item.target & kTrieLeaf) {
      std::snprintf(part, sizeof part, "%s[%02X-%02X]=%u", text.empty() ? "" : " ", item.lo, item.hi,
                    item.target & ~kTrieLeaf);
    } else {
      std::snprintf(part, sizeof part, "%s[%02X-%02X]->%u", text.empty() ? "" : " ", item.lo, item.hi, item.target);
    }
    text += part;
  }
  return text;
}

Result<std::uint32_t> buildAll(ByteTrie& trie) {
  std::vector<std::uint32_t> all(trie.sequences.size());
  // Every sequence index goes in, in order, so buildAll never leaves a sequence out.
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return buildByteTrie(trie, all, 0);
}

TEST(ByteTrie, SharesNodesAndNamesItemsAtTheLeaves) {
  ByteTrie ascii = trieOf({{{0, 0x7F}}});
  Result<std::uint32_t> root = buildAll(ascii);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(nodeText(ascii, *root), "[00-7F]=0");

  ByteTrie accents = trieOf({{{0xE9, 0xE9}}, {{0xE8, 0xE8}}});
  root = buildAll(accents);
  ASSERT_TRUE(root.ok());
  // U+E9 is C3 A9 and U+E8 is C3 A8. Both pass through lead byte C3 into node 0, whose items sort
  // by byte, so item 1 (A8) comes first.
  EXPECT_EQ(nodeText(accents, *root), "[C3-C3]->0");
  EXPECT_EQ(nodeText(accents, 0), "[A8-A8]=1 [A9-A9]=0");

  // Every scalar value: equal suffixes share one node.
  ByteTrie everything = trieOf({{{0, kMaxCodePoint}}});
  root = buildAll(everything);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(nodeText(everything, *root),
            "[00-7F]=0 [C2-DF]->0 [E0-E0]->1 [E1-EC]->2 [ED-ED]->3 [EE-EF]->2 [F0-F0]->4 [F1-F3]->5 [F4-F4]->6");
  EXPECT_EQ(everything.nodes.size(), 8u);

  ByteTrie none;
  root = buildAll(none);
  ASSERT_TRUE(root.ok());
  // With no sequences the build still returns a root, one that has no items.
  EXPECT_EQ(nodeText(none, *root), "");
}

TEST(ByteTrie, RefusesOverlappingSequences) {
  ByteTrie same = trieOf({{{'a', 'c'}}, {{'b', 'b'}}});
  // 'b' falls in the ranges of both items.
  EXPECT_EQ(buildAll(same).error(), Error::Malformed);
  // One sequence ends on a byte where another goes on.
  ByteTrie prefix;
  Utf8Sequence one, two;
  one.length = 1;
  one.ranges[0] = {0xC3, 0xC3};
  two.length = 2;
  two.ranges[0] = {0xC3, 0xC3};
  two.ranges[1] = {0x80, 0xBF};
  prefix.sequences = {{0, one}, {1, two}};
  EXPECT_EQ(buildAll(prefix).error(), Error::Malformed);
}

TEST(ByteTrie, InternsUpToTheNodeLimit) {
  ByteTrie trie;
  auto leafNode = [&](std::uint32_t n) {
    // The low 16 bits of n go to the target and the rest to lo, so each n gives a node of its own.
    const ByteTrieItem item{kTrieLeaf | (n & 0xFFFF), static_cast<std::uint8_t>(n >> 16), 0xFF};
    return internByteTrieNode(trie, std::span(&item, 1));
  };
  for (std::uint32_t n = 0; n < kMaxByteTrieNodes; ++n) ASSERT_EQ(*leafNode(n), n);
  EXPECT_EQ(leafNode(kMaxByteTrieNodes).error(), Error::TooLarge);
  // A node already interned is still found after the limit has refused a new one.
  EXPECT_EQ(*leafNode(5), 5u);
}

TEST(ByteTrie, TableGivesTheTargetOfEveryByte) {
  ByteTrie trie = trieOf({{{0xE9, 0xE9}}, {{'a', 'b'}}});
  Result<std::uint32_t> root = buildAll(trie);
  ASSERT_TRUE(root.ok());
  // The edge table is filled after the build and before edge is read.
  ASSERT_FALSE(failed(fillByteTable(trie)));
  // 'a' reaches the leaf of item 1 and 'c' lies outside 'a'-'b'. C3 leads to node 0, where only A9
  // goes on.
  EXPECT_EQ(trie.edge(*root, 'a'), kTrieLeaf | 1);
  EXPECT_EQ(trie.edge(*root, 'c'), kNoTrieEdge);
  EXPECT_EQ(trie.edge(*root, 0xC3), 0u);
  EXPECT_EQ(trie.edge(0, 0xA9), kTrieLeaf | 0);
  EXPECT_EQ(trie.edge(0, 0xA8), kNoTrieEdge);
}

}  // namespace
}  // namespace sorvik
