/*
 * Builds the shared UTF-8 trie node by node. buildNode cuts one byte position into intervals where
 * the same sequences are active, and recurses on the sequences that go on past it. It passes every
 * finished item list to internByteTrieNode, which returns an existing id for an identical list.
 * Children are interned before their parent, so equal sub-tries collapse into one node.
 * fillByteTable runs after the build and expands each node's items into a row of 256 targets.
 */
#include "regex/dfa/byte_trie.h"

#include <algorithm>
#include <new>

namespace sorvik {
namespace {

Result<std::uint32_t> buildNode(ByteTrie& trie, std::span<const std::uint32_t> indices, unsigned depth) {
  if (indices.empty()) return internByteTrieNode(trie, {});
  auto rangeOf = [&](std::uint32_t index) { return trie.sequences[index].sequence.ranges[depth]; };

  // Every range start and every one-past-end becomes a cut point. hi + 1 is held in 16 bits, so a
  // range ending at 0xFF gives 256. Between two neighbouring cut points, the set of covering
  // ranges cannot change.
  std::vector<std::uint16_t> bounds;
  for (std::uint32_t index : indices) {
    bounds.push_back(rangeOf(index).lo);
    bounds.push_back(static_cast<std::uint16_t>(rangeOf(index).hi + 1));
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  std::vector<std::uint32_t> by_start(indices.begin(), indices.end());
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rangeOf(a).lo < rangeOf(b).lo; });
  std::vector<std::uint32_t> active, going_on;
  std::vector<ByteTrieItem> node_items;
  std::size_t next_start = 0;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::uint16_t first = bounds[k];
    // Ranges ending before this interval leave, and ranges starting at it join. Every start is
    // itself a cut point, so no range is skipped by the single cursor.
    std::erase_if(active, [&](std::uint32_t index) { return rangeOf(index).hi < first; });
    for (; next_start < by_start.size() && rangeOf(by_start[next_start]).lo == first; ++next_start) {
      active.push_back(by_start[next_start]);
    }
    if (active.empty()) continue;
    // Work counts each active sequence once per interval, summed over the whole recursion.
    trie.work += active.size();
    if (trie.work > kByteTrieWorkBudget) return Error::TooLarge;

    going_on.clear();
    std::uint32_t ending_item = kNoTrieEdge;
    // A sequence longer than depth + 1 goes on to a child. The shorter ones end on this byte and
    // must all name one item.
    for (std::uint32_t index : active) {
      const SequenceRecord& record = trie.sequences[index];
      if (record.sequence.length > depth + 1) {
        going_on.push_back(index);
      } else if (ending_item == kNoTrieEdge || ending_item == record.class_id) {
        ending_item = record.class_id;
      } else {
        return Error::Malformed;
      }
    }
    if (ending_item != kNoTrieEdge && !going_on.empty()) return Error::Malformed;
    std::uint32_t target = ending_item | kTrieLeaf;
    if (ending_item == kNoTrieEdge) {
      std::sort(going_on.begin(), going_on.end());
      Result<std::uint32_t> child = buildNode(trie, going_on, depth + 1);
      if (!child) return child.error();
      target = *child;
    }
    const auto lo = static_cast<std::uint8_t>(first);
    const auto hi = static_cast<std::uint8_t>(bounds[k + 1] - 1);
    // Neighbouring intervals with the same target merge into one item. For example, 0x80-0x8F and
    // 0x90-0xBF leading to one child become 0x80-0xBF.
    if (!node_items.empty() && node_items.back().target == target && node_items.back().hi + 1 == lo) {
      node_items.back().hi = hi;
    } else {
      node_items.push_back({target, lo, hi});
    }
  }
  return internByteTrieNode(trie, node_items);
}

}  // namespace

Result<std::uint32_t> internByteTrieNode(ByteTrie& trie, std::span<const ByteTrieItem> items) {
  try {
    trie.key_scratch.clear();
    for (const ByteTrieItem& item : items) trie.key_scratch.push_back(item.key());
    // The key is the packed (target, hi, lo) of every item in order, so two nodes are equal only
    // when their item lists match exactly.
    if (auto found = trie.node_map.find(trie.key_scratch); found != trie.node_map.end()) return found->second;
    if (trie.nodes.size() >= kMaxByteTrieNodes) return Error::TooLarge;
    const auto id = static_cast<std::uint32_t>(trie.nodes.size());
    trie.node_map.emplace(trie.key_scratch, id);
    trie.nodes.push_back((std::uint64_t{items.size()} << 32) | trie.items.size());
    trie.items.insert(trie.items.end(), items.begin(), items.end());
    return id;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<std::uint32_t> buildByteTrie(ByteTrie& trie, std::span<const std::uint32_t> indices, unsigned depth) {
  try {
    return buildNode(trie, indices, depth);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Error fillByteTable(ByteTrie& trie) {
  try {
    // Bytes that no item covers stay kNoTrieEdge. A node's items are disjoint, so each byte is
    // written at most once.
    trie.byte_table.assign(trie.nodes.size() * 256, kNoTrieEdge);
    for (std::uint32_t node = 0; node < trie.nodes.size(); ++node) {
      for (const ByteTrieItem& item : trie.itemsOf(node)) {
        std::fill(trie.byte_table.begin() + node * 256 + item.lo, trie.byte_table.begin() + node * 256 + item.hi + 1,
                  item.target);
      }
    }
    return Error::None;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
