// A temporary directory removed with everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string join(std::string_view relative) const;
  // Writes a file, creating its parent directories.
  void write(std::string_view relative, std::string_view content) const;
  void mkdir(std::string_view relative) const;
  std::string read(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace sorvik::testing
