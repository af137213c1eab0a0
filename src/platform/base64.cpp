/*
 * Appends base64 in place: the output is sized once, each three bytes become four characters, and
 * a tail of one or two bytes is padded with '='.
 */
#include "platform/base64.h"

namespace sorvik {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void appendBase64(std::string& out, std::string_view bytes) {
  const std::size_t base = out.size();
  out.resize(base + base64Length(bytes.size()));
  char* to = out.data() + base;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, from += 3, to += 4) {
    const std::uint32_t group = std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
    to[0] = kAlphabet[group >> 18];
    to[1] = kAlphabet[(group >> 12) & 63];
    to[2] = kAlphabet[(group >> 6) & 63];
    to[3] = kAlphabet[group & 63];
  }
  if (left == 0) return;
  // Absent bytes count as zero; one byte 0xFF gives group 0xFF0000, indexes 63 and 48, so "/w==".
  const std::uint32_t group = std::uint32_t{from[0]} << 16 | (left == 2 ? std::uint32_t{from[1]} << 8 : 0);
  to[0] = kAlphabet[group >> 18];
  to[1] = kAlphabet[(group >> 12) & 63];
  to[2] = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  to[3] = '=';
}

}  // namespace sorvik
