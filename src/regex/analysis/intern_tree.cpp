/*
 * Converts a regex node graph into records in a NodeTable and returns the root's id. countParents
 * first counts how many parents refer to each node. convert then walks the graph with an explicit
 * stack and stores each node's id in memo.ids, so a node reached through several parents is
 * converted once. Chains of concatenation or alternation are flattened through same-kind nodes
 * with at most one parent; adjacent equal operands are collapsed, and the operands are rebuilt as
 * a balanced binary tree. Allocation failures travel inside as std::bad_alloc and become
 * Error::OutOfMemory at the public entry points.
 */
#include "regex/analysis/intern_tree.h"

#include <new>

namespace sorvik {

namespace {

// Internal steps signal OutOfMemory by throwing; the public entries turn
// it back into a value.
std::uint32_t orThrow(Result<std::uint32_t> id) {
  if (!id) throw std::bad_alloc();
  return *id;
}

bool isChain(RegexNodeKind kind) { return kind == RegexNodeKind::Concatenation || kind == RegexNodeKind::Alternation; }

const RegexNode* onlyChild(const RegexNode& node) {
  switch (node.kind()) {
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional: return node.repeat.child;
    case RegexNodeKind::CaptureGroup: return node.capture.child;
    default: return nullptr;
  }
}

// Counts the references to every node reachable from `root`, each node's
// children walked once.
void countParents(const RegexNode& root, InternMemo& memo) {
  std::vector<const RegexNode*> pending{&root};
  // The root is recorded with 0 parents, so it counts as seen and is never queued again.
  memo.parents.insert(&root, 0);
  auto reach = [&](const RegexNode* child) {
    if (child == nullptr) return;
    bool fresh = false;
    // fresh is set only on a node's first reference, so its children are walked once however many
    // parents it has.
    ++memo.parents.insert(child, 0, &fresh);
    if (fresh) pending.push_back(child);
  };
  while (!pending.empty()) {
    const RegexNode* node = pending.back();
    pending.pop_back();
    if (isChain(node->kind())) {
      reach(node->pair.left);
      reach(node->pair.right);
    } else {
      reach(onlyChild(*node));
    }
  }
}

bool expands(const RegexNode* node, RegexNodeKind kind, const InternMemo& memo) {
  if (node->kind() != kind) return false;
  const std::uint32_t* parents = memo.parents.find(node);
  // A node missing from the counts is treated as having one parent. A shared node stays a single
  // operand, so its stored id can be reused wherever it appears.
  return parents == nullptr || *parents <= 1;
}

// Calls `visit` with each operand in order; an explicit stack of parts
// still to walk replaces the recursion into children.
template <class Visit>
void walkChain(const RegexNode& start, RegexNodeKind kind, const InternMemo& memo, Visit visit) {
  if (start.kind() != kind) {
    visit(&start);
    return;
  }
  // right is pushed before left so operands come out left to right: (a·b)·c with an unshared inner
  // node visits a, b, c.
  std::vector<const RegexNode*> pending{start.pair.right, start.pair.left};
  while (!pending.empty()) {
    const RegexNode* node = pending.back();
    pending.pop_back();
    if (expands(node, kind, memo)) {
      pending.push_back(node->pair.right);
      pending.push_back(node->pair.left);
    } else {
      visit(node);
    }
  }
}

std::uint32_t balanced(NodeTable& table, RegexNodeKind kind, std::span<const std::uint32_t> ids) {
  if (ids.size() == 1) return ids[0];
  // Splitting at the middle keeps the depth near log2 of the operand count, e.g. 5 operands split
  // into 2 and 3. The recursion ends only at a single id, so the span must hold at least one.
  const std::size_t half = ids.size() / 2;
  const std::uint32_t left = balanced(table, kind, ids.first(half));
  const std::uint32_t right = balanced(table, kind, ids.subspan(half));
  return orThrow(internNode(table, bareRecord(kind), nodeChildren(left, right)));
}

std::uint32_t pairOf(NodeTable& table, RegexNodeKind kind, std::uint32_t left, std::uint32_t right) {
  return orThrow(internNode(table, bareRecord(kind), nodeChildren(left, right)));
}

// Adjacent equal operands: one alternative, or a power ladder of copies.
void collapseRuns(NodeTable& table, RegexNodeKind kind, std::vector<std::uint32_t>& ids) {
  std::size_t out = 0;
  for (std::size_t at = 0; at < ids.size();) {
    std::size_t end = at + 1;
    while (end < ids.size() && ids[end] == ids[at]) ++end;
    std::uint32_t id = ids[at];
    // An alternation keeps one copy of a repeated operand. A concatenation builds powers by binary
    // decomposition: 5 copies of x give x·((x·x)·(x·x)) from three pairOf calls.
    if (kind == RegexNodeKind::Concatenation && end - at > 1) {
      std::uint64_t copies = end - at;
      std::uint32_t result = kNoNode;
      std::uint32_t power = id;
      while (copies > 0) {
        if (copies & 1) result = result == kNoNode ? power : pairOf(table, kind, result, power);
        copies >>= 1;
        if (copies > 0) power = pairOf(table, kind, power, power);
      }
      id = result;
    }
    ids[out++] = id;
    at = end;
  }
  ids.resize(out);
}

std::uint32_t leafId(const RegexNode& node, NodeTable& table) {
  switch (node.kind()) {
    case RegexNodeKind::ByteSet:
    case RegexNodeKind::CodePointClass:
    case RegexNodeKind::StartAnchor:
    case RegexNodeKind::EndAnchor:
    case RegexNodeKind::BufferStart:
    case RegexNodeKind::BufferEnd:
    case RegexNodeKind::Look: return orThrow(internNode(table, nodeRecord(node.kind(), node), nodeChildren(kNoNode)));
    // Any other kind that reaches here has no child and is recorded as Empty.
    default: return orThrow(internNode(table, bareRecord(RegexNodeKind::Empty), nodeChildren(kNoNode)));
  }
}

// The conversion loop: a node waits on the stack until its children (its
// operands, for a chain) have ids.
std::uint32_t convert(const RegexNode& root, InternMemo& memo, NodeTable& table) {
  // Counts are filled only when the memo has none, so later calls with the same memo keep the
  // counts of the first graph.
  if (memo.parents.empty()) countParents(root, memo);
  struct Frame {
    const RegexNode* node;
    bool children_pushed;
    std::size_t operands_begin;
  };
  std::vector<Frame> stack{{&root, false, 0}};
  std::vector<const RegexNode*> operands;
  std::vector<std::uint32_t> ids;
  while (!stack.empty()) {
    const Frame frame = stack.back();
    const RegexNode& node = *frame.node;
    if (memo.ids.contains(&node)) {
      stack.pop_back();
      continue;
    }
    const RegexNodeKind kind = node.kind();
    std::uint32_t id;
    if (isChain(kind)) {
      if (!frame.children_pushed) {
        const std::size_t begin = operands.size();
        stack.back().children_pushed = true;
        stack.back().operands_begin = begin;
        // Operands go into one vector that all frames share, and the frame remembers where its
        // slice begins. A nested chain converted in between appends after that slice and truncates
        // back before this frame resumes.
        flattenChain(node, kind, memo, operands);
        // They are pushed in reverse so they are converted in operand order.
        for (std::size_t i = operands.size(); i-- > begin;) {
          if (!memo.ids.contains(operands[i])) stack.push_back({operands[i], false, 0});
        }
        continue;
      }
      ids.clear();
      for (std::size_t i = frame.operands_begin; i < operands.size(); ++i) ids.push_back(*memo.ids.find(operands[i]));
      // This removes the chain's slice, restoring the vector to what the enclosing chain left.
      operands.resize(frame.operands_begin);
      collapseRuns(table, kind, ids);
      id = balanced(table, kind, ids);
    } else if (const RegexNode* child = onlyChild(node); child != nullptr) {
      if (!frame.children_pushed) {
        stack.back().children_pushed = true;
        if (!memo.ids.contains(child)) stack.push_back({child, false, 0});
        continue;
      }
      id = orThrow(internNode(table, nodeRecord(kind, node), nodeChildren(*memo.ids.find(child))));
    } else {
      id = leafId(node, table);
    }
    memo.ids.insert(&node, id);
    stack.pop_back();
  }
  return *memo.ids.find(&root);
}

}  // namespace

Result<std::uint32_t> internTree(const RegexNode& root, InternMemo& memo, NodeTable& table) {
  try {
    return convert(root, memo, table);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<std::uint32_t> internChain(InternMemo& memo, NodeTable& table, const RegexNode& first,
                                  [[maybe_unused]] RegexNodeKind kind) {
  // The conversion loop rebuilds a chain of the node's own kind, and a node
  // of another kind is a chain of one operand: itself.
  return internTree(first, memo, table);
}

Result<std::uint32_t> buildBalancedChain(NodeTable& table, RegexNodeKind kind, std::span<const std::uint32_t> ids) {
  try {
    return balanced(table, kind, ids);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// This counts the operands flattenChain would produce for the same node, kind and memo.
std::uint64_t countChainOperands(const RegexNode& node, RegexNodeKind kind, const InternMemo& memo) {
  std::uint64_t count = 0;
  walkChain(node, kind, memo, [&count](const RegexNode*) { ++count; });
  return count;
}

void flattenChain(const RegexNode& node, RegexNodeKind kind, const InternMemo& memo,
                  std::vector<const RegexNode*>& operands) {
  walkChain(node, kind, memo, [&operands](const RegexNode* operand) { operands.push_back(operand); });
}

}  // namespace sorvik
