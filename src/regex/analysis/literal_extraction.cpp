/*
 * Reads literal sets out of a pattern in two ways. prefilterAlternatives marks the lowered table's
 * nodes reachable from the root, then derives for each one, children before parents, a set of
 * literals one of which every match contains. completeLiteralSet walks the parsed tree and lists
 * an alternation's literals when every branch is one. An empty or absent set claims nothing, and
 * std::bad_alloc becomes OutOfMemory.
 */
#include "regex/analysis/literal_extraction.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "regex/analysis/literal_of_node.h"

namespace sorvik {

namespace {

using LiteralViews = std::vector<std::string_view>;

std::size_t shortest(const LiteralViews& set) {
  // An empty set gives the largest size_t.
  std::size_t length = static_cast<std::size_t>(-1);
  for (std::string_view literal : set) length = std::min(length, literal.size());
  return length;
}

// Both sides' literals once each, or nothing past the cap.
LiteralViews unite(const LiteralViews& a, const LiteralViews& b) {
  LiteralViews set = a;
  for (std::string_view literal : b) {
    if (std::find(set.begin(), set.end(), literal) == set.end()) set.push_back(literal);
  }
  // A cut-down union would miss the literals of some matches, so past the cap the result is empty,
  // which means unknown.
  if (set.size() > kMaxAlternativeLiterals) set.clear();
  return set;
}

}  // namespace

Result<LiteralStrings> prefilterAlternatives(const LoweredTree& tree) {
  try {
    const NodeTable& table = tree.table;
    const std::uint32_t root = tree.root;
    if (root == kNoNode) return LiteralStrings{};
    // Reachable nodes only: the table also holds the first-pass nodes the
    // rewrite replaced. A child's id is below its parent's, so one sweep
    // downwards marks and one upwards derives.
    std::vector<std::uint8_t> reachable(root + 1, 0);
    reachable[root] = 1;
    // The test id-- > 0 runs from root down to 0, so every node is marked before its own children
    // are visited.
    for (std::uint32_t id = root + 1; id-- > 0;) {
      if (!reachable[id]) continue;
      const std::uint64_t children = table.child_ids[id];
      if (firstChild(children) != kNoNode) reachable[firstChild(children)] = 1;
      if (secondChild(children) != kNoNode) reachable[secondChild(children)] = 1;
    }
    std::vector<LiteralViews> sets(root + 1);
    for (std::uint32_t id = 0; id <= root; ++id) {
      if (!reachable[id]) continue;
      const std::string_view own = tree.facts[id].inner;
      // A contained literal of three bytes or more is used alone as a set of one.
      if (own.size() >= 3) {
        sets[id] = {own};
        continue;
      }
      const std::uint64_t children = table.child_ids[id];
      LiteralViews derived;
      switch (table.kind(id)) {
        case RegexNodeKind::Concatenation: {
          const LiteralViews& a = sets[firstChild(children)];
          const LiteralViews& b = sets[secondChild(children)];
          if (!a.empty() && !b.empty()) {
            // Every match holds a literal from each side, so the side whose shortest literal is
            // longer wins, and the left wins a tie: a = {ab, xyz}, b = {hello} keeps b.
            derived = shortest(b) > shortest(a) ? b : a;
          } else {
            derived = a.empty() ? b : a;
          }
          break;
        }
        case RegexNodeKind::Alternation: {
          const LiteralViews& a = sets[firstChild(children)];
          const LiteralViews& b = sets[secondChild(children)];
          // If either side has no set, the alternation has none either.
          if (!a.empty() && !b.empty()) derived = unite(a, b);
          break;
        }
        case RegexNodeKind::Plus:
        case RegexNodeKind::CaptureGroup: derived = sets[firstChild(children)]; break;
        default: break;
      }
      // A one- or two-byte own literal still wins over a set whose shortest member is no longer
      // than it: ab beats {a, xyz}.
      if (!own.empty() && (derived.empty() || shortest(derived) <= own.size())) derived = {own};
      sets[id] = std::move(derived);
    }
    return LiteralStrings(sets[root].begin(), sets[root].end());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<std::optional<LiteralStrings>> completeLiteralSet(const RegexNode& root) {
  const std::optional<LiteralStrings> none;
  try {
    LiteralStrings literals;
    std::size_t bytes = 0;
    std::vector<const RegexNode*> stack{&root};
    while (!stack.empty()) {
      const RegexNode* node = stack.back();
      stack.pop_back();
      if (node->kind() == RegexNodeKind::Alternation) {
        // Each alternation adds two pending nodes; past the stack bound the pattern counts as
        // having no set.
        if (stack.size() + 2 > kMaxLiteralWalkStack) return none;
        stack.push_back(node->pair.right);
        // The left side is pushed last, so it is popped first and the literals come out left to
        // right.
        stack.push_back(node->pair.left);
        continue;
      }
      if (node->kind() == RegexNodeKind::CaptureGroup) {
        stack.push_back(node->capture.child);
        continue;
      }
      Result<std::optional<std::string>> literal = literalOfNode(*node);
      if (!literal) return literal.error();
      if (!*literal || (*literal)->empty()) return none;
      if ((*literal)->find_first_of(std::string_view("\0\n", 2)) != std::string::npos) return none;
      bytes += (*literal)->size();
      if (literals.size() == kMaxCompleteLiterals || bytes > kMaxCompleteLiteralBytes) return none;
      literals.push_back(std::move(**literal));
    }
    return std::optional<LiteralStrings>(std::move(literals));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
