// One shared UTF-8 decoding trie for all items of a code-point alphabet:
// a node's items are disjoint byte ranges, each leading to a child node or
// ending a character of one item. Equal sub-tries are one node, so the
// trie is a DAG in which a child always has a smaller id than its parent.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/unicode/utf8_ranges.h"

namespace sorvik {

inline constexpr std::size_t kMaxByteTrieNodes = 4096;
inline constexpr std::uint32_t kTrieLeaf = 0x80000000;  // target bit: names an item
inline constexpr std::uint32_t kNoTrieEdge = 0xFFFFFFFF;
// Bounds the sequences the build looks at over all its intervals; a
// pathological mix of overlapping classes stops here instead of running on.
inline constexpr std::uint64_t kByteTrieWorkBudget = std::uint64_t{1} << 25;

struct SequenceRecord {
  std::uint16_t class_id;  // the alphabet item the sequence encodes
  Utf8Sequence sequence;
};

// Covers bytes lo..hi; `target` is a child node, or an item with kTrieLeaf.
struct ByteTrieItem {
  std::uint32_t target;
  std::uint8_t lo;
  std::uint8_t hi;

  std::uint64_t key() const {
    return (std::uint64_t{target} << 32) | (std::uint64_t{hi} << 8) | lo;
  }
};

struct ByteTrie {
  std::vector<ByteTrieItem> items;  // each node's items contiguous, ascending
  std::vector<std::uint64_t> nodes;  // first item in the low half, count in the high
  std::vector<SequenceRecord> sequences;
  std::map<std::vector<std::uint64_t>, std::uint32_t> node_map;
  std::vector<std::uint64_t> key_scratch;
  // 256 entries per node: the target covering the byte, or kNoTrieEdge.
  std::vector<std::uint32_t> byte_table;
  std::uint32_t root_node = 0;
  std::uint64_t work = 0;

  std::span<const ByteTrieItem> itemsOf(std::uint32_t node) const {
    return {items.data() + (nodes[node] & 0xFFFFFFFF), static_cast<std::size_t>(nodes[node] >> 32)};
  }
  std::uint32_t edge(std::uint32_t node, std::uint8_t byte) const { return byte_table[std::size_t{node} * 256 + byte]; }
};

// The node of the sub-trie of `indices` (into `sequences`) from byte
// position `depth` on; with no index, the node without items. Malformed
// where one sequence ends and another goes on, or sequences of two items
// end, on the same byte; TooLarge past kMaxByteTrieNodes nodes or the work
// budget.
Result<std::uint32_t> buildByteTrie(ByteTrie& trie, std::span<const std::uint32_t> indices, unsigned depth);

// The node with exactly these items, interned on first sight.
Result<std::uint32_t> internByteTrieNode(ByteTrie& trie, std::span<const ByteTrieItem> items);

// Fills `byte_table` from the nodes.
Error fillByteTable(ByteTrie& trie);

}  // namespace sorvik
