/*
 * Builds RegexNodes in the parse's arena. makeNode takes raw storage from the arena, constructs a
 * default node in it and sets its kind. Each typed maker then fills in one payload, and only when
 * that succeeded. A class payload is either an inline byte set or an arena copy of canonical
 * ranges: the copy is used once any code point at or above U+0080 is present.
 */
#include "regex/syntax/node_builder.h"

#include <algorithm>
#include <new>

namespace sorvik {

namespace {
void setKind(RegexNode& node, RegexNodeKind kind) { node.kind_byte = static_cast<std::uint8_t>(kind); }
}  // namespace

Result<RegexNode*> makeNode(RegexArena& arena, RegexNodeKind kind) {
  RegexNode* node = arena.newNode();
  // A null block means either the budget or the heap ran out, and arenaError tells which.
  if (node == nullptr) return arenaError(arena);
  // The arena hands out raw memory, so a node is constructed in it before any field is set.
  node = new (node) RegexNode;
  setKind(*node, kind);
  return node;
}

Result<RegexNode*> makeByteSetNode(RegexArena& arena, const ByteSet& set) {
  Result<RegexNode*> node = makeNode(arena, RegexNodeKind::ByteSet);
  if (node) (*node)->set = set;
  return node;
}

Result<RegexNode*> makeLookNode(RegexArena& arena, std::uint8_t code) {
  Result<RegexNode*> node = makeNode(arena, RegexNodeKind::Look);
  if (node) (*node)->look = code;
  return node;
}

Result<RegexNode*> makePairNode(RegexArena& arena, RegexNodeKind kind, RegexNode* left, RegexNode* right) {
  Result<RegexNode*> node = makeNode(arena, kind);
  if (node) (*node)->pair = {left, right};
  return node;
}

Result<RegexNode*> makeRepeatNode(RegexArena& arena, RegexNodeKind kind, RegexNode* child, bool lazy) {
  Result<RegexNode*> node = makeNode(arena, kind);
  if (node) (*node)->repeat = {child, static_cast<std::uint8_t>(lazy ? 1 : 0)};
  return node;
}

Result<RegexNode*> makeCaptureNode(RegexArena& arena, RegexNode* child, std::uint32_t index) {
  Result<RegexNode*> node = makeNode(arena, RegexNodeKind::CaptureGroup);
  if (node) (*node)->capture = {child, index};
  return node;
}

Error classToNode(RangeList& list, RegexArena& arena, RegexNode& node) {
  canonicalizeRanges(list);
  std::span<const CodePointRange> ranges = list.ranges();
  // In a canonical list the last range has the largest hi, so checking it alone decides whether
  // any member is at or above 0x80.
  if (!ranges.empty() && ranges.back().hi >= 0x80) {
    CodePointRange* copy = arena.newRanges(ranges.size());
    if (copy == nullptr) return arenaError(arena);
    std::copy(ranges.begin(), ranges.end(), copy);
    setKind(node, RegexNodeKind::CodePointClass);
    node.code_points = {copy, ranges.size()};
    return Error::None;
  }
  ByteSet set{};
  for (const CodePointRange& range : ranges)
    addByteRange(set, static_cast<std::uint8_t>(range.lo), static_cast<std::uint8_t>(range.hi));
  setKind(node, RegexNodeKind::ByteSet);
  node.set = set;
  return Error::None;
}

Result<RegexNode*> makeCodePointNode(RegexArena& arena, std::uint32_t code_point) {
  // ASCII becomes a byte set, which needs no arena range storage.
  if (code_point < 0x80) {
    ByteSet set{};
    addByteRange(set, static_cast<std::uint8_t>(code_point), static_cast<std::uint8_t>(code_point));
    return makeByteSetNode(arena, set);
  }
  CodePointRange* range = arena.newRanges(1);
  if (range == nullptr) return arenaError(arena);
  *range = {code_point, code_point};
  Result<RegexNode*> node = makeNode(arena, RegexNodeKind::CodePointClass);
  if (node) (*node)->code_points = {range, 1};
  return node;
}

}  // namespace sorvik
