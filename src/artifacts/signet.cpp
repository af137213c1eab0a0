/*
 * Seals and checks artifacts with a BLAKE3 digest. signetDigest hashes a domain string and then
 * the payload. appendSignet adds the digest of the artifact to its end, and verifySignet
 * recomputes it over everything before the trailing kSignetBytes and compares.
 */
#include "artifacts/signet.h"

#include <cstring>

#include <blake3.h>

namespace sorvik {

Digest signetDigest(std::string_view domain, std::string_view payload) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, domain.data(), domain.size());
  blake3_hasher_update(&hasher, payload.data(), payload.size());
  Digest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

// An empty domain adds no bytes, so this is the plain hash of `bytes`.
Digest blake3Digest(std::string_view bytes) { return signetDigest({}, bytes); }

void appendSignet(std::string& artifact) {
  Digest digest = signetDigest(signet_domain::kArtifact, artifact);
  artifact.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

Result<std::string_view> verifySignet(std::string_view artifact) {
  // An artifact shorter than a signet holds no digest to compare.
  if (artifact.size() < kSignetBytes) return Error::Corrupt;
  std::string_view payload = artifact.substr(0, artifact.size() - kSignetBytes);
  Digest digest = signetDigest(signet_domain::kArtifact, payload);
  if (std::memcmp(digest.data(), artifact.data() + payload.size(), kSignetBytes) != 0)
    return Error::Corrupt;
  return payload;
}

}  // namespace sorvik
