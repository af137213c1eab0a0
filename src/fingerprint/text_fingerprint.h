// Fingerprints of a bare text: winnowed hashes of its 8-byte windows, so that
// files sharing pieces of the text can be found.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvik {

// Ascending, distinct values; empty for a text shorter than 8 bytes.
std::vector<std::uint64_t> textFingerprints(std::string_view text);

// Looks for the fingerprints of one text (a probe) among the fingerprints of
// many texts without building their lists. A window's hash is FNV-1a then a
// bijective finaliser, and FNV's low 16 bits depend only on the low 16 bits
// of its steps, so every window is first sifted by those bits (computed 16
// at a time in vector lanes) against the probe's windows; the full hash and
// the winnowing are checked only for the few windows that pass.
class FingerprintSearch {
 public:
  explicit FingerprintSearch(std::string_view probe);

  // textFingerprints(probe).
  std::span<const std::uint64_t> prints() const { return prints_; }

  // Replaces `out` with the indexes into prints() of the fingerprints that
  // textFingerprints(text) holds, ascending.
  void held(std::string_view text, std::vector<std::uint32_t>& out) const;

 private:
  std::vector<std::uint64_t> prints_;
  std::vector<std::uint64_t> low_bits_;  // 2^16 bits: the FNV low words of the prints' windows
};

}  // namespace sorvik
