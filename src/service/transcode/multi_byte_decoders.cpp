#include "service/transcode/multi_byte_decoders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "service/transcode/encoding_index_data.h"
#include "service/transcode/utf8_output.h"

namespace sorvik {
namespace {

// The code point at `pointer`, 0 when unmapped or past the index's end.
template <class T, std::size_t N>
std::uint32_t indexCodePoint(const T (&index)[N], std::uint32_t pointer) {
  return pointer < N ? index[pointer] : 0;
}

bool inRange(std::uint32_t byte, std::uint32_t low, std::uint32_t high) { return byte >= low && byte <= high; }

// Writes a looked-up code point; false when it is 0 (unmapped).
bool emitMapped(Utf8Output& out, std::uint32_t code_point) {
  if (code_point == 0) return false;
  out.codePoint(code_point);
  return true;
}

// What a byte is when no lead is pending.
inline constexpr std::int32_t kLeadByte = -1;
inline constexpr std::int32_t kInvalidByte = -2;

// The shared loop of the encodings whose characters are one byte, or a lead
// byte and a trail byte. `Scheme::single(byte)` answers a byte of 0x80 or
// above with no lead pending: a code point, kLeadByte or kInvalidByte.
// `Scheme::trail(lead, byte, out, next_lead)` writes the character of a lead
// and a trail and answers true, or answers false for U+FFFD; it may instead
// set `next_lead` and answer true when the byte leads on (EUC-JP's three-byte
// characters).
template <class Scheme>
std::string decodeLeadTrail(std::string_view bytes) {
  Utf8Output out(bytes.size());
  const std::size_t n = bytes.size();
  std::uint32_t lead = 0;
  std::size_t at = 0;
  while (true) {
    if (lead == 0) {
      at = out.copyAsciiRun(bytes, at);
      if (at == n) break;
      const std::uint8_t byte = static_cast<std::uint8_t>(bytes[at++]);
      const std::int32_t single = Scheme::single(byte);
      if (single == kLeadByte) {
        lead = byte;
      } else if (single == kInvalidByte) {
        out.replacement();
      } else {
        out.codePoint(static_cast<std::uint32_t>(single));
      }
      continue;
    }
    if (at == n) {
      out.replacement();
      break;
    }
    const std::uint8_t byte = static_cast<std::uint8_t>(bytes[at++]);
    const std::uint32_t pending = lead;
    lead = 0;
    if (!Scheme::trail(pending, byte, out, lead)) {
      out.replacement();
      if (byte < 0x80) --at;
    }
  }
  return std::move(out).take();
}

struct Big5Scheme {
  static std::int32_t single(std::uint8_t byte) { return inRange(byte, 0x81, 0xFE) ? kLeadByte : kInvalidByte; }

  static bool trail(std::uint32_t lead, std::uint8_t byte, Utf8Output& out, std::uint32_t&) {
    if (!inRange(byte, 0x40, 0x7E) && !inRange(byte, 0xA1, 0xFE)) return false;
    const std::uint32_t pointer = (lead - 0x81) * 157 + (byte - (byte < 0x7F ? 0x40 : 0x62));
    // The four pointers that decode to a base letter and a combining mark.
    std::uint32_t letter = 0, mark = 0;
    switch (pointer) {
      case 1133: letter = 0x00CA, mark = 0x0304; break;
      case 1135: letter = 0x00CA, mark = 0x030C; break;
      case 1164: letter = 0x00EA, mark = 0x0304; break;
      case 1166: letter = 0x00EA, mark = 0x030C; break;
      default: break;
    }
    if (letter != 0) {
      out.codePoint(letter);
      out.codePoint(mark);
      return true;
    }
    return emitMapped(out, indexCodePoint(kIndexBig5, pointer));
  }
};

struct EucJpScheme {
  // A JIS X 0212 lead carries this bit above its byte.
  static constexpr std::uint32_t kJis0212 = 0x100;

  static std::int32_t single(std::uint8_t byte) {
    return byte == 0x8E || byte == 0x8F || inRange(byte, 0xA1, 0xFE) ? kLeadByte : kInvalidByte;
  }

  static bool trail(std::uint32_t lead, std::uint8_t byte, Utf8Output& out, std::uint32_t& next_lead) {
    if (lead == 0x8E && inRange(byte, 0xA1, 0xDF)) return emitMapped(out, 0xFF61 - 0xA1 + byte);
    if (lead == 0x8F && inRange(byte, 0xA1, 0xFE)) {
      next_lead = kJis0212 | byte;
      return true;
    }
    const std::uint32_t lead_byte = lead & 0xFF;
    if (!inRange(lead_byte, 0xA1, 0xFE) || !inRange(byte, 0xA1, 0xFE)) return false;
    const std::uint32_t pointer = (lead_byte - 0xA1) * 94 + (byte - 0xA1);
    return emitMapped(out, (lead & kJis0212) != 0 ? indexCodePoint(kIndexJis0212, pointer)
                                                  : indexCodePoint(kIndexJis0208, pointer));
  }
};

struct ShiftJisScheme {
  static std::int32_t single(std::uint8_t byte) {
    if (byte == 0x80) return byte;
    if (inRange(byte, 0xA1, 0xDF)) return 0xFF61 - 0xA1 + byte;
    return inRange(byte, 0x81, 0x9F) || inRange(byte, 0xE0, 0xFC) ? kLeadByte : kInvalidByte;
  }

