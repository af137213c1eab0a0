// UTF-8 checked, and rebuilt only when it is not well formed: every
// maximal ill-formed subpart becomes one U+FFFD.
#pragma once

#include <string_view>

#include "service/transcode/transcoded_text.h"

namespace sorvik {

// The bytes themselves when every sequence is well formed, else a repaired
// copy. A lead byte and the continuation bytes it accepted before a byte
// that breaks it off (or before the end) are one U+FFFD, and decoding
// resumes at the breaking byte.
TranscodedText repairUtf8(std::string_view bytes);

}  // namespace sorvik
