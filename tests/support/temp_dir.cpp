/*
 * Owns one directory made by mkdtemp and canonicalized at construction; the other methods resolve
 * relative names under it, and the destructor deletes the whole tree.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvik::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the trailing XXXXXX in place,
  // hence the mutable buffer.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvik-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that paths the program prints compare equal.
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  // The error_code overload of remove_all keeps a failure from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::join(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempDir::write(std::string_view relative, std::string_view content) const {
  std::filesystem::path file = join(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void TempDir::mkdir(std::string_view relative) const {
  std::filesystem::create_directories(join(relative));
}

std::string TempDir::read(std::string_view relative) const {
  // A missing file leaves nothing to copy, so the result is an empty string rather than an
  // exception.
  std::ifstream in(join(relative), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace sorvik::testing
