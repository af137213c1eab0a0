#include "output/json_row.h"

#include <cmath>

#include "platform/number_text.h"

namespace sorvik {

void appendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(bytes.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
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
