/*
 * Hands out zero-filled private anonymous mappings, advising those of 2 MiB or more onto huge
 * pages.
 */
#include "platform/page_memory.h"

#include <sys/mman.h>

namespace sorvik {
namespace {
constexpr std::size_t kHugePageBytes = 2u << 20;
}

void* allocatePages(std::size_t bytes) {
  // A zero length is answered with nullptr without asking mmap, and freePages ignores that pair.
  if (bytes == 0) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (bytes >= kHugePageBytes) ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only
#endif
  return p;
}

void freePages(void* pages, std::size_t bytes) {
  if (pages && bytes) ::munmap(pages, bytes);
}

}  // namespace sorvik
