// Compressed files searched by their decoded bytes. The kind comes from the
// walk path's suffix; three kinds decode in process, the rest through an
// external tool. A decoder that fails for any reason (corrupt, truncated,
// wrong magic, output past the cap) leaves the file to be searched as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

enum class CompressionKind : std::uint8_t {
  None,
  Gzip,
  Zstd,
  Lzma,
  Xz,
  Bzip2,
  Lz4,
  Brotli,
  Zlib,
  Compress,
};

// By suffix, ASCII case-insensitively; None when no suffix matches.
CompressionKind compressionKindOf(std::string_view walk_path);

// The external tool ("xz", "bzip2", …) of a kind, or empty for the kinds
// decoded in process and for None.
std::string_view externalDecoderOf(CompressionKind kind);

// Decoded bytes of a Gzip, Zlib, Zstd or Xz stream, or none (search the
// stored bytes). Any other kind gives none.
std::optional<std::string> decodeInProcess(CompressionKind kind,
                                           std::span<const unsigned char> stored);

// Most bytes a decoder, tool or preprocessing command may produce: the
// smaller of 1 GiB and a quarter of physical memory. A few kilobytes of
// crafted input could otherwise exhaust memory.
std::size_t decodedOutputCap();

// Lowers (or, with 0, restores) the cap, so tests need not decode a gigabyte.
void setDecodedOutputCapForTesting(std::size_t cap);

}  // namespace sorvik
