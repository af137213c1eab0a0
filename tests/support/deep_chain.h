// A chain of directories deeper than the longest path the system accepts in
// one call, made and removed through directory handles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvik::testing {

// A chain of directories with 200-byte names (or `name_bytes`) under `top`,
// made by handles; a file "f<k>.c" at each depth k of `file_depths`, holding
// `text(k)` or, by default, one declaration. Removed on destruction.
class DeepChain {
 public:
  static constexpr std::size_t kNameBytes = 200;

  DeepChain(std::string top, int levels, std::vector<int> file_depths);
  DeepChain(std::string top, int levels, std::vector<int> file_depths, std::string (*text)(int depth),
            std::size_t name_bytes = kNameBytes);
  ~DeepChain();
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  static void writeAt(int dir_fd, const std::string& name, std::string_view text);
  // The deepest directory, open.
  int bottom() const { return bottom_fd_; }
  // Full paths of the files, shallowest first.
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::string top_;
  std::string name_;
  int bottom_fd_ = -1;
  std::vector<std::string> files_;
};

// Removes `name` under `parent_fd` and everything in it, by handles.
void removeTreeAt(int parent_fd, const char* name);

}  // namespace sorvik::testing
