// One node of a parsed pattern: a payload as large as a 256-bit set
// followed by a kind byte. Only the payload fields of the node's kind are
// defined. Nodes refer to their children by pointer; a bounded repetition
// refers to its atom several times, so the tree is a directed acyclic
// graph and one node can have several parents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"

namespace sorvik {

// The low four bits of the kind byte; the parser writes the high four as
// zero and readers mask them off.
enum class RegexNodeKind : std::uint8_t {
  Empty = 0,           // matches the empty string
  ByteSet = 1,         // one byte of `set`
  CodePointClass = 2,  // one UTF-8 encoded code point inside `ranges`
  StartAnchor = 3,     // start of a line
  EndAnchor = 4,       // end of a line
  BufferStart = 5,     // start of the searched buffer
  BufferEnd = 6,       // end of the searched buffer
  Look = 7,            // word-context assertion `look`
  Concatenation = 8,   // pair.left, then pair.right
  Alternation = 9,     // pair.left or pair.right, left first
  Star = 10,           // repeat.child zero or more times
  Plus = 11,           // repeat.child one or more times
  Optional = 12,       // repeat.child zero times or once
  CaptureGroup = 13,   // capture.child, numbered capture.index
};

// A look code is a truth table: with B = 1 when the character before the
// position is a word character and A = 1 when the one at the position is,
// the assertion holds when bit 2·B + A is set. The codes the parser makes:
inline constexpr std::uint8_t kLookWordStart = 2;      // \< \b{start}
inline constexpr std::uint8_t kLookStartHalf = 3;      // \b{start-half}: no word character before
inline constexpr std::uint8_t kLookWordEnd = 4;        // \> \b{end}
inline constexpr std::uint8_t kLookEndHalf = 5;        // \b{end-half}: no word character at
inline constexpr std::uint8_t kLookWordBoundary = 6;   // \b
inline constexpr std::uint8_t kLookNotBoundary = 9;    // \B

struct RegexNode;

// Ranges sorted, pairwise disjoint and not adjacent, at least one ending
// at or above U+0080 (an all-ASCII class is a byte set instead).
struct CodePointClassPayload {
  const CodePointRange* ranges;
  std::uint64_t count;
};

struct NodePair {
  RegexNode* left;
  RegexNode* right;
};

struct NodeRepeat {
  RegexNode* child;
  std::uint8_t lazy;  // 0 or 1; bit 0 of the payload's second word
};

struct NodeCapture {
  RegexNode* child;
  std::uint32_t index;  // capturing groups count from 1 by opening parenthesis
};

struct RegexNode {
  union {
    ByteSet set;                         // ByteSet
    CodePointClassPayload code_points;   // CodePointClass
    std::uint8_t look;                   // Look: the code in the low four bits
    NodePair pair;                       // Concatenation, Alternation
    NodeRepeat repeat;                   // Star, Plus, Optional
    NodeCapture capture;                 // CaptureGroup
  };
  std::uint8_t kind_byte;

  RegexNodeKind kind() const { return static_cast<RegexNodeKind>(kind_byte & 0x0F); }
  std::span<const CodePointRange> classRanges() const {
    return {code_points.ranges, static_cast<std::size_t>(code_points.count)};
  }
};
static_assert(sizeof(RegexNode::set) == 32);
static_assert(offsetof(RegexNode, kind_byte) == 32);
static_assert(offsetof(NodeRepeat, lazy) == 8);

}  // namespace sorvik
