#include "platform/thread_stacks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "platform/threads.h"

namespace sorvik {
namespace {

std::size_t guardBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

void* mapStack() {
  const std::size_t guard = guardBytes();
  void* base = ::mmap(nullptr, guard + kThreadStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  // A thread that runs off its stack faults rather than writing into memory
  // that is not its own.
  if (::mprotect(base, guard, PROT_NONE) != 0) {
    ::munmap(base, guard + kThreadStackBytes);
    return nullptr;
  }
  return static_cast<char*>(base) + guard;
}

void unmapStack(void* stack) {
  const std::size_t guard = guardBytes();
  ::munmap(static_cast<char*>(stack) - guard, guard + kThreadStackBytes);
}

}  // namespace

ThreadStacks::~ThreadStacks() {
  for (void* stack : free_) unmapStack(stack);
}

void* ThreadStacks::take() {
  {
    std::lock_guard guard(lock_);
    if (!free_.empty()) {
      void* stack = free_.back();
      free_.pop_back();
      return stack;
    }
  }
  return mapStack();
}

void ThreadStacks::give(void* stack) {
  {
    std::lock_guard guard(lock_);
    try {
      if (free_.size() < most_kept_) {
        free_.push_back(stack);
        return;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  unmapStack(stack);  // kept or not, it is given back whole
}

std::size_t ThreadStacks::kept() const {
  std::lock_guard guard(lock_);
  return free_.size();
}

ThreadStacks& processThreadStacks() {
  // In static storage, so that making it allocates nothing.
  alignas(ThreadStacks) static unsigned char storage[sizeof(ThreadStacks)];
  static ThreadStacks* const pool = new (storage) ThreadStacks(processorCount());
  return *pool;
}

}  // namespace sorvik
