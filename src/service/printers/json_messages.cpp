/*
 * Builds the text of the JSON-lines messages by appending to a caller's string: the shared head, a
 * lines message up to its open submatch array, each submatch, and the end message with the file's
 * statistics. Every byte string goes through writeJsonData, which writes a text value when a UTF-8
 * check passes and a Base64 bytes value otherwise. Callers close line messages themselves and pass
 * the same rendered path value to each call.
 */
#include "service/printers/json_messages.h"

#include <cstring>

#include "platform/base64.h"
#include "platform/number_text.h"
#include "platform/utf8.h"
#include "service/printers/json_string.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Whether 16 bytes from `at` are all ASCII.
bool asciiBlock(const char* at) {
  std::uint64_t first;
  std::uint64_t second;
  std::memcpy(&first, at, 8);
  std::memcpy(&second, at + 8, 8);
  // OR-ing the two words first lets one mask test all 16 bytes at once; memcpy reads them without
  // needing aligned loads.
  return ((first | second) & kHighBits) == 0;
}

bool isWellFormedUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Skips 16 ASCII bytes at a time while at least 16 remain; shorter tails and blocks with a
    // high bit fall through to the byte-wise checks below.
    if (bytes.size() - at >= 16 && asciiBlock(bytes.data() + at)) {
      at += 16;
      continue;
    }
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::optional<Utf8Char> next = decodeUtf8(bytes, at);
    if (!next) return false;
    at += next->length;
  }
  return true;
}

}  // namespace

void writeJsonData(std::string& out, std::string_view bytes) {
  if (isWellFormedUtf8(bytes)) {
    out += "{\"text\":";
    writeJsonString(out, bytes);
  } else {
    out += "{\"bytes\":\"";
    appendBase64(out, bytes);
    out += '"';
  }
  out += '}';
}

void writeJsonHead(std::string& out, std::string_view type, std::string_view path_value) {
  out += "{\"type\":\"";
  out += type;
  out += "\",\"data\":{\"path\":";
  out += path_value;
}

void writeJsonLines(std::string& out, std::string_view type, std::string_view path_value, std::string_view text,
                    std::uint64_t line_number, std::uint64_t absolute_offset) {
  writeJsonHead(out, type, path_value);
  out += ",\"lines\":";
  writeJsonData(out, text);
  out += ",\"line_number\":";
  appendUnsignedDecimal(out, line_number);
  out += ",\"absolute_offset\":";
  appendUnsignedDecimal(out, absolute_offset);
  out += ",\"submatches\":[";
}

void writeJsonSubmatch(std::string& out, std::string_view base, std::uint64_t start, std::uint64_t end,
                       std::uint64_t origin, std::uint64_t index) {
  if (index != 0) out += ',';
  out += "{\"match\":";
  writeJsonData(out, base.substr(start, end - start));
  out += ",\"start\":";
  // Offsets are relative to origin: a match at bytes 12 to 15 of a group that starts at byte 10
  // gets start 2 and end 5.
  appendUnsignedDecimal(out, start - origin);
  out += ",\"end\":";
  appendUnsignedDecimal(out, end - origin);
  out += '}';
}

void writeJsonEnd(std::string& out, std::string_view path_value, JsonTotals& totals, std::uint64_t message_start,
                  const JsonFileSummary& summary) {
  // Measured before the end message is appended, so its own bytes are never counted; with
  // message_start 0, everything in out so far counts.
  const std::uint64_t printed = out.size() - message_start;
  totals.bytes_printed += printed;
  writeJsonHead(out, "end", path_value);
  out += ",\"binary_offset\":";
  if (summary.binary_offset) {
    appendUnsignedDecimal(out, *summary.binary_offset);
  } else {
    out += "null";
  }
  // elapsed is always written as zero, and searches and searches_with_match as one.
  out += ",\"stats\":{\"elapsed\":{\"secs\":0,\"nanos\":0,\"human\":\"0.000000s\"},\"searches\":1,"
         "\"searches_with_match\":1,\"bytes_searched\":";
  appendUnsignedDecimal(out, summary.bytes_searched);
  out += ",\"bytes_printed\":";
  appendUnsignedDecimal(out, printed);
  out += ",\"matched_lines\":";
  appendUnsignedDecimal(out, summary.matched_lines);
  out += ",\"matches\":";
  appendUnsignedDecimal(out, summary.matches);
  out += "}}}\n";
}

}  // namespace sorvik
