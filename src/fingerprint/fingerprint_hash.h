// The two hashes every fingerprint is made of: FNV-1a-64 over bytes and the
// splitmix64 finaliser that spreads a hash before min-hash selection. Both are
// fixed forever: persisted fingerprints depend on their exact values.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvik {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a64Step(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * kFnvPrime;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis) {
  for (char c : bytes) hash = fnv1a64Step(hash, static_cast<unsigned char>(c));
  return hash;
}

constexpr std::uint64_t splitmix64(std::uint64_t x) {
  std::uint64_t z = x + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace sorvik
