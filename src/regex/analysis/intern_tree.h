// A parsed pattern into a node table. The parsed tree is a graph: a bounded
// repetition refers to its atom many times, so x{1000} nested three deep has
// 10^9 paths. The conversion visits every node once (memoised by address)
// and uses no recursion that grows with the pattern: chains of
// concatenations or alternations are flattened into operand lists and
// rebuilt balanced, to a depth of about log2 of their length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/analysis/node_address_map.h"
#include "regex/analysis/node_table.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// What one conversion knows of the parsed graph: the table id of every node
// converted so far, and how many references lead to each node (counted
// once, on the first call), so a chain expands only sub-chains of its own
// and a shared one stays one operand, converted once.
struct InternMemo {
  NodeAddressMap ids;
  NodeAddressMap parents;
};

// The id of `root`'s subtree in `table`. Groups, nested repetitions and
// everything else stay as parsed; only chains are reshaped. OutOfMemory is
// the one error.
Result<std::uint32_t> internTree(const RegexNode& root, InternMemo& memo, NodeTable& table);

// The id of the chain of `kind` starting at `first`: its operands in
// left-to-right order, adjacent equal ones collapsed (x|x is x; F F F F is
// (FF)(FF) with FF shared), then balanced.
Result<std::uint32_t> internChain(InternMemo& memo, NodeTable& table, const RegexNode& first, RegexNodeKind kind);

// One id is returned as it is; otherwise the first half of the ids builds
// the left child, the rest the right one. `ids` must not be empty.
Result<std::uint32_t> buildBalancedChain(NodeTable& table, RegexNodeKind kind, std::span<const std::uint32_t> ids);

// The operands of the chain of `kind` at `node`, left and right nesting
// alike, in order; a node of another kind is one operand, and so is a
// node of the kind that `parents` counts more than one reference to.
// Neither recurses.
std::uint64_t countChainOperands(const RegexNode& node, RegexNodeKind kind, const InternMemo& memo);
void flattenChain(const RegexNode& node, RegexNodeKind kind, const InternMemo& memo,
                  std::vector<const RegexNode*>& operands);

}  // namespace sorvik
