// The decoders' common ground: finding where a run of plain ASCII ends, 16
// bytes at a time, and the growing UTF-8 output that such runs are copied
// into in one piece and decoded characters are appended to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/byte_codec.h"
#include "service/transcode/utf16_decode.h"

namespace sorvik {

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// The position of the first byte at or after `at` that is 0x80 or above
// (or, with kStopAtEscape, the escape byte 0x1B); the size when none is.
template <bool kStopAtEscape = false>
std::size_t nextNonAscii(std::string_view bytes, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // The top bit of each byte that stops the run. A byte-wise zero test
  // marks bytes above a true zero falsely, never below one, so the lowest
  // mark is exact.
  const auto stops = [](std::uint64_t word) {
    std::uint64_t marks = word & kHighBits;
    if constexpr (kStopAtEscape) {
      const std::uint64_t escapes = word ^ (kOnes * 0x1B);
      marks |= (escapes - kOnes) & ~escapes & kHighBits;
    }
    return marks;
  };
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  for (; at + 16 <= n; at += 16) {
    const std::uint64_t low = stops(loadLe<std::uint64_t>(p + at));
    const std::uint64_t high = stops(loadLe<std::uint64_t>(p + at + 8));
    if (low != 0) return at + static_cast<std::size_t>(std::countr_zero(low)) / 8;
    if (high != 0) return at + 8 + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  }
  for (; at < n; ++at) {
    const auto byte = static_cast<unsigned char>(p[at]);
    if (byte >= 0x80 || (kStopAtEscape && byte == 0x1B)) break;
  }
  return at;
}

class Utf8Output {
 public:
  // Sized for an input of `input_size` bytes: n + n/2 + 128 holds every
  // encoding here but for text heavy in three-byte characters.
  explicit Utf8Output(std::size_t input_size) { out_.reserve(input_size + input_size / 2 + 128); }

  // Copies the ASCII run of `bytes` that starts at `at`; answers where it ends.
  std::size_t copyAsciiRun(std::string_view bytes, std::size_t at) {
    const std::size_t end = nextNonAscii(bytes, at);
    copy(bytes.substr(at, end - at));
    return end;
  }
  void copy(std::string_view bytes) {
    // Grown as appendUtf8CodePoint grows it.
    const std::size_t need = out_.size() + bytes.size();
    if (need > out_.capacity()) out_.reserve(need + need / 2 + 128);
    out_.append(bytes);
  }
  void codePoint(std::uint32_t code_point) { appendUtf8CodePoint(out_, code_point); }
  void replacement() { appendUtf8CodePoint(out_, kReplacementCharacter); }

  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace sorvik
