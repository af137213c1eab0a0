// Shared pieces of the finder tests: the vector paths this processor runs,
// naive reference scans, and haystacks held in allocations of their exact
// size so that the sanitizer sees any read past either end.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "match/vector/vector_path.h"
#include "regex/syntax/byte_set.h"

namespace sorvik::testing {

inline std::vector<VectorPath> runnablePaths() {
  std::vector<VectorPath> paths;
  for (VectorPath path : {VectorPath::Scalar, VectorPath::Sse2, VectorPath::Avx2})
    if (vectorPathRuns(path)) paths.push_back(path);
  return paths;
}

inline const char* pathName(VectorPath path) {
  switch (path) {
    case VectorPath::Scalar: return "scalar";
    case VectorPath::Sse2: return "sse2";
    case VectorPath::Avx2: return "avx2";
  }
  return "?";
}

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A copy of the bytes in a heap block of exactly their size.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::span<const std::uint8_t> bytes)
      : size_(bytes.size()), data_(new std::uint8_t[bytes.size() == 0 ? 1 : bytes.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), bytes.data(), size_);
  }
  explicit ExactBuffer(std::string_view text) : ExactBuffer(bytesOf(text)) {}
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> data_;
};

inline std::uint8_t foldedByte(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b; }

inline std::optional<std::uint64_t> naiveFind(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                              std::span<const std::uint8_t> needle, bool caseless = false) {
  for (std::uint64_t p = from; p + needle.size() <= haystack.size(); ++p) {
    bool equal = true;
    for (std::size_t i = 0; i < needle.size() && equal; ++i)
      equal = (caseless ? foldedByte(haystack[p + i]) : haystack[p + i]) == needle[i];
    if (equal) return p;
  }
  return std::nullopt;
}

inline std::optional<std::uint64_t> naiveFindInSet(const ByteSet& set, std::span<const std::uint8_t> haystack,
                                                   std::uint64_t from) {
  for (std::uint64_t p = from; p < haystack.size(); ++p)
    if (hasByte(set, haystack[p])) return p;
  return std::nullopt;
}

}  // namespace sorvik::testing
