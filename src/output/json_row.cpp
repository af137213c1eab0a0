#include "output/json_row.h"

#include <cmath>
#include <optional>

#include "platform/number_text.h"
#include "platform/utf8.h"

namespace sorvik {
namespace {

// A raw byte B of 0x80 and up that a JSON string cannot carry is written as
// the code point kRawByteBase + B.
constexpr std::uint32_t kRawByteBase = 0x10FF00;

}  // namespace


void appendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto appendByteEscape = [&](std::string_view prefix, unsigned char c) {
    out += prefix;
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::optional<Utf8Char> ch = decodeUtf8(bytes, i);
      // Characters pass as they are, but for the C1 controls (a terminal may
      // act on them) and the code points that stand for raw bytes.
      if (ch && ch->code_point >= 0xA0 && ch->code_point < kRawByteBase + 0x80) {
        i += ch->length;
        continue;
      }
      out.append(bytes.data() + run, i - run);
      if (ch && ch->code_point < 0xA0) {
        appendByteEscape("\\u00", static_cast<unsigned char>(ch->code_point));
        i += ch->length;
      } else {
        // Escaped a byte at a time, so the bytes decode back exactly.
        const std::size_t length = ch ? ch->length : 1;
        for (std::size_t k = 0; k < length; ++k)
          appendByteEscape("\\udbff\\udf", static_cast<unsigned char>(bytes[i + k]));
        i += length;
      }
      run = i;
      continue;
    }
    out.append(bytes.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: appendByteEscape("\\u00", c);
    }
  }
  out.append(bytes.data() + run, bytes.size() - run);
  out += '"';
}

std::string& JsonRow::key(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  appendJsonString(out_, name);
  out_ += ':';
  return out_;
}

JsonRow& JsonRow::text(std::string_view name, std::string_view value) {
  appendJsonString(key(name), value);
  return *this;
}

JsonRow& JsonRow::count(std::string_view name, std::uint64_t value) {
  appendUnsignedDecimal(key(name), value);
  return *this;
}

JsonRow& JsonRow::integer(std::string_view name, std::int64_t value) {
  std::string& out = key(name);
  if (value < 0) out += '-';
  // The magnitude as unsigned: the most negative value has no positive twin.
  appendUnsignedDecimal(out, value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  return *this;
}

JsonRow& JsonRow::fixed(std::string_view name, double value, int decimals) {
  appendFixed(key(name), value, decimals);
  return *this;
}

JsonRow& JsonRow::fixedOrNull(std::string_view name, double value, int decimals) {
  if (std::isnan(value)) {
    key(name) += "null";
  } else {
    appendFixed(key(name), value, decimals);
  }
  return *this;
}

JsonRow& JsonRow::boolean(std::string_view name, bool value) {
  key(name) += value ? "true" : "false";
  return *this;
}

JsonRow& JsonRow::raw(std::string_view name, std::string_view json) {
  key(name) += json;
  return *this;
}

void JsonRow::end() { out_ += "}\n"; }
void JsonRow::endObject() { out_ += '}'; }

}  // namespace sorvik
