#include "persist/signet.h"

#include <cstring>

#include <blake3.h>

#include "persist/blake3_tree.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

// Artifacts of a megabyte or more are hashed over the tree, on up to eight
// threads; below that a thread costs more than it saves.
constexpr std::size_t kTreeHashMinBytes = std::size_t{1} << 20;

Digest artifactDigest(std::string_view payload) {
  if (payload.size() < kTreeHashMinBytes) return signetDigest(signet_domain::kArtifact, payload);
  unsigned depth = 0;
  for (unsigned threads = processorCount(); threads > 1 && depth < 3; threads /= 2) ++depth;
  return blake3TreeDigest(signet_domain::kArtifact, payload, depth);
}

}  // namespace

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
  Digest digest = artifactDigest(artifact);
  artifact.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

Result<std::string_view> verifySignet(std::string_view artifact) {
  if (artifact.size() < kSignetBytes) return Error::Corrupt;
  std::string_view payload = artifact.substr(0, artifact.size() - kSignetBytes);
  Digest digest = artifactDigest(payload);
  if (std::memcmp(digest.data(), artifact.data() + payload.size(), kSignetBytes) != 0)
    return Error::Corrupt;
  return payload;
}

}  // namespace sorvik
