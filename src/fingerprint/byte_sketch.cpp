/*
 * Builds the byte sketch from an LZ78 parse. Each byte extends the running FNV-1a hash of the
 * current phrase, and while that hash is already in the PhraseSet the phrase keeps growing. The
 * first hash not yet held ends a new phrase, which is recorded and, when three or more bytes long,
 * offered through splitmix64 to a bottom-128 selection. The phrase table lives in the caller's
 * scratch memory, and an allocation failure ends the parse with OutOfMemory.
 */
#include "fingerprint/byte_sketch.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "fingerprint/bottom_k.h"
#include "fingerprint/fingerprint_hash.h"

namespace sorvik {

// Captureless lambdas convert to the plain function pointers the struct holds, and the context
// pointer goes unused.
ScratchAllocator heapScratch() {
  ScratchAllocator scratch;
  scratch.allocate = [](std::size_t bytes, void*) { return std::malloc(bytes); };
  scratch.release = [](void* block, void*) { std::free(block); };
  return scratch;
}

namespace {

// The keys of every phrase seen so far: open addressing, linear probing,
// 0 marks an empty slot (a phrase hash of 0 is stored as 1).
class PhraseSet {
 public:
  explicit PhraseSet(const ScratchAllocator& scratch) : scratch_(scratch) {}
  PhraseSet(const PhraseSet&) = delete;
  PhraseSet& operator=(const PhraseSet&) = delete;
  ~PhraseSet() { release(slots_); }

  Error reserve(std::size_t capacity) {
    std::uint64_t* slots = allocateSlots(capacity);
    if (slots == nullptr) return Error::OutOfMemory;
    slots_ = slots;
    // The capacity must be a power of two for the mask to pick slots, and initialCapacity only
    // yields such values.
    mask_ = capacity - 1;
    return Error::None;
  }

  // Doubles the table when it is seven eighths full.
  Error makeRoom() {
    std::size_t capacity = mask_ + 1;
    // This runs before every insert, so probing always finds an empty slot to stop at; a 64-slot
    // table grows when it holds 56 keys.
    if (8 * entries_ < 7 * capacity) return Error::None;
    if (capacity > std::numeric_limits<std::size_t>::max() / 2) return Error::OutOfMemory;
    std::size_t grown = capacity * 2;
    std::uint64_t* slots = allocateSlots(grown);
    if (slots == nullptr) return Error::OutOfMemory;
    std::size_t grown_mask = grown - 1;
    for (std::size_t i = 0; i < capacity; ++i) {
      std::uint64_t key = slots_[i];
      if (key == 0) continue;
      std::size_t slot = key & grown_mask;
      while (slots[slot] != 0) slot = (slot + 1) & grown_mask;
      slots[slot] = key;
    }
    release(slots_);
    slots_ = slots;
    mask_ = grown_mask;
    return Error::None;
  }

  // True when the key was new (and is now held).
  bool insert(std::uint64_t key) {
    std::size_t slot = key & mask_;
    while (slots_[slot] != 0) {
      if (slots_[slot] == key) return false;
      slot = (slot + 1) & mask_;
    }
    slots_[slot] = key;
    ++entries_;
    return true;
  }

 private:
  std::uint64_t* allocateSlots(std::size_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t)) return nullptr;
    std::size_t bytes = capacity * sizeof(std::uint64_t);
    auto* slots = static_cast<std::uint64_t*>(scratch_.allocate(bytes, scratch_.context));
    if (slots != nullptr) std::memset(slots, 0, bytes);
    return slots;
  }
  void release(std::uint64_t* slots) {
    if (slots != nullptr) scratch_.release(slots, scratch_.context);
  }

  ScratchAllocator scratch_;
  std::uint64_t* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::size_t entries_ = 0;
};

std::size_t initialCapacity(std::size_t length) {
  // For example, 10000 bytes want 1250 slots, rounded up to 2048, and anything under 512 bytes
  // gets 64.
  std::size_t want = std::max<std::size_t>(64, length / 8);
  std::size_t capacity = 64;
  while (capacity < want) capacity *= 2;
  return capacity;
}

}  // namespace

Result<ByteSketch> computeByteSketch(std::string_view bytes, const ScratchAllocator& scratch) {
  PhraseSet phrases(scratch);
  SORVIK_TRY(phrases.reserve(initialCapacity(bytes.size())));
  BottomK<kByteSketchValues> bottom;
  std::uint64_t hash = kFnvOffsetBasis;
  std::size_t known = 0;  // bytes of the current phrase already in the set
  for (char c : bytes) {
    SORVIK_TRY(phrases.makeRoom());
    std::uint64_t extended = fnv1a64Step(hash, static_cast<unsigned char>(c));
    if (!phrases.insert(extended != 0 ? extended : 1)) {
      hash = extended;
      ++known;
      continue;
    }
    // Short phrases shape the parse but carry too little to be compared.
    if (known >= 2) bottom.offer(splitmix64(extended));
    // Trace of "aaaa": the first a is new; then a is held and aa is new; the last a is held, and
    // that unfinished phrase is never offered.
    hash = kFnvOffsetBasis;
    known = 0;
  }
  ByteSketch sketch;
  sketch.count = bottom.finish(sketch.values);
  return sketch;
}

ByteSketch byteSketchOrEmpty(std::string_view bytes) {
  auto sketch = computeByteSketch(bytes);
  // Any failure, OutOfMemory included, yields the all-zero empty sketch.
  return sketch ? *sketch : ByteSketch{};
}

}  // namespace sorvik
