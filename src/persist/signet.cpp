/*
 * Hashes through the BLAKE3 library's incremental hasher, and seals artifacts with a 32-byte
 * trailer: appendSignet hashes the artifact domain, then the buffer, and appends that digest;
 * verifySignet recomputes it over all but the last 32 bytes and compares.
 */
#include "persist/signet.h"

#include <cstring>

#include <blake3.h>

namespace sorvik {

// Feeding the parts in order into one hasher gives the digest of their concatenation, with no
// joined copy made.
Digest blake3DigestOfParts(std::initializer_list<std::string_view> parts) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  for (std::string_view part : parts) blake3_hasher_update(&hasher, part.data(), part.size());
  Digest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

Digest signetDigest(std::string_view domain, std::string_view payload) {
  return blake3DigestOfParts({domain, payload});
}

Digest blake3Digest(std::string_view bytes) { return blake3DigestOfParts({bytes}); }

void appendSignet(std::string& artifact) {
  Digest digest = signetDigest(signet_domain::kArtifact, artifact);
  artifact.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

Result<std::string_view> verifySignet(std::string_view artifact) {
  // Shorter input cannot hold a trailer, and the subtraction below would wrap.
  if (artifact.size() < kSignetBytes) return Error::Corrupt;
  std::string_view payload = artifact.substr(0, artifact.size() - kSignetBytes);
  Digest digest = signetDigest(signet_domain::kArtifact, payload);
  if (std::memcmp(digest.data(), artifact.data() + payload.size(), kSignetBytes) != 0)
    return Error::Corrupt;
  return payload;
}

}  // namespace sorvik
