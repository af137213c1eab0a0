/*
 * Checks that displayText escapes bytes that could act on a terminal and keeps the rest. C0
 * controls, DEL, C1 controls in their UTF-8 form, and invalid or cut-off UTF-8 each become
 * lowercase \xNN, one per byte. Backslashes and valid UTF-8, including U+00A0, pass through
 * unchanged.
 */
#include "config/display_text.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(DisplayText, ControlsAndStrayBytesAreEscapedTheRestIsKept) {
  struct Case {
    std::string_view in;
    std::string_view shown;
  };
  const Case cases[] = {
      {"src/plain.c", "src/plain.c"},
      {"src/a b\\c.c", "src/a b\\c.c"},
      {"src/esc\x1b[31mRED.c", "src/esc\\x1b[31mRED.c"},
      {"new\nline\r\t\a", "new\\x0aline\\x0d\\x09\\x07"},
      {std::string_view("nul\0", 4), "nul\\x00"},
      {"del\x7f", "del\\x7f"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x99\x82"},
      {"inv\xFF\xC0.c", "inv\\xff\\xc0.c"},
      {"csi\xC2\x9B" "31m", "csi\\xc2\\x9b31m"},  // the C1 control U+009B
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
      {"cut\xE2\x80", "cut\\xe2\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayText(c.in), c.shown) << c.in;
}

}  // namespace
}  // namespace sorvik
