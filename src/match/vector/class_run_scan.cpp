#include "match/vector/class_run_scan.h"

#include "match/vector/class_run_kernels.h"

namespace sorvik {

// Defined by the kernel files of each path; null where the build lacks one.
const ClassRunKernels& scalarClassRunKernels();
const ClassRunKernels* sse2ClassRunKernels();
const ClassRunKernels* avx2ClassRunKernels();

const ClassRunKernels& classRunKernels(VectorPath path) {
  const ClassRunKernels* kernels = nullptr;
  if (path == VectorPath::Avx2) kernels = avx2ClassRunKernels();
  if (path == VectorPath::Sse2) kernels = sse2ClassRunKernels();
  return kernels != nullptr ? *kernels : scalarClassRunKernels();
}

const ClassRunKernels& activeClassRunKernels() {
  static const ClassRunKernels& kernels = classRunKernels(bestVectorPath());
  return kernels;
}

ClassRunAnswer scanClassRun(const ClassRunProgram& program, std::span<const std::uint8_t> haystack) {
  return activeClassRunKernels().scan(program, haystack);
}

ClassMask classMaskOfBlock(const ClassRunProgram& program, std::span<const std::uint8_t> bytes) {
  return activeClassRunKernels().mask_of_block(program, bytes);
}

std::uint64_t classRunStep(const ClassRunProgram& program, std::span<const std::uint8_t> haystack,
                           std::uint64_t position, std::uint64_t& run) {
  return activeClassRunKernels().step(program, haystack, position, run);
}

bool classRunSpanUsable(const ClassRunProgram& program) {
  // A run gives the leftmost span only for a pattern that is the class
  // repeated and nothing else, of at least one member (a run of none would
  // miss the leftmost empty match), whose members the record can tell.
  return classRunExactOnWindows(program) && program.span_usable && program.min_run >= 1 &&
         (program.byte_mode || program.has_code_point_ranges);
}

ClassRunSpan findClassRunSpan(const ClassRunProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t from,
                              std::uint64_t limit) {
  if (!classRunSpanUsable(program)) return {0, 0, 2};
  const std::uint64_t end = limit < bytes.size() ? limit : bytes.size();
  if (from > end) return {};
  return activeClassRunKernels().span(program, bytes.first(end), from);
}

}  // namespace sorvik
