// The BLAKE3 digest of a long input computed as the hash's own tree allows:
// subtrees of chunks hashed on several threads and joined by parent nodes.
// The digest is the one the sequential hasher gives for the same bytes.
#pragma once

#include <string_view>

#include "persist/signet.h"

namespace sorvik {

// BLAKE3 of `prefix` followed by `bytes` (the prefix short, at most one
// chunk of 1024 bytes), its subtrees spread over up to 2^`depth` threads.
Digest blake3TreeDigest(std::string_view prefix, std::string_view bytes, unsigned depth);

}  // namespace sorvik
