#include "fingerprint/text_fingerprint.h"

#include <algorithm>
#include <array>

#include "fingerprint/fingerprint_hash.h"

namespace sorvik {

namespace {

constexpr std::size_t kWindow = 8;
constexpr std::size_t kWinnow = 4;

std::uint64_t windowHash(std::string_view text, std::size_t start) {
  return splitmix64(fnv1a64(text.substr(start, kWindow)));
}

}  // namespace

std::vector<std::uint64_t> textFingerprints(std::string_view text) {
  std::vector<std::uint64_t> prints;
  if (text.size() < kWindow) return prints;
  const std::size_t windows = text.size() - kWindow + 1;
  if (windows < kWinnow) {
    for (std::size_t p = 0; p < windows; ++p) prints.push_back(windowHash(text, p));
  } else {
    std::array<std::uint64_t, kWinnow> ring{};
    for (std::size_t p = 0; p < windows; ++p) {
      ring[p % kWinnow] = windowHash(text, p);
      if (p + 1 < kWinnow) continue;
      std::uint64_t minimum = *std::min_element(ring.begin(), ring.end());
      // A minimum that persists across windows is taken once.
      if (prints.empty() || prints.back() != minimum) prints.push_back(minimum);
    }
  }
  std::sort(prints.begin(), prints.end());
  prints.erase(std::unique(prints.begin(), prints.end()), prints.end());
  prints.shrink_to_fit();
  return prints;
}

}  // namespace sorvik
