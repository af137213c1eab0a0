// A map from parsed-node address to a u32, for the passes that visit each
// node of a shared graph once: open addressing in one flat array, so a
// pattern of 100,000 atoms costs no allocation per node. Growth may throw
// std::bad_alloc; the passes turn that into their own answer.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/syntax/regex_node.h"

namespace sorvik {

class NodeAddressMap {
 public:
  // The value stored for `node`, or null.
  std::uint32_t* find(const RegexNode* node) {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = slotOf(node);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].key == node) return &slots_[at].value;
      if (slots_[at].key == nullptr) return nullptr;
    }
  }
  const std::uint32_t* find(const RegexNode* node) const { return const_cast<NodeAddressMap*>(this)->find(node); }
  bool contains(const RegexNode* node) const { return find(node) != nullptr; }
  bool empty() const { return count_ == 0; }

  // The slot of `node`, made with `value` when absent; `fresh` tells which.
  std::uint32_t& insert(const RegexNode* node, std::uint32_t value, bool* fresh = nullptr) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t at = slotOf(node);
    while (slots_[at].key != nullptr && slots_[at].key != node) at = (at + 1) & (slots_.size() - 1);
    const bool added = slots_[at].key == nullptr;
    if (added) {
      slots_[at] = {node, value};
      ++count_;
    }
    if (fresh != nullptr) *fresh = added;
    return slots_[at].value;
  }

 private:
  struct Slot {
    const RegexNode* key = nullptr;
    std::uint32_t value = 0;
  };

  std::size_t slotOf(const RegexNode* node) const {
    // Nodes are made one after another in arena blocks: keeping nearby
    // addresses in nearby slots keeps a walk over them in cache, and the
    // high bits spread the blocks.
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(node);
    return static_cast<std::size_t>((x >> 3) ^ (x >> 17) ^ (x >> 31)) & (slots_.size() - 1);
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      std::size_t at = slotOf(slot.key);
      while (slots_[at].key != nullptr) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace sorvik
