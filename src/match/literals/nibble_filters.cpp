#include "match/literals/nibble_filters.h"

namespace sorvik {

// Defined by the filter files of each path; null where the build lacks one.
const NibbleFilters& scalarNibbleFilters();
const NibbleFilters* avx2NibbleFilters();

const NibbleFilters& nibbleFilters(VectorPath path) {
  const NibbleFilters* filters = path == VectorPath::Avx2 ? avx2NibbleFilters() : nullptr;
  return filters != nullptr ? *filters : scalarNibbleFilters();
}

const NibbleFilters& activeNibbleFilters() {
  static const NibbleFilters& filters = nibbleFilters(bestVectorPath());
  return filters;
}

}  // namespace sorvik
