/*
 * Runs whole-tree rewrites over the parsed node graph. visitEachNodeOnce walks with an explicit
 * stack and marks each node it visits with a flag bit in the kind byte, so a node reached along
 * several paths is rewritten only once; a second walk then clears the marks. Both passes hand it a
 * lambda that touches only class nodes. Each such class is turned into a RangeList, edited, and
 * rebuilt through classToNode, which may change the node's kind.
 */
#include "regex/syntax/tree_passes.h"

#include <vector>

#include "regex/syntax/byte_set.h"
#include "regex/syntax/class_ranges.h"
#include "regex/syntax/node_builder.h"

namespace sorvik {
namespace {

// A high bit of the kind byte marks the nodes one walk has visited; the
// walk clears every mark again before it returns.
constexpr std::uint8_t kVisitedMark = 0x10;

// Right is pushed before left so the left child is popped and visited first. Leaf kinds push
// nothing.
void pushChildren(std::vector<RegexNode*>& stack, const RegexNode& node) {
  switch (node.kind()) {
    case RegexNodeKind::Concatenation:
    case RegexNodeKind::Alternation:
      stack.push_back(node.pair.right);
      stack.push_back(node.pair.left);
      break;
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional:
      stack.push_back(node.repeat.child);
      break;
    case RegexNodeKind::CaptureGroup:
      stack.push_back(node.capture.child);
      break;
    default:
      break;
  }
}

// Calls visit once on every node reachable from root, stopping at the
// first error.
template <class Visit>
Error visitEachNodeOnce(RegexNode* root, Visit visit) {
  // The first walk stops at the first failing visit, but the clearing walk still runs, so the
  // marks are undone on every path.
  Error error = Error::None;
  std::vector<RegexNode*> stack{root};
  while (!stack.empty() && !failed(error)) {
    RegexNode* node = stack.back();
    stack.pop_back();
    if (node->kind_byte & kVisitedMark) continue;
    error = visit(*node);  // may rewrite the kind byte
    // The mark is set only after visit, because a visit that rewrites the kind byte would
    // otherwise drop it.
    node->kind_byte |= kVisitedMark;
    pushChildren(stack, *node);
  }
  // This walk descends only through marked nodes and unmarks each one as it goes, so a node
  // reached again by another path is skipped.
  stack.assign(1, root);
  while (!stack.empty()) {
    RegexNode* node = stack.back();
    stack.pop_back();
    if (!(node->kind_byte & kVisitedMark)) continue;
    node->kind_byte &= static_cast<std::uint8_t>(~kVisitedMark);
    pushChildren(stack, *node);
  }
  return error;
}

Error copyClassRanges(const RegexNode& node, RangeList& list) {
  // A code-point class already holds ranges. A byte set is first converted into runs of bytes.
  if (node.kind() == RegexNodeKind::CodePointClass) return list.appendNonEmpty(node.classRanges());
  return appendByteRuns(node.set, list);
}

bool isClass(const RegexNode& node) {
  return node.kind() == RegexNodeKind::ByteSet || node.kind() == RegexNodeKind::CodePointClass;
}

}  // namespace

Error foldClassNode(RegexArena& arena, RegexNode& node) {
  RangeList list;
  SORVIK_TRY(copyClassRanges(node, list));
  SORVIK_TRY(foldCaseRanges(list));
  return classToNode(list, arena, node);
}

Error foldCaseInTree(RegexArena& arena, RegexNode* root, bool unicode) {
  return visitEachNodeOnce(root, [&](RegexNode& node) -> Error {
    if (node.kind() == RegexNodeKind::ByteSet && !unicode) {
      foldAsciiLetters(node.set);
      return Error::None;
    }
    return isClass(node) ? foldClassNode(arena, node) : Error::None;
  });
}

Error stripCarriageReturn(RegexArena& arena, RegexNode* root) {
  return visitEachNodeOnce(root, [&](RegexNode& node) -> Error {
    if (node.kind() == RegexNodeKind::ByteSet) {
      // '\r' is 13, so its bit lies in word 0 of the byte set.
      node.set[0] &= ~(std::uint64_t{1} << '\r');
      return Error::None;
    }
    if (node.kind() != RegexNodeKind::CodePointClass) return Error::None;
    RangeList list;
    SORVIK_TRY(copyClassRanges(node, list));
    SORVIK_TRY(removeCodePoint(list, '\r'));
    return classToNode(list, arena, node);
  });
}

}  // namespace sorvik
