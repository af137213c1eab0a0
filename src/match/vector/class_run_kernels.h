// The class-run engine as compiled for each vector path. The public entry
// points (class_run_scan.h) go through the table of the best path; tests
// reach every path through classRunKernels() to check that all agree.
#pragma once

#include <cstdint>
#include <span>

#include "match/vector/class_run_scan.h"
#include "match/vector/vector_path.h"

namespace sorvik {

struct ClassRunKernels {
  using Bytes = std::span<const std::uint8_t>;

  ClassRunAnswer (*scan)(const ClassRunProgram& program, Bytes haystack);
  ClassMask (*mask_of_block)(const ClassRunProgram& program, Bytes bytes);
  std::uint64_t (*step)(const ClassRunProgram& program, Bytes haystack, std::uint64_t position, std::uint64_t& run);
  // Assumes a usable record; from <= bytes.size().
  ClassRunSpan (*span)(const ClassRunProgram& program, Bytes bytes, std::uint64_t from);
};

// A path the build lacks gives the scalar kernels. Run only a path that
// vectorPathRuns() accepts.
const ClassRunKernels& classRunKernels(VectorPath path);
const ClassRunKernels& activeClassRunKernels();

}  // namespace sorvik
