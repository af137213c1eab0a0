// The one JSON writer of every `--json` answer and JSON trace record: the
// string escaping, and NDJSON objects built member by member, each closed
// with a line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik {

// The bytes as a JSON string literal that a strict parser accepts, whatever
// they are. Well-formed UTF-8 passes as it is; control characters (C1
// included) are escaped as \u00XX. A byte that is not part of well-formed
// UTF-8 is written as the code point U+10FF00 + byte ("\udbff\udfXX", XX the
// byte in hex), and so is each byte of a character already in U+10FF80 to
// U+10FFFF, so the bytes decode back exactly: a code point in that range
// stands for the byte (code point - U+10FF00), every other one for its UTF-8.
void appendJsonString(std::string& out, std::string_view bytes);

// `{"key":value,...}` appended to `out`; end() closes it with "}\n". Keys
// are escaped like values.
class JsonRow {
 public:
  explicit JsonRow(std::string& out) : out_(out) { out_ += '{'; }
  JsonRow(const JsonRow&) = delete;
  JsonRow& operator=(const JsonRow&) = delete;

  JsonRow& text(std::string_view key, std::string_view value);
  JsonRow& count(std::string_view key, std::uint64_t value);
  JsonRow& integer(std::string_view key, std::int64_t value);
  // Exactly `decimals` digits after the point.
  JsonRow& fixed(std::string_view key, double value, int decimals);
  // The same, or null for NaN.
  JsonRow& fixedOrNull(std::string_view key, double value, int decimals);
  JsonRow& boolean(std::string_view key, bool value);
  // A value already written as JSON (a nested object or array).
  JsonRow& raw(std::string_view key, std::string_view json);
  // "}\n"
  void end();
  // "}" alone: the object is a value inside another one.
  void endObject();

 private:
  std::string& key(std::string_view name);

  std::string& out_;
  bool first_ = true;
};

}  // namespace sorvik
