// Transcoding a searched file's bytes to UTF-8 from the encoding its search
// settings name (service/transcode/encoding_id.h). Decoding never fails:
// what cannot be decoded becomes U+FFFD, and byte-order marks are removed.
// Allocation failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <string_view>

#include "service/transcode/transcoded_text.h"

namespace sorvik {

// The input itself when nothing needs decoding: encoding none, automatic
// without a UTF-16 mark, well-formed UTF-8, empty input, and input without
// a byte of 0x80 or above for the single-byte and multi-byte encodings (for
// ISO-2022-JP also without the escape byte). A removed UTF-8 mark leaves a
// view past it. UTF-16 and replacement always decode into a new buffer.
// Ids 40 and above are never stored in settings; they get the UTF-8 repair,
// so that the output is well formed all the same.
TranscodedText transcodeToUtf8(std::uint8_t encoding_id, std::string_view bytes);

}  // namespace sorvik
