/*
 * Decodes a single-byte encoding to UTF-8. Runs of bytes below 0x80 are copied as they are, and
 * each other byte is looked up in the 128-entry table.
 */
#include "service/transcode/legacy_decode.h"

#include "service/transcode/utf8_output.h"

namespace sorvik {

std::string decodeLegacyToUtf8(std::span<const std::uint16_t, 128> table, std::string_view bytes) {
  Utf8Output out(bytes.size());
  for (std::size_t at = out.copyAsciiRun(bytes, 0); at < bytes.size(); at = out.copyAsciiRun(bytes, at)) {
    const std::uint16_t code_point = table[static_cast<std::uint8_t>(bytes[at++]) - 0x80];
    if (code_point == 0) {
      out.replacement();
    } else {
      out.codePoint(code_point);
    }
  }
  return std::move(out).take();
}

}  // namespace sorvik
