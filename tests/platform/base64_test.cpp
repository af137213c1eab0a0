/*
 * Checks appendBase64 against known encodings, covering no padding, one '=' and two '=' as well as
 * the '+' and '/' characters.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvik {
namespace {

using namespace std::string_literals;

TEST(Base64, KnownEncodings) {
  struct Case {
    std::string bytes;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff", "/w=="},
      {"\xfb\xff\xbf", "+/+/"},
      {"\0\0\0\0"s, "AAAAAA=="},
  };
  for (const Case& c : cases) {
    std::string out = "x";  // appended, not overwritten
    appendBase64(out, c.bytes);
    EXPECT_EQ(out, "x" + std::string(c.encoded)) << c.encoded;
    // The length is 4 × ceil(n / 3): four zero bytes give 8 characters.
    EXPECT_EQ(base64Length(c.bytes.size()), c.encoded.size());
  }
}

}  // namespace
}  // namespace sorvik
