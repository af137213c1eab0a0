// Little-endian field writing and bounds-checked reading for the codex shelf
// layouts. Every read reports whether its bytes were there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sorvik {

// Casts through uint64_t, so T must convert to it. The low sizeof(T) bytes go out least
// significant first, e.g. a uint16_t 0x1234 appends 0x34 then 0x12.
template <class T>
void appendLittleEndian(std::string& out, T value) {
  char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
  out.append(bytes, sizeof(T));
}

// The view is borrowed, so its bytes must outlive the reader. A failed read or take leaves
// position unchanged.
struct ByteReader {
  std::string_view bytes;
  std::size_t position = 0;

  std::size_t remaining() const { return bytes.size() - position; }

  template <class T>
  bool read(T& value) {
    if (remaining() < sizeof(T)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[position + i])) << (8 * i);
    value = static_cast<T>(v);
    position += sizeof(T);
    return true;
  }

  bool take(std::size_t count, std::string_view& out) {
    if (remaining() < count) return false;
    out = bytes.substr(position, count);
    position += count;
    return true;
  }
};

}  // namespace sorvik
