/*
 * Implements the memo's open-addressing map and the free list of requirement sets. A lookup hashes
 * the node address to a slot and probes forward until it meets the node or an empty slot. An
 * insert first doubles the table whenever adding would pass 80% full, re-placing every entry. Sets
 * come from the free list first, then from the arena.
 */
#include "service/plan/crest_cache.h"

#include <cstring>
#include <new>

namespace sorvik {

std::size_t CrestCache::slotOf(const RegexNode* node) const {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
  // The multiply spreads the address bits and the shift keeps high ones; the mask works only
  // because capacity_ is a power of two.
  return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
}

CrestCache::Entry* CrestCache::find(const RegexNode* node) {
  if (capacity_ == 0) return nullptr;
  // The probe always ends, since growth keeps at least one slot empty.
  for (std::size_t at = slotOf(node);; at = (at + 1) & (capacity_ - 1)) {
    if (slots_[at].node == node) return &slots_[at];
    if (slots_[at].node == nullptr) return nullptr;
  }
}

CrestCache::Entry* CrestCache::insert(const RegexNode* node, bool& fresh) {
  if (Entry* entry = find(node)) {
    fresh = false;
    return entry;
  }
  // For example, 51 entries in 64 slots: 52*5=260 exceeds 256, so the table grows to 128 first; an
  // empty table grows to 64.
  if ((count_ + 1) * 5 > capacity_ * 4 && !grow()) return nullptr;
  std::size_t at = slotOf(node);
  while (slots_[at].node != nullptr) at = (at + 1) & (capacity_ - 1);
  slots_[at] = Entry{node, nullptr, 0, 0};
  ++count_;
  fresh = true;
  return &slots_[at];
}

bool CrestCache::grow() {
  const std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
  auto* slots = arena_->allocateArray<Entry>(capacity);
  if (slots == nullptr) return false;
  // Zeroing leaves every node null, which marks each slot empty for the re-placing below.
  std::memset(static_cast<void*>(slots), 0, capacity * sizeof(Entry));
  Entry* old = slots_;
  const std::size_t old_capacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i].node == nullptr) continue;
    std::size_t at = slotOf(old[i].node);
    while (slots_[at].node != nullptr) at = (at + 1) & (capacity_ - 1);
    slots_[at] = old[i];
  }
  return true;
}

RequirementSet* CrestCache::newSet() {
  void* room;
  if (free_sets_ != nullptr) {
    room = free_sets_;
    free_sets_ = free_sets_->next;
  } else {
    room = arena_->allocate(sizeof(RequirementSet), alignof(std::max_align_t));
    if (room == nullptr) return nullptr;
  }
  return new (room) RequirementSet;
}

void CrestCache::releaseSet(RequirementSet* set) {
  // The released set's own memory becomes the link, so its contents must not be read after
  // release.
  free_sets_ = new (static_cast<void*>(set)) FreeSet{free_sets_};
}

}  // namespace sorvik
