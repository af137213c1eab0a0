/*
 * Picks the widest kernel path at run time and answers whether a given path's instructions run
 * here, with SSE2 taken as given on every x86-64 build.
 */
#include "match/vector/vector_path.h"

#include "platform/cpu_features.h"

namespace sorvik {

VectorPath bestVectorPath() {
#if defined(__x86_64__)
  return cpuHasAvx2() ? VectorPath::Avx2 : VectorPath::Sse2;
#else
  return VectorPath::Scalar;
#endif
}

bool vectorPathRuns(VectorPath path) {
  switch (path) {
    case VectorPath::Scalar: return true;
    case VectorPath::Sse2:
#if defined(__x86_64__)
      return true;
#else
      return false;
#endif
    case VectorPath::Avx2: return cpuHasAvx2();
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

}  // namespace sorvik
