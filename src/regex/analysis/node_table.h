// The interned form of a pattern: every distinct subtree once, addressed by
// a u32 id, its children given by ids. Two nodes share an id exactly when
// kind, distinguishing payload and children agree, so a repeated atom costs
// one entry however often it occurs. Children are always interned before
// their parent: a child's id is below its parent's, and walking ids upwards
// visits a table bottom-up.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFF;

// First child in the low half, second in the high half; kNoNode where absent.
inline std::uint64_t nodeChildren(std::uint32_t first, std::uint32_t second = kNoNode) {
  return std::uint64_t{first} | (std::uint64_t{second} << 32);
}
inline std::uint32_t firstChild(std::uint64_t children) { return static_cast<std::uint32_t>(children); }
inline std::uint32_t secondChild(std::uint64_t children) { return static_cast<std::uint32_t>(children >> 32); }

struct NodeHash {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
};

// A record has the RegexNode layout without child pointers: the payload of
// a composite node holds only its own data (lazy flag, capture index), and
// kinds without a payload keep it zero. A code-point class record refers to
// a range array the table does not own.
struct NodeTable {
  std::vector<RegexNode> node_records;
  std::vector<std::uint64_t> child_ids;
  std::vector<NodeHash> node_hashes;
  // 0 is an empty slot, else a node id plus one; empty before the first
  // insertion, afterwards a power of two of at least 64 slots.
  std::vector<std::uint32_t> slots;

  std::uint32_t size() const { return static_cast<std::uint32_t>(node_records.size()); }
  RegexNodeKind kind(std::uint32_t id) const { return node_records[id].kind(); }
};

// The record interned for a node of `kind`, payload taken from `source`
// where the kind has one (byte set, class, look, lazy flag, capture index).
RegexNode nodeRecord(RegexNodeKind kind, const RegexNode& source);
RegexNode bareRecord(RegexNodeKind kind);

// The id of the equal node already in the table, or of the newly appended
// one. A look's code takes part neither in the hash nor in the comparison:
// no reader of a table tells look codes apart. On OutOfMemory the table is
// unchanged.
Result<std::uint32_t> internNode(NodeTable& table, const RegexNode& record, std::uint64_t children);

// Repetition 0 star, 1 plus, 2 optional. A repetition of the empty node is
// the empty node, and one of the same laziness as its child's folds into a
// single node; one of the other laziness stays nested.
enum class Repetition : std::uint8_t { Star = 0, Plus = 1, Optional = 2 };
Result<std::uint32_t> makeRepetition(NodeTable& table, Repetition repetition, bool lazy, std::uint32_t child);

// Frees the lists and the index and leaves the table empty.
void deinitNodeTable(NodeTable& table);

}  // namespace sorvik
