// Wyhash (final version 4 with its default secret): the fast 64-bit hash of
// the program's in-memory path tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace sorvik {

namespace wyhash_detail {

inline constexpr std::uint64_t kSecret[4] = {0x2d358dccaa6c78a5ull, 0x8bb84b93962eacc9ull,
                                             0x4b33a62ed433d4a3ull, 0x4d5a2da51de1aa47ull};

// The full 128-bit product: the low half goes to a, the high half to b.
inline void multiply(std::uint64_t& a, std::uint64_t& b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  a = static_cast<std::uint64_t>(r);
  b = static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  multiply(a, b);
  return a ^ b;
}

inline std::uint64_t read8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t read4(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Covers 1 to 3 bytes with the first, middle and last byte. With k = 1 all three are p[0]; with k
// = 2 they are p[0], p[1] and p[1].
inline std::uint64_t read3(const unsigned char* p, std::size_t k) {
  return (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[k >> 1]} << 8) | p[k - 1];
}

}  // namespace wyhash_detail

inline std::uint64_t wyhash(std::string_view bytes, std::uint64_t seed = 0) {
  using namespace wyhash_detail;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t len = bytes.size();
  seed ^= mix(seed ^ kSecret[0], kSecret[1]);
  std::uint64_t a, b;
  if (len <= 16) {
    if (len >= 4) {
      // The offset (len >> 3) << 2 is 0 below 8 bytes and 4 from 8 to 16. So a 4-byte input is
      // read twice, and a 16-byte one is covered whole by the four reads.
      a = (read4(p) << 32) | read4(p + ((len >> 3) << 2));
      b = (read4(p + len - 4) << 32) | read4(p + len - 4 - ((len >> 3) << 2));
    } else if (len > 0) {
      a = read3(p, len);
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    std::size_t i = len;
    // Past 48 bytes, three independent lanes take 48 bytes per round and are merged by XOR
    // afterwards.
    if (i > 48) {
      std::uint64_t see1 = seed, see2 = seed;
      do {
        seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
        see1 = mix(read8(p + 16) ^ kSecret[2], read8(p + 24) ^ see1);
        see2 = mix(read8(p + 32) ^ kSecret[3], read8(p + 40) ^ see2);
        p += 48;
        i -= 48;
      } while (i > 48);
      seed ^= see1 ^ see2;
    }
    while (i > 16) {
      seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
      i -= 16;
      p += 16;
    }
    // After the loops, 1 to 16 bytes remain. The last 16 bytes before p + i may reach back into
    // consumed bytes; that stays in range because len > 16.
    a = read8(p + i - 16);
    b = read8(p + i - 8);
  }
  a ^= kSecret[1];
  b ^= seed;
  multiply(a, b);
  // len is mixed in, so inputs that differ only in length still hash apart.
  return mix(a ^ kSecret[0] ^ len, b ^ kSecret[1]);
}

}  // namespace sorvik
