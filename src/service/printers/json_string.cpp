/*
 * Escapes bytes into a JSON string with a 256-entry table lookup, copying each run of unescaped
 * bytes with a single append.
 */
#include "service/printers/json_string.h"

#include <array>

namespace sorvik {
namespace {

// Per byte: 0 copied, else the letter of its short escape, or 'u'.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void writeJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t copied = 0;  // bytes before this were written
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    out.append(bytes.data() + copied, i - copied);
    copied = i + 1;
    out += '\\';
    out += escape;
    if (escape == 'u') {
      out += "00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  // The final run after the last escape, which is the whole input when nothing needed escaping.
  out.append(bytes.data() + copied, bytes.size() - copied);
  out += '"';
}

}  // namespace sorvik
