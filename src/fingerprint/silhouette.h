// The structure silhouette of a unit: the bottom-256 min-hash of winnowed
// shingles over a normalised token stream, in which literals, numbers and
// ordinary identifiers are reduced to their kind. Two silhouettes give the
// structure distance of `shapes`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fingerprint/bottom_k.h"

namespace sorvik {

inline constexpr std::size_t kSilhouetteValues = 256;

// The first `count` values ascend strictly; every later slot is zero. The
// all-zero record is the empty silhouette.
struct Silhouette {
  std::array<std::uint64_t, kSilhouetteValues> values{};
  std::uint16_t count = 0;

  std::span<const std::uint64_t> view() const { return {values.data(), count}; }
  bool operator==(const Silhouette&) const = default;
};

// Splits a text into silhouette tokens: "S" for a string literal, "N" for a
// number, a keyword as itself, "I" for any other identifier, and every other
// non-blank byte outside comments as a one-byte token.
class SilhouetteTokenizer {
 public:
  explicit SilhouetteTokenizer(std::string_view text) : text_(text) {}
  // False at the end of the text.
  bool next(std::string_view& token);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Working state of one silhouette. Shingles (runs of five tokens) are
// winnowed as they arrive, so the state is fixed-size and never allocates.
struct ShingleState {
  std::array<std::uint64_t, 5> ring{};       // hashes of the last five tokens
  std::uint64_t tokens = 0;                  // tokens pushed so far
  std::array<std::uint64_t, 4> recent{};     // the last four shingle hashes
  std::uint64_t shingles = 0;                // shingles made so far
  std::uint64_t last_minimum = 0;            // of the previous window
  BottomK<kSilhouetteValues> bottom;         // finalised distinct minima
};

void pushSilhouetteToken(ShingleState& state, std::string_view token);

// Completes the winnowing and yields the silhouette.
Silhouette finishSilhouette(const ShingleState& state);

Silhouette computeSilhouette(std::string_view text);

}  // namespace sorvik
