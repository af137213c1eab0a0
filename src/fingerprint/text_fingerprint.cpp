/*
 * Finds the fingerprints of 8-byte windows of a text, and which of a probe's fingerprints another
 * text holds. textFingerprints hashes every window with FNV-1a and then splitmix64, keeps the
 * minimum of each run of four neighbouring window hashes, and sorts and deduplicates them.
 * FingerprintSearch marks, in a table of 65536 bits, the low 16 FNV bits of each probe window
 * whose hash is one of the probe's prints. held sifts a text's windows by those bits in blocks of
 * 512, and confirms each survivor with the full hash, a binary search in the prints and the
 * winnowing test.
 */
#include "fingerprint/text_fingerprint.h"

#include <algorithm>
#include <array>

#include "fingerprint/fingerprint_hash.h"

namespace sorvik {

namespace {

constexpr std::size_t kWindow = 8;
constexpr std::size_t kWinnow = 4;
// Windows sifted at once by their FNV low words.
constexpr std::size_t kSiftBlock = 512;

std::uint64_t windowFnv(std::string_view text, std::size_t start) {
  return fnv1a64(std::string_view(text.data() + start, kWindow));
}

std::uint64_t windowHash(std::string_view text, std::size_t start) { return splitmix64(windowFnv(text, start)); }

// The low 16 bits of windowFnv for windows start .. start + count - 1: the
// same steps in 16-bit lanes, which the compiler spreads over vector lanes.
void lowFnvWords(const unsigned char* start, std::size_t count, std::uint16_t* out) {
  // Truncating the basis and prime is enough, because XOR and multiplication modulo 2^64 leave the
  // low 16 bits depending only on the low 16 bits of their operands. Reads start[0 .. count + 6],
  // which the caller keeps inside the text.
  constexpr auto kOffset = static_cast<std::uint16_t>(kFnvOffsetBasis);
  constexpr auto kPrime = static_cast<std::uint16_t>(kFnvPrime);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t hash = kOffset;
    for (std::size_t k = 0; k < kWindow; ++k) hash = static_cast<std::uint16_t>((hash ^ start[i + k]) * kPrime);
    out[i] = hash;
  }
}

// Whether the hash of window p, one of `windows`, is the minimum of some
// full run of kWinnow windows (every window when there is no full run).
bool winnowed(std::string_view text, std::size_t p, std::size_t windows) {
  if (windows < kWinnow) return true;
  const std::uint64_t hash = windowHash(text, p);
  // Window p sits in the runs that start from first to last. With windows = 10 and p = 2, that is
  // runs 0, 1 and 2; with p = 9 it is run 6 only.
  const std::size_t first = p >= kWinnow - 1 ? p - (kWinnow - 1) : 0;
  const std::size_t last = std::min(p, windows - kWinnow);
  for (std::size_t q = first; q <= last; ++q) {
    bool minimum = true;
    // A tie with an equal hash still counts p as a minimum, because the test is >=.
    for (std::size_t k = q; k < q + kWinnow && minimum; ++k) minimum = k == p || windowHash(text, k) >= hash;
    if (minimum) return true;
  }
  return false;
}

}  // namespace

std::vector<std::uint64_t> textFingerprints(std::string_view text) {
  std::vector<std::uint64_t> prints;
  if (text.size() < kWindow) return prints;
  const std::size_t windows = text.size() - kWindow + 1;
  // A text of 8 to 10 bytes has one to three windows, so it has no full run and every window is
  // kept.
  if (windows < kWinnow) {
    for (std::size_t p = 0; p < windows; ++p) prints.push_back(windowHash(text, p));
  } else {
    std::array<std::uint64_t, kWinnow> ring{};
    for (std::size_t p = 0; p < windows; ++p) {
      // Slot p % 4 is overwritten, so once p >= 3 the ring holds exactly windows p-3 .. p.
      ring[p % kWinnow] = windowHash(text, p);
      if (p + 1 < kWinnow) continue;
      std::uint64_t minimum = *std::min_element(ring.begin(), ring.end());
      // A minimum that persists across windows is taken once.
      if (prints.empty() || prints.back() != minimum) prints.push_back(minimum);
    }
  }
  // The check inside the loop drops only repeats that follow each other; sort and unique make the
  // list ascending and distinct.
  std::sort(prints.begin(), prints.end());
  prints.erase(std::unique(prints.begin(), prints.end()), prints.end());
  prints.shrink_to_fit();
  return prints;
}

FingerprintSearch::FingerprintSearch(std::string_view probe)
    : prints_(textFingerprints(probe)), low_bits_((1u << 16) / 64, 0) {
  for (std::size_t p = 0; p + kWindow <= probe.size(); ++p) {
    const std::uint64_t fnv = windowFnv(probe, p);
    // A print can come from several windows with the same hash, and each of them sets its bit.
    // binary_search relies on prints_ being sorted.
    if (!std::binary_search(prints_.begin(), prints_.end(), splitmix64(fnv))) continue;
    const auto low = static_cast<std::uint16_t>(fnv);
    low_bits_[low / 64] |= std::uint64_t{1} << (low % 64);
  }
}

void FingerprintSearch::held(std::string_view text, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (text.size() < kWindow || prints_.empty()) return;
  const std::size_t windows = text.size() - kWindow + 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::uint16_t lows[kSiftBlock];
  for (std::size_t base = 0; base < windows; base += kSiftBlock) {
    const std::size_t count = std::min(kSiftBlock, windows - base);
    lowFnvWords(bytes + base, count, lows);
    for (std::size_t i = 0; i < count; ++i) {
      // An unset bit means this window's FNV differs from that of every print window. Since
      // splitmix64 is a bijection, its hash cannot be a print either.
      if ((low_bits_[lows[i] / 64] >> (lows[i] % 64) & 1) == 0) continue;
      const std::size_t p = base + i;
      const std::uint64_t hash = windowHash(text, p);
      const auto at = std::lower_bound(prints_.begin(), prints_.end(), hash);
      // The hash must be a print and also survive the winnowing of this text, so out matches
      // textFingerprints(text) intersected with the prints.
      if (at == prints_.end() || *at != hash || !winnowed(text, p, windows)) continue;
      out.push_back(static_cast<std::uint32_t>(at - prints_.begin()));
    }
  }
  // A print found at several windows is reported once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace sorvik
