// Helpers for the node analysis tests: parse a pattern text, build small
// graphs by hand (for shapes the parser would never make, such as chains a
// million deep), and print a node table's form as text:
//   'a' [0-9]  u[61 e9-ea]  empty ^ $ \A \z look
//   cat(x,y) alt(x,y) star(x) plus?(x) opt(x) cap1(x)
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "regex/analysis/node_table.h"
#include "regex/regex_tree_text.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {

// Flags by letter: i ignore_case, u unicode, s dot_all, m multi_line.
inline RegexFlags nodeTestFlags(std::string_view letters) {
  RegexFlags flags;
  for (char c : letters) {
    if (c == 'i') flags.ignore_case = 1;
    else if (c == 'u') flags.unicode = 1;
    else if (c == 's') flags.dot_all = 1;
    else if (c == 'm') flags.multi_line = 1;
    else ADD_FAILURE() << "unknown flag letter " << c;
  }
  return flags;
}

// Parsed trees that live as long as the fixture.
class ParsedPatterns {
 public:
  const RegexNode& parse(std::string_view pattern, std::string_view flags = "") {
    RegexArena& arena = arenas_.emplace_back();
    Result<RegexNode*> root = parseRegex(arena, pattern, nodeTestFlags(flags));
    if (!root) {
      ADD_FAILURE() << "pattern " << pattern << " did not parse: " << errorName(root.error());
      return empty_;
    }
    return **root;
  }

 private:
  std::deque<RegexArena> arenas_;
  RegexNode empty_ = bareRecord(RegexNodeKind::Empty);
};

// Hand-built graphs; nodes stay where they are while the builder lives.
class NodeGraph {
 public:
  RegexNode* bytes(std::string_view members) {
    RegexNode* node = add(RegexNodeKind::ByteSet);
    for (char c : members) addByteRange(node->set, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c));
    return node;
  }
  RegexNode* byteRange(std::uint8_t lo, std::uint8_t hi) {
    RegexNode* node = add(RegexNodeKind::ByteSet);
    addByteRange(node->set, lo, hi);
    return node;
  }
  RegexNode* codePoints(std::vector<CodePointRange> ranges) {
    const std::vector<CodePointRange>& kept = ranges_.emplace_back(std::move(ranges));
    RegexNode* node = add(RegexNodeKind::CodePointClass);
    node->code_points = {kept.data(), kept.size()};
    return node;
  }
  RegexNode* look(std::uint8_t code) {
    RegexNode* node = add(RegexNodeKind::Look);
    node->look = code;
    return node;
  }
  RegexNode* leaf(RegexNodeKind kind) { return add(kind); }
  RegexNode* pair(RegexNodeKind kind, RegexNode* left, RegexNode* right) {
    RegexNode* node = add(kind);
    node->pair = {left, right};
    return node;
  }
  RegexNode* cat(RegexNode* left, RegexNode* right) { return pair(RegexNodeKind::Concatenation, left, right); }
  RegexNode* alt(RegexNode* left, RegexNode* right) { return pair(RegexNodeKind::Alternation, left, right); }
  RegexNode* repeat(RegexNodeKind kind, RegexNode* child, bool lazy = false) {
    RegexNode* node = add(kind);
    node->repeat.child = child;
    node->repeat.lazy = lazy ? 1 : 0;
    return node;
  }
  RegexNode* capture(RegexNode* child, std::uint32_t index) {
    RegexNode* node = add(RegexNodeKind::CaptureGroup);
    node->capture.child = child;
    node->capture.index = index;
    return node;
  }
  // A chain of `kind` over the operands, nested to the left or the right.
  RegexNode* chain(RegexNodeKind kind, const std::vector<RegexNode*>& operands, bool left_nested) {
    RegexNode* node = left_nested ? operands.front() : operands.back();
    for (std::size_t i = 1; i < operands.size(); ++i) {
      node = left_nested ? pair(kind, node, operands[i]) : pair(kind, operands[operands.size() - 1 - i], node);
    }
    return node;
  }

 private:
  RegexNode* add(RegexNodeKind kind) { return &nodes_.emplace_back(bareRecord(kind)); }

  std::deque<RegexNode> nodes_;
  std::deque<std::vector<CodePointRange>> ranges_;
};

// The text of the subtree at `id`; recursion is fine for the small shapes
// the tests state. A shared node prints once per reference, so past
// `budget` nodes the text ends in "..." rather than growing exponentially.
inline std::string tableText(const NodeTable& table, std::uint32_t id, std::size_t& budget) {
  if (budget == 0) return "...";
  --budget;
  const RegexNode& record = table.node_records[id];
  const std::uint64_t children = table.child_ids[id];
  auto child = [&](std::uint32_t c) { return tableText(table, c, budget); };
  switch (record.kind()) {
    case RegexNodeKind::Look: return "look";
    case RegexNodeKind::Concatenation: return "cat(" + child(firstChild(children)) + "," + child(secondChild(children)) + ")";
    case RegexNodeKind::Alternation: return "alt(" + child(firstChild(children)) + "," + child(secondChild(children)) + ")";
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional: {
      const RegexNodeKind kind = record.kind();
      std::string name = kind == RegexNodeKind::Star ? "star" : kind == RegexNodeKind::Plus ? "plus" : "opt";
      return name + (record.repeat.lazy ? "?(" : "(") + child(firstChild(children)) + ")";
    }
    case RegexNodeKind::CaptureGroup:
      return "cap" + std::to_string(record.capture.index) + "(" + child(firstChild(children)) + ")";
    default: return treeText(&record);
  }
}

inline std::string tableText(const NodeTable& table, std::uint32_t id) {
  std::size_t budget = 1000;
  return tableText(table, id, budget);
}

}  // namespace sorvik
