// A file's crest: the longest run of each of 48 character classes, so the
// warm plan can drop a file whose runs are too short to hold any match
// before a byte of it is read. Lanes 0-44 follow the byte classes of the
// crest file (warm/warm_formats.h, crestMembership); 45-47 are Unicode
// digits, letters and white space counted in code points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "warm/warm_formats.h"

namespace sorvik {

inline constexpr std::size_t kCrestLanes = kCrestClasses;  // 48

struct FileCrest {
  // Longest run per lane, saturating at 0xFFFF.
  std::array<std::uint16_t, kCrestLanes> lanes{};
};

// Pure: no allocation, callable on any thread. The byte lanes run on
// vector instructions where the machine has them.
FileCrest computeFileCrest(std::span<const std::uint8_t> bytes);
// The same answer one lane at a time: the road without vector instructions,
// and what the vector road is checked against.
FileCrest computeFileCrestScalar(std::span<const std::uint8_t> bytes);

}  // namespace sorvik
