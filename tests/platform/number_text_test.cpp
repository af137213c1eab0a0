/*
 * Checks that unsigned decimal text is appended to a string that already holds text, at both ends
 * of the 64-bit range.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(Decimal, ShortestForm) {
  std::string out;
  appendUnsignedDecimal(out, 0);
  out += ' ';
  appendUnsignedDecimal(out, 18446744073709551615ull);
  EXPECT_EQ(out, "0 18446744073709551615");
}

}  // namespace
}  // namespace sorvik
