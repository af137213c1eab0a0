// The model of source-text bytes that steers the literal finders: how often
// each byte occurs, its rank on a log scale, its behaviour class, and how
// much more or less often two classes meet at a short distance than their
// ranks alone suggest. Constant tables, shared by every thread.
#pragma once

#include <array>
#include <cstdint>

namespace sorvik {

// Occurrences of each byte per 65536 bytes of source text.
extern const std::array<std::uint16_t, 256> byteFrequency;
// round(16 * log2(byteFrequency[b] + 1)), halves up: 0 (never seen) to 216
// (the space); lower is rarer.
extern const std::array<std::uint16_t, 256> byteRank;
// Classes 0..31 of bytes that behave alike in source text (space, the
// common letters one by one, digits, capitals, punctuation, high bytes...).
extern const std::array<std::uint8_t, 256> byteClass;
// [distance bucket][class of the earlier byte][class of the later byte], in
// rank units; the bucket is min(distance, 4) - 1.
extern const std::int8_t pairAdjustment[4][32][32];

// A byte is rare below this frequency.
inline constexpr std::uint16_t kRareByteFrequency = 97;

inline bool isRareByte(std::uint8_t byte) { return byteFrequency[byte] < kRareByteFrequency; }

}  // namespace sorvik
