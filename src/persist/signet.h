// The signet: a 32-byte BLAKE3 digest of a domain string (with its NUL)
// followed by a payload. It closes every artifact file of the warm tier.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace sorvik {

using Digest = std::array<std::uint8_t, 32>;

namespace signet_domain {
// The trailer of every artifact file.
inline constexpr std::string_view kArtifact{"qlwqbwg/pmjvoi/lvmartbi\0", 24};
inline constexpr std::string_view kContent{"orbanex/signet/content\0", 23};
inline constexpr std::string_view kSchema{"orbanex/signet/schema\0", 22};
inline constexpr std::string_view kRollup{"orbanex/signet/rollup\0", 22};
}  // namespace signet_domain

inline constexpr std::size_t kSignetBytes = 32;

// BLAKE3 of domain bytes (NUL included, as given) followed by the payload.
Digest signetDigest(std::string_view domain, std::string_view payload);
// Plain BLAKE3 of the parts, one after the other.
Digest blake3DigestOfParts(std::initializer_list<std::string_view> parts);
// Plain BLAKE3 of the bytes.
Digest blake3Digest(std::string_view bytes);

// Appends the artifact-domain digest of the buffer's bytes to the buffer.
void appendSignet(std::string& artifact);
// The payload (all but the last 32 bytes) when the trailer matches; Corrupt otherwise.
Result<std::string_view> verifySignet(std::string_view artifact);

}  // namespace sorvik
