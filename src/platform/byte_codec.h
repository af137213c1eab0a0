// Little-endian fields: the one byte order of every file and frame the
// program reads or writes (the artifacts, the codex shelf, the warm files,
// the keep's frames). Writers append to a growing buffer or store at an
// offset they sized; readers load at an offset they bounded, or go through a
// ByteReader, whose every read past its end is Corrupt and consumes nothing.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/error.h"

namespace sorvik {

// The sizeof(T) bytes at `at`, least significant first. The caller has made
// sure they are there; `at` needs no alignment.
template <std::integral T>
T loadLe(const void* at) {
  using U = std::make_unsigned_t<T>;
  if constexpr (std::endian::native == std::endian::little) {
    U value;
    std::memcpy(&value, at, sizeof(T));
    return static_cast<T>(value);
  } else {
    const auto* p = static_cast<const unsigned char*>(at);
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | (U{p[i]} << (8 * i)));
    return static_cast<T>(value);
  }
}

// Writes `value` at `at`, least significant byte first.
template <std::integral T>
void storeLe(void* at, T value) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &bits, sizeof(T));
  } else {
    auto* p = static_cast<unsigned char*>(at);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// Appends `value`, least significant byte first.
template <std::integral T>
void putLe(std::string& out, T value) {
  char bytes[sizeof(T)];
  storeLe(bytes, value);
  out.append(bytes, sizeof(T));
}

// A cursor over bytes it does not own. Reads advance it; a read that would
// pass the end fails with Corrupt and leaves the cursor where it was.
class ByteReader {
 public:
  ByteReader() = default;
  // Starts at `offset`, or at the end when the bytes are shorter.
  explicit ByteReader(std::string_view bytes, std::size_t offset = 0)
      : bytes_(bytes), offset_(offset < bytes.size() ? offset : bytes.size()) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }
  bool atEnd() const { return offset_ == bytes_.size(); }
  // Everything not read yet.
  std::string_view rest() const { return bytes_.substr(offset_); }

  template <std::integral T>
  Error read(T& out) {
    if (remaining() < sizeof(T)) return Error::Corrupt;
    out = loadLe<T>(bytes_.data() + offset_);
    offset_ += sizeof(T);
    return Error::None;
  }

  // The next `count` bytes, as a view into the reader's bytes.
  Error take(std::uint64_t count, std::string_view& out) {
    if (count > remaining()) return Error::Corrupt;
    out = bytes_.substr(offset_, static_cast<std::size_t>(count));
    offset_ += static_cast<std::size_t>(count);
    return Error::None;
  }

  Error skip(std::uint64_t count) {
    if (count > remaining()) return Error::Corrupt;
    offset_ += static_cast<std::size_t>(count);
    return Error::None;
  }

  // The next bytes are exactly `literal` (a magic, say).
  Error expect(std::string_view literal) {
    if (rest().substr(0, literal.size()) != literal) return Error::Corrupt;
    offset_ += literal.size();
    return Error::None;
  }

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

}  // namespace sorvik
