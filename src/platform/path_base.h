// The directory a thread's relative paths start from. It is the process's
// current directory unless a PathBaseScope stands on the thread: then it is
// the scope's open directory, for that thread and for every thread it starts
// while the scope stands (Thread::start carries the base over). Every file
// operation of the platform layer resolves a relative path from it with the
// *at calls, so a library can keep its file work in a directory of its own
// while its host changes the process's current directory at will, and
// without asking the kernel for a thread with a directory of its own.
#pragma once

#include <string_view>

namespace sorvik {

// An open directory and the absolute path it had when it was opened. The
// descriptor and the path belong to whoever made the base and must outlive
// every scope that uses it.
struct PathBase {
  int fd = -1;  // -1: the process's current directory
  std::string_view path;

  bool set() const { return fd >= 0; }
};

// The calling thread's base; unset when no scope stands.
PathBase currentPathBase();

// The descriptor relative paths resolve from: the base's, or AT_FDCWD.
int pathBaseFd();

// Makes `base` the calling thread's for the scope's life; the base before it
// comes back at the end. Scopes nest.
class PathBaseScope {
 public:
  explicit PathBaseScope(PathBase base);
  ~PathBaseScope();
  PathBaseScope(const PathBaseScope&) = delete;
  PathBaseScope& operator=(const PathBaseScope&) = delete;

 private:
  PathBase previous_;
};

}  // namespace sorvik
