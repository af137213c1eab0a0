// Cover literals of a pattern: clauses of literals such that every match
// holds at least one literal of every clause, so that a file lacking every
// literal of some clause cannot hold a match. They are read off the
// pattern's tree within five limits, so that large classes or many
// alternatives give fewer clauses rather than an explosion of literals.
// Whatever is left out only weakens the cover; nothing here can make it
// reject a file that holds a match.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "regex/syntax/regex_node.h"
#include "service/plan/plan_arena.h"

namespace sorvik {

struct CoverLimits {
  std::uint64_t max_class_members = 64;  // a larger class has no literal set
  std::uint64_t max_set_size = 256;      // literals of a set built from two others, or of a joined clause
  std::uint64_t max_clauses = 16;
  std::uint64_t min_literal_len = 3;     // bytes of every literal of a clause
  std::uint64_t enabled = 1;

  // The all-zero record: no extraction.
  static CoverLimits off() { return {0, 0, 0, 0, 0}; }
};

// A list of byte strings in the plan's arena, order kept, repeats allowed.
// Absent (no usable set) is the empty list: a set that is present is never
// empty. One empty string stands for a zero-width node.
struct LiteralSet {
  const std::string_view* items = nullptr;
  std::uint64_t count = 0;

  bool present() const { return count != 0; }
  std::span<const std::string_view> literals() const { return {items, static_cast<std::size_t>(count)}; }
};

// Literals of at least min_literal_len bytes, one of which every match holds.
using CoverClause = std::span<const std::string_view>;

class CoverExtraction {
 public:
  // Everything built lives in `arena`, which must outlive the extraction and
  // the clauses it hands out.
  CoverExtraction(PlanArena& arena, const CoverLimits& limits);
  ~CoverExtraction();
  CoverExtraction(const CoverExtraction&) = delete;
  CoverExtraction& operator=(const CoverExtraction&) = delete;

  // Adds the clauses of the tree rooted at `root` to the plan.
  void extractLiteralSet(const RegexNode& root);
  // The set of all texts the node can match, or absent.
  LiteralSet literalSetOfNode(const RegexNode& node);
  // A set one of which begins (ends) every match of the node, or absent.
  LiteralSet prefixLiteralSet(const RegexNode& node);
  LiteralSet suffixLiteralSet(const RegexNode& node);

  // The clauses added so far, at most max_clauses, no two alike.
  std::span<const CoverClause> clauses() const;
  // Memory ran out (the arena's limit or the heap) or the pattern asked for
  // more work or nesting than the extraction allows: the clauses must not
  // be used.
  bool failed() const;

 private:
  struct State;
  // Runs `work`, taking an exhausted heap as a failed extraction.
  template <class F>
  auto guarded(F&& work) -> decltype(work());

  std::unique_ptr<State> state_;
};

// The cover plan of a parsed pattern, or nothing when the extraction failed
// or `limits.enabled` is 0. The clauses live in `arena`.
std::optional<std::vector<CoverClause>> buildCoverPlan(const RegexNode& root, const CoverLimits& limits,
                                                       PlanArena& arena);

}  // namespace sorvik
