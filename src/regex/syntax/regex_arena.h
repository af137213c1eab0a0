// Where a parse puts its nodes and class range arrays: one bump arena,
// freed whole when the arena goes. A byte budget bounds what one pattern
// may cost, since a short text can ask for many nodes (x{1000}{1000}).
#pragma once

#include <cstddef>

#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline constexpr std::size_t kDefaultRegexArenaBudget = std::size_t{64} << 20;

class RegexArena {
 public:
  explicit RegexArena(std::size_t byte_budget = kDefaultRegexArenaBudget) : budget_(byte_budget) {}
  ~RegexArena();
  RegexArena(const RegexArena&) = delete;
  RegexArena& operator=(const RegexArena&) = delete;

  // Null when the budget is spent or the heap is out; overBudget() tells
  // which. The memory is uninitialised.
  RegexNode* newNode();
  CodePointRange* newRanges(std::size_t count);

  bool overBudget() const { return over_budget_; }
  std::size_t bytesUsed() const { return used_; }

 private:
  struct Block;
  void* allocate(std::size_t bytes, std::size_t align);

  std::size_t budget_;
  std::size_t used_ = 0;
  bool over_budget_ = false;
  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace sorvik
