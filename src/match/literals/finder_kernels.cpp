#include "match/literals/finder_kernels.h"

namespace sorvik {

// Defined by the kernel files of each path; null where the build lacks one.
const FinderKernels& scalarFinderKernels();
const FinderKernels* sse2FinderKernels();
const FinderKernels* avx2FinderKernels();

const FinderKernels& finderKernels(VectorPath path) {
  const FinderKernels* kernels = nullptr;
  if (path == VectorPath::Avx2) kernels = avx2FinderKernels();
  if (path == VectorPath::Sse2) kernels = sse2FinderKernels();
  return kernels != nullptr ? *kernels : scalarFinderKernels();
}

const FinderKernels& activeFinderKernels() {
  static const FinderKernels& kernels = finderKernels(bestVectorPath());
  return kernels;
}

}  // namespace sorvik
