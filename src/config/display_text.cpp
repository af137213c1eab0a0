/*
 * Makes arbitrary bytes fit for a terminal by escaping control characters and malformed UTF-8 as
 * "\xHH", copying each unchanged stretch with a single append.
 */
#include "config/display_text.h"

#include <optional>

#include "platform/utf8.h"

namespace sorvik {
namespace {

void appendHexByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

// `run` marks the first byte not yet copied. Printable ASCII and well-formed characters at or
// above U+00A0 only extend the stretch; any other byte flushes the stretch and then writes its own
// bytes escaped. Example: "a", ESC, "b" becomes "a\x1bb".
void appendDisplayText(std::string& out, std::string_view bytes) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (c >= 0x80) {
      const std::optional<Utf8Char> ch = decodeUtf8(bytes, i);
      // A well-formed C1 control has every one of its bytes escaped: U+0085 (C2 85) becomes
      // "\xc2\x85". A byte that does not decode is escaped alone, and scanning resumes at the next
      // byte.
      if (ch && ch->code_point >= 0xA0) {
        i += ch->length;
        continue;
      }
      if (ch) length = ch->length;
    }
    out.append(bytes.data() + run, i - run);
    for (std::size_t k = 0; k < length; ++k) appendHexByte(out, static_cast<unsigned char>(bytes[i + k]));
    i += length;
    run = i;
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

std::string displayText(std::string_view bytes) {
  std::string out;
  // The output is never shorter than the input, so reserving the input size saves at least the
  // early reallocations.
  out.reserve(bytes.size());
  appendDisplayText(out, bytes);
  return out;
}

}  // namespace sorvik
