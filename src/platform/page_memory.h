// Whole pages of anonymous memory for large byte buffers. Large buffers are
// advised onto huge pages where the system allows it, which spares most of
// the page faults of filling them. Failure is an answer (nullptr), never the
// end of the process, so callers can fall back.
#pragma once

#include <cstddef>

namespace sorvik {

// At least `bytes` bytes, zero-filled, or nullptr.
void* allocatePages(std::size_t bytes);
// Releases what allocatePages returned for the same `bytes`.
void freePages(void* pages, std::size_t bytes);

}  // namespace sorvik
