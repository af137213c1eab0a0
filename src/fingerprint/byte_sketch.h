// The byte sketch of a unit: the bottom-128 min-hash of its LZ78 phrases of
// three or more bytes. Two sketches give the byte distance of `copies`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace sorvik {

inline constexpr std::size_t kByteSketchValues = 128;

// The first `count` values ascend strictly; every later slot is zero. The
// all-zero record is the empty sketch.
struct ByteSketch {
  std::array<std::uint64_t, kByteSketchValues> values{};
  std::uint16_t count = 0;

  std::span<const std::uint64_t> view() const { return {values.data(), count}; }
  bool operator==(const ByteSketch&) const = default;
};

// Scratch memory of one fingerprint. It must never throw nor end the
// process: a failure is reported as OutOfMemory and tolerated by the caller.
struct ScratchAllocator {
  void* (*allocate)(std::size_t bytes, void* context) = nullptr;
  void (*release)(void* block, void* context) = nullptr;
  void* context = nullptr;
};

// The process heap through malloc/free: usable from any thread.
ScratchAllocator heapScratch();

Result<ByteSketch> computeByteSketch(std::string_view bytes,
                                     const ScratchAllocator& scratch = heapScratch());
// For a probe: the sketch, or the empty sketch when it cannot be made.
ByteSketch byteSketchOrEmpty(std::string_view bytes);

}  // namespace sorvik
