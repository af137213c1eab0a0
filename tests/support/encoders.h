// Compressed forms of a text made with the libraries the in-process
// decoders use, as their command-line tools would write them.
#pragma once

#include <string_view>
#include <vector>

#include "service/walk/decompress.h"

namespace sorvik::testing {

// Gzip, Zlib, Zstd (with its content checksum) or Xz; any other kind is a
// test failure and gives nothing.
std::vector<unsigned char> encodeAs(CompressionKind kind, std::string_view text);

}  // namespace sorvik::testing
