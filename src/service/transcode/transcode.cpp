/*
 * Converts a file's bytes to UTF-8 for the encoding id in its settings, and hands back the
 * caller's own bytes whenever no decoding is needed. The Unicode ids and the replacement id are
 * handled in one switch, where byte-order marks are removed by withoutMark or by skipping two
 * bytes. Each remaining id inside the table first looks for a byte that needs decoding. Only when
 * it finds one does decodeTableEncoding run, choosing a single-byte index or a multi-byte decoder.
 * Ids past the table get the UTF-8 repair.
 */
#include "service/transcode/transcode.h"

#include <string>

#include "service/transcode/encoding_id.h"
#include "service/transcode/encoding_index_data.h"
#include "service/transcode/iso2022jp_decode.h"
#include "service/transcode/legacy_decode.h"
#include "service/transcode/multi_byte_decoders.h"
#include "service/transcode/utf16_decode.h"
#include "service/transcode/utf8_output.h"
#include "service/transcode/utf8_repair.h"

namespace sorvik {
namespace {

// Each mark is tested only at the very start of the input, never further in.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Any odd final byte is dropped by utf16ToUtf8Lossy, so this always yields a decoded buffer,
// possibly empty.
TranscodedText utf16(std::string_view bytes, bool little_endian) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return TranscodedText::decoded(utf16ToUtf8Lossy({data, bytes.size()}, little_endian));
}

// Without the mark the view comes back whole.
std::string_view withoutMark(std::string_view bytes, std::string_view mark) {
  return bytes.starts_with(mark) ? bytes.substr(mark.size()) : bytes;
}

// Ids 6 to 38, once the input holds a byte that needs decoding.
std::string decodeTableEncoding(std::uint8_t id, std::string_view bytes) {
  using namespace encoding_id;
  // Single-byte ids index the table from kFirstSingleByte, so the first single-byte id reads entry
  // 0; the caller has already handled every lower id.
  if (id <= kLastSingleByte) return decodeLegacyToUtf8(kSingleByteIndexes[id - kFirstSingleByte], bytes);
  switch (id) {
    case kGb18030: return decodeGb18030(bytes);
    case kBig5: return decodeBig5(bytes);
    case kEucJp: return decodeEucJp(bytes);
    case kIso2022Jp: return decodeIso2022Jp(bytes);
    case kShiftJis: return decodeShiftJis(bytes);
    // Any multi-byte id not named above falls through to EUC-KR.
    default: return decodeEucKr(bytes);
  }
}

}  // namespace

TranscodedText transcodeToUtf8(std::uint8_t id, std::string_view bytes) {
  using namespace encoding_id;
  switch (id) {
    case kAutomatic:
      // Automatic without a UTF-16 mark passes the bytes on as UTF-8 without repairing them.
      if (bytes.starts_with(kUtf16LeMark)) return utf16(bytes.substr(2), true);
      if (bytes.starts_with(kUtf16BeMark)) return utf16(bytes.substr(2), false);
      return TranscodedText::unchanged(withoutMark(bytes, kUtf8Mark));
    case kNone:
      return TranscodedText::unchanged(bytes);
    case kUtf8:
      return repairUtf8(withoutMark(bytes, kUtf8Mark));
    case kUtf16:
      // Plain UTF-16 reads little-endian unless the input starts with the big-endian mark.
      if (bytes.starts_with(kUtf16BeMark)) return utf16(bytes.substr(2), false);
      return utf16(withoutMark(bytes, kUtf16LeMark), true);
    case kUtf16Le:
      return utf16(withoutMark(bytes, kUtf16LeMark), true);
    case kUtf16Be:
      return utf16(withoutMark(bytes, kUtf16BeMark), false);
    case kReplacement:
      // Any non-empty input, whatever its length, becomes exactly one U+FFFD.
      if (bytes.empty()) return TranscodedText::unchanged(bytes);
      return TranscodedText::decoded(std::string("\xEF\xBF\xBD"));
    default:
      break;
  }
  if (id >= kEncodingIdCount) return repairUtf8(bytes);
  // ISO-2022-JP also stops at 0x1B, because its escape sequences switch character sets using only
  // 7-bit bytes. The position found is only compared with the size, and decoding restarts at 0.
  const std::size_t first_to_decode = id == kIso2022Jp ? nextNonAscii<true>(bytes, 0) : nextNonAscii(bytes, 0);
  if (first_to_decode == bytes.size()) return TranscodedText::unchanged(bytes);
  return TranscodedText::decoded(decodeTableEncoding(id, bytes));
}

}  // namespace sorvik