  static bool trail(std::uint32_t lead, std::uint8_t byte, Utf8Output& out, std::uint32_t&) {
    if (!inRange(byte, 0x40, 0x7E) && !inRange(byte, 0x80, 0xFC)) return false;
    const std::uint32_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + (byte - (byte < 0x7F ? 0x40 : 0x41));
    // The user-defined area.
    if (inRange(pointer, 8836, 10715)) return emitMapped(out, 0xE000 - 8836 + pointer);
    return emitMapped(out, indexCodePoint(kIndexJis0208, pointer));
  }
};

struct EucKrScheme {
  static std::int32_t single(std::uint8_t byte) { return inRange(byte, 0x81, 0xFE) ? kLeadByte : kInvalidByte; }

  static bool trail(std::uint32_t lead, std::uint8_t byte, Utf8Output& out, std::uint32_t&) {
    if (!inRange(byte, 0x41, 0xFE)) return false;
    return emitMapped(out, indexCodePoint(kIndexEucKr, (lead - 0x81) * 190 + (byte - 0x41)));
  }
};

// The code point of a four-byte gb18030 pointer, 0 for none.
std::uint32_t gb18030RangesCodePoint(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  // The last range starting at or before the pointer; the first starts at 0.
  const Gb18030Range* range =
      std::upper_bound(std::begin(kIndexGb18030Ranges), std::end(kIndexGb18030Ranges), pointer,
                       [](std::uint32_t p, const Gb18030Range& r) { return p < r.pointer; }) -
      1;
  return range->code_point + pointer - range->pointer;
}

}  // namespace

std::string decodeGb18030(std::string_view bytes) {
  Utf8Output out(bytes.size());
  const std::size_t n = bytes.size();
  // The bytes of a sequence read so far; 0 where none is.
  std::uint32_t first = 0, second = 0, third = 0;
  std::size_t at = 0;
  while (true) {
    if (first == 0) {
      at = out.copyAsciiRun(bytes, at);
      if (at == n) break;
    } else if (at == n) {
      out.replacement();
      break;
    }
    const std::uint32_t byte = static_cast<std::uint8_t>(bytes[at++]);
    if (third != 0) {
      if (!inRange(byte, 0x30, 0x39)) {
        // The second, third and this byte are read again.
        at -= 3;
        out.replacement();
      } else {
        const std::uint32_t pointer =
            (first - 0x81) * 12600 + (second - 0x30) * 1260 + (third - 0x81) * 10 + (byte - 0x30);
        if (!emitMapped(out, gb18030RangesCodePoint(pointer))) out.replacement();
      }
      first = second = third = 0;
    } else if (second != 0) {
      if (inRange(byte, 0x81, 0xFE)) {
        third = byte;
      } else {
        // The second and this byte are read again.
        at -= 2;
        first = second = 0;
        out.replacement();
      }
    } else if (first != 0) {
      if (inRange(byte, 0x30, 0x39)) {
        second = byte;
        continue;
      }
      std::uint32_t code_point = 0;
      if (inRange(byte, 0x40, 0x7E) || inRange(byte, 0x80, 0xFE))
        code_point = indexCodePoint(kIndexGb18030, (first - 0x81) * 190 + (byte - (byte < 0x7F ? 0x40 : 0x41)));
      first = 0;
      if (!emitMapped(out, code_point)) {
        out.replacement();
        if (byte < 0x80) --at;
      }
    } else if (byte == 0x80) {
      out.codePoint(0x20AC);
    } else if (inRange(byte, 0x81, 0xFE)) {
      first = byte;
    } else {
      out.replacement();
    }
  }
  return std::move(out).take();
}

std::string decodeBig5(std::string_view bytes) { return decodeLeadTrail<Big5Scheme>(bytes); }
std::string decodeEucJp(std::string_view bytes) { return decodeLeadTrail<EucJpScheme>(bytes); }
std::string decodeShiftJis(std::string_view bytes) { return decodeLeadTrail<ShiftJisScheme>(bytes); }
std::string decodeEucKr(std::string_view bytes) { return decodeLeadTrail<EucKrScheme>(bytes); }

}  // namespace sorvik
