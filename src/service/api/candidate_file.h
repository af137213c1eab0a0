// A file a search reads: its path as the corpus stores it and its current
// bytes, in the kiln or the overlay of changed files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sorvik {

struct CandidateFile {
  std::string_view path;
  std::span<const std::uint8_t> content;
};

}  // namespace sorvik
