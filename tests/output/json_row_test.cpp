/*
 * Checks the JSON writer. appendJsonString escapes control bytes, quotes, backslashes and bytes
 * that are not valid UTF-8, and JsonRow appends members to a caller's string in call order.
 */
#include "output/json_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace sorvik {
namespace {

TEST(JsonString, EscapesControlQuoteBackslashAndRawBytes) {
  std::string out;
  appendJsonString(out, std::string_view("a\x01\"\\\xE9", 5));
  EXPECT_EQ(out, std::string("\"a\\u0001\\\"\\\\\\udbff\\udfe9\""));
  out.clear();
  appendJsonString(out, std::string_view("\b\t\n\f\r\x1b\x7f", 7));
  EXPECT_EQ(out, "\"\\b\\t\\n\\f\\r\\u001b\x7f\"");
}

std::string jsonOf(std::string_view bytes) {
  std::string out;
  appendJsonString(out, bytes);
  return out;
}

TEST(JsonString, BytesThatAreNotUtf8StandForThemselves) {
  struct Case {
    std::string_view in;
    std::string_view json;
  };
  const Case cases[] = {
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x99\x82", "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x99\x82\""},
      {"inv\xFF\xC0.c", "\"inv\\udbff\\udfff\\udbff\\udfc0.c\""},
      {"\xC3\xBF", "\"\xC3\xBF\""},                                 // U+00FF itself
      {"\xC0\xAF", "\"\\udbff\\udfc0\\udbff\\udfaf\""},            // overlong '/'
      {"\xED\xA0\x80", "\"\\udbff\\udfed\\udbff\\udfa0\\udbff\\udf80\""},  // encoded surrogate
      {"\xF4\x90\x80\x80", "\"\\udbff\\udff4\\udbff\\udf90\\udbff\\udf80\\udbff\\udf80\""},  // past U+10FFFF
      {"ab\xE2\x80", "\"ab\\udbff\\udfe2\\udbff\\udf80\""},          // cut short
      {"\xC2\x9B[31m", "\"\\u009b[31m\""},                          // C1 control
      {"\xF4\x8F\xBE\x80", "\"\\udbff\\udff4\\udbff\\udf8f\\udbff\\udfbe\\udbff\\udf80\""},  // U+10FF80
      {"\xF4\x8F\xBD\xBF", "\"\xF4\x8F\xBD\xBF\""},                 // U+10FF7F passes
  };
  for (const Case& c : cases) EXPECT_EQ(jsonOf(c.in), c.json) << c.in;

  // Names that differ stay different once written.
  const std::string_view names[] = {"\xFF", "\xC3\xBF", "\xF4\x8F\xBF\xBF", "\\udbff\\udfff", "\xEF\xBF\xBD"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    for (std::size_t j = i + 1; j < std::size(names); ++j) EXPECT_NE(jsonOf(names[i]), jsonOf(names[j])) << i << j;
}

// Members in call order, one comma between them, keys escaped like values.
TEST(JsonRow, MembersInOrderAndALineEnd) {
  // out starts as "x" to show that JsonRow appends. fixed rounds to the given decimals (0.12345
  // becomes 0.1235), fixedOrNull writes null for NaN, raw is inserted unescaped, and keys are
  // escaped like values.
  std::string out = "x";
  JsonRow(out)
      .text("unit", "a\"b")
      .count("n", 42)
      .fixed("score", 0.12345, 4)
      .fixedOrNull("gain", std::nan(""), 1)
      .fixedOrNull("bits", 2.25, 1)
      .boolean("ready", true)
      .raw("atlas", "{\"k\":1}")
      .text("k\"ey", "")
      .end();
  EXPECT_EQ(out,
            "x{\"unit\":\"a\\\"b\",\"n\":42,\"score\":0.1235,\"gain\":null,\"bits\":2.2,"
            "\"ready\":true,\"atlas\":{\"k\":1},\"k\\\"ey\":\"\"}\n");
  std::string empty;
  // end() closes the object and adds a newline, so an empty row is "{}\n"; endObject() below
  // closes without the newline.
  JsonRow(empty).end();
  EXPECT_EQ(empty, "{}\n");
  std::string nested;
  JsonRow(nested).integer("lo", INT64_MIN).integer("zero", 0).integer("hi", INT64_MAX).endObject();
  EXPECT_EQ(nested, "{\"lo\":-9223372036854775808,\"zero\":0,\"hi\":9223372036854775807}");
}

}  // namespace
}  // namespace sorvik
