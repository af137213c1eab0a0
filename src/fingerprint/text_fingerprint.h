// Fingerprints of a bare text: winnowed hashes of its 8-byte windows, so that
// files sharing pieces of the text can be found.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sorvik {

// Ascending, distinct values; empty for a text shorter than 8 bytes.
std::vector<std::uint64_t> textFingerprints(std::string_view text);

}  // namespace sorvik
