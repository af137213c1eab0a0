#include "output/json_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace sorvik {
namespace {

TEST(JsonString, EscapesControlQuoteBackslashOnly) {
  std::string out;
  appendJsonString(out, std::string_view("a\x01\"\\\xE9", 5));
  EXPECT_EQ(out, std::string("\"a\\u0001\\\"\\\\\xE9\""));
  out.clear();
  appendJsonString(out, std::string_view("\b\t\n\f\r\x1b\x7f", 7));
  EXPECT_EQ(out, "\"\\b\\t\\n\\f\\r\\u001b\x7f\"");
}

// Members in call order, one comma between them, keys escaped like values.
TEST(JsonRow, MembersInOrderAndALineEnd) {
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
  JsonRow(empty).end();
  EXPECT_EQ(empty, "{}\n");
  std::string nested;
  JsonRow(nested).integer("lo", INT64_MIN).integer("zero", 0).integer("hi", INT64_MAX).endObject();
  EXPECT_EQ(nested, "{\"lo\":-9223372036854775808,\"zero\":0,\"hi\":9223372036854775807}");
}

}  // namespace
}  // namespace sorvik
