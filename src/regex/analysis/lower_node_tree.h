// A parsed pattern into its simplified, interned form with the facts of
// every node: the literals every match holds, the bytes a match can begin
// with, length bounds and a few flags. The compiler picks its required
// literal and prefilters from the root's facts; a fact that claims too much
// loses matches, so every rule here only ever claims less than the truth.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "regex/analysis/node_table.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline constexpr std::uint32_t kUnboundedLength = 0xFFFFFFFF;

// Literals longer than this are cut to it (a prefix keeps its head, a
// suffix its tail, an inner literal its head, an exact one is dropped):
// x{1000} nested three deep would otherwise spell out 10^9 bytes.
inline constexpr std::size_t kMaxFactLiteral = 4096;

// When `exact` is present, prefix, suffix and inner all equal it.
struct NodeFacts {
  std::optional<std::string_view> exact;  // the one string the node matches
  std::string_view prefix;                // every match begins with it
  std::string_view suffix;                // every match ends with it
  std::string_view inner;                 // every match contains it
  ByteSet first_bytes{};                  // bytes a non-empty match can begin with
  std::uint32_t min_length = 0;
  std::uint32_t max_length = 0;           // kUnboundedLength: no bound
  std::uint32_t atom_count = 0;           // leaves through chains; saturates
  std::uint8_t nullable = 0;
  std::uint8_t start_anchored = 0;        // every match begins at a start anchor
  std::uint8_t repeat_depth = 0;          // stars and pluses nested; saturates at 255
  std::uint8_t has_code_point_class = 0;
};

// The table holds the interned pattern followed by its rewritten nodes;
// first-pass nodes the rewrite replaced stay but are unreachable from
// `root`. Facts are per table node, in id order. Literal bytes and merged
// range arrays live in the tree's own storage, which never moves; other
// class records still refer to the parsed tree's range arrays, so the
// parse's arena must outlive the lowered tree.
struct LoweredTree {
  NodeTable table;
  std::uint32_t root = kNoNode;
  std::vector<NodeFacts> facts;
  std::deque<std::string> literal_storage;
  std::deque<std::vector<CodePointRange>> range_storage;

  const NodeFacts& rootFacts() const { return facts[root]; }
};

// Interns the tree, rewrites it (groups dropped, equal alternatives and
// empty sides removed, repetitions folded, alternations of classes merged)
// and derives the facts. OutOfMemory is the one error.
Result<LoweredTree> lowerNodeTree(const RegexNode& root);

}  // namespace sorvik
