// The codes the C entries answer, and the wall every entry stands behind:
// no exception leaves the library, whatever a landed container throws.
#pragma once

#include <utility>

namespace sorvik {

inline constexpr int kProduced = 1;     // a line, or a match
inline constexpr int kNothing = 0;      // success; end of results; nothing matched
inline constexpr int kCannotServe = -1;  // the host should search another way
inline constexpr int kFailed = -2;      // out of memory, or a failure inside the search
inline constexpr int kOpenFailed = -3;  // serviceOpen: any other load failure
inline constexpr int kBadArgument = -4;

// Runs an entry's body; an exception (an allocation failure of a container
// that throws, or anything else) becomes kFailed.
template <class Body>
int guardEntry(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return kFailed;
  }
}

}  // namespace sorvik
