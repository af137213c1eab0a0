/*
 * Builds and removes directory chains too deep to name in one path, working only through open
 * directory handles. The constructor goes down one level at a time, opening each child before
 * closing its parent. The destructor closes the deepest handle, then removes the tree from the top
 * through handles.
 */
#include "support/deep_chain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvik::testing {
namespace {

std::string declaration(int depth) { return "int f" + std::to_string(depth) + ";\n"; }

}  // namespace

void removeTreeAt(int parent_fd, const char* name) {
  // With O_NOFOLLOW, a symlink fails to open as a directory, so it is unlinked like a plain file
  // and never followed.
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parent_fd, name, 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  // All names are collected before anything is removed, so the stream is never read while its
  // entries change.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  for (const std::string& n : names) removeTreeAt(::dirfd(dir), n.c_str());
  ::closedir(dir);
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

DeepChain::DeepChain(std::string top, int levels, std::vector<int> file_depths)
    : DeepChain(std::move(top), levels, std::move(file_depths), &declaration) {}

DeepChain::DeepChain(std::string top, int levels, std::vector<int> file_depths, std::string (*text)(int depth),
                     std::size_t name_bytes)
    : top_(std::move(top)), name_(name_bytes, 'd') {
  ::mkdir(top_.c_str(), 0755);
  int fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string& name = name_;
  std::string path = top_;
  // A failed open leaves fd negative, which ends the descent and leaves bottom() negative.
  for (int k = 1; k <= levels && fd >= 0; ++k) {
    ::mkdirat(fd, name.c_str(), 0755);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/" + name;
    if (std::find(file_depths.begin(), file_depths.end(), k) == file_depths.end()) continue;
    const std::string file = "f" + std::to_string(k) + ".c";
    writeAt(fd, file, text(k));
    files_.push_back(path + "/" + file);
  }
  bottom_fd_ = fd;
}

DeepChain::~DeepChain() {
  if (bottom_fd_ >= 0) ::close(bottom_fd_);
  removeTreeAt(AT_FDCWD, top_.c_str());
}

void DeepChain::writeAt(int dir_fd, const std::string& name, std::string_view text) {
  int f = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(f, 0) << name;
  ASSERT_EQ(::write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(f);
}

}  // namespace sorvik::testing
