// The literal finders as compiled for each vector path. The public finders
// (literal_finders.h, skip_accelerator.h) go through the table of the best
// path; tests reach every path through finderKernels() to check that they
// all give the same answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "match/literals/literal_plan.h"
#include "match/literals/skip_accelerator.h"
#include "match/vector/vector_path.h"

namespace sorvik {

struct FinderKernels {
  using Bytes = std::span<const std::uint8_t>;
  using FoundAt = std::optional<std::uint64_t>;

  FoundAt (*find_byte)(Bytes haystack, std::uint64_t from, std::uint8_t byte);
  // With a null plan the finder chooses its own pair.
  FoundAt (*find_literal)(Bytes haystack, std::uint64_t from, Bytes needle, const LiteralPlan* plan);
  FoundAt (*find_literal_ascii_caseless)(Bytes haystack, std::uint64_t from, Bytes needle);
  FoundAt (*skip_to_class_byte)(const SkipAccelerator& accelerator, Bytes haystack, std::uint64_t from);
  // Bit k of mask[k / 64] set when window[k] == byte, for the 256 bytes at window.
  void (*equal_mask_256)(const std::uint8_t* window, std::uint8_t byte, std::uint64_t mask[4]);
};

// The kernels of a path; a path the build does not have gives the scalar
// kernels. Run only a path that vectorPathRuns() accepts.
const FinderKernels& finderKernels(VectorPath path);
// The kernels of bestVectorPath().
const FinderKernels& activeFinderKernels();

}  // namespace sorvik
