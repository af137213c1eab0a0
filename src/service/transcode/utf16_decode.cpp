#include "service/transcode/utf16_decode.h"

#include <new>

#include "platform/utf8.h"

namespace sorvik {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Room for `extra` more bytes, growing by half again plus a little so that a
// long decode reallocates a logarithmic number of times.
void reserveFor(std::string& out, std::size_t extra) {
  const std::size_t max = out.max_size();
  if (extra > max - out.size()) throw std::bad_alloc();
  const std::size_t need = out.size() + extra;
  if (need <= out.capacity()) return;
  std::size_t grown = need;
  grown = grown > max - grown / 2 ? max : grown + grown / 2;
  grown = grown > max - 128 ? max : grown + 128;
  out.reserve(grown);
}

}  // namespace

void appendUtf8CodePoint(std::string& out, std::uint32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = kReplacement;
  reserveFor(out, 4);
  appendUtf8(out, code_point);
}

std::string utf16ToUtf8Lossy(std::span<const std::uint8_t> bytes, bool little_endian) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  const auto unitAt = [&](std::size_t i) -> std::uint32_t {
    const std::uint8_t first = bytes[2 * i], second = bytes[2 * i + 1];
    return little_endian ? (std::uint32_t{second} << 8 | first) : (std::uint32_t{first} << 8 | second);
  };
  // Most UTF-16 text is ASCII or Latin: a byte or two per unit.
  reserveFor(out, units + 16);
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t unit = unitAt(i);
    if (isHighSurrogate(unit) && i + 1 < units && isLowSurrogate(unitAt(i + 1))) {
      appendUtf8CodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
      ++i;
      continue;
    }
    // A lone surrogate of either half becomes U+FFFD there.
    appendUtf8CodePoint(out, unit);
  }
  return out;
}

}  // namespace sorvik
