// The memo of the query crest's walk over a pattern tree: node address to
// the node's RequirementSet, open addressing in one array in the plan's
// arena, at most 80% full. It is also the walk's visited set. A set goes
// back to a free list once every parent has read it, so a long pattern
// holds few sets at a time however many nodes it has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "regex/syntax/regex_node.h"
#include "service/plan/plan_arena.h"
#include "service/plan/requirement_profile.h"

namespace sorvik {

class CrestCache {
 public:
  struct Entry {
    const RegexNode* node;
    RequirementSet* set;   // null until computed and again once released
    std::uint32_t readers;  // parents' reads still to come; saturates (never released)
    std::uint8_t computed;
  };

  explicit CrestCache(PlanArena& arena) : arena_(&arena) {}
  CrestCache(const CrestCache&) = delete;
  CrestCache& operator=(const CrestCache&) = delete;

  // Null when the node has no entry. Entries move when the map grows.
  Entry* find(const RegexNode* node);
  // The node's entry, made blank when absent (`fresh` tells which); null
  // when the arena is out of room.
  Entry* insert(const RegexNode* node, bool& fresh);

  // An uninitialised set, or null when the arena is out of room.
  RequirementSet* newSet();
  // Hands a set from newSet back for reuse.
  void releaseSet(RequirementSet* set);

 private:
  struct FreeSet {
    FreeSet* next;
  };

  std::size_t slotOf(const RegexNode* node) const;
  bool grow();

  PlanArena* arena_;
  Entry* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two
  std::size_t count_ = 0;
  FreeSet* free_sets_ = nullptr;
};

}  // namespace sorvik
