#include "service/printers/json_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "service/printers/json_string.h"

namespace sorvik {
namespace {

using namespace std::string_literals;

TEST(JsonMessages, StringEscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string bytes;
    std::string_view written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"\0\x01\x1f\x0b"s, R"("\u0000\u0001\u001f\u000b")"},
      // DEL, a C1 control and other characters go out as they are.
      {"\x7f\xc2\x85\xf4\x8f\xbf\xbf", "\"\x7f\xc2\x85\xf4\x8f\xbf\xbf\""},
      {" ~", R"(" ~")"},
  };
  for (const Case& c : cases) {
    std::string out;
    writeJsonString(out, c.bytes);
    EXPECT_EQ(out, c.written);
  }
}

TEST(JsonMessages, DataValueIsTextOnlyForWellFormedUtf8) {
  const std::string ascii_run(20, 'a');  // past the 16-byte ASCII step
  struct Case {
    std::string bytes;
    std::string written;
  };
  // Overlong forms, surrogates, code points past U+10FFFF and a sequence cut short all fall back
  // to bytes. So does a bad byte after a long ASCII run, while a tab after such a run is still
  // escaped as text.
  const Case cases[] = {
      {"", R"({"text":""})"},
      {"caf\xc3\xa9", "{\"text\":\"caf\xc3\xa9\"}"},
      {"\xf0\x9f\x98\x80", "{\"text\":\"\xf0\x9f\x98\x80\"}"},
      {ascii_run + "\t", "{\"text\":\"" + ascii_run + "\\t\"}"},
      {"\xff", R"({"bytes":"/w=="})"},
      {"\xc0\x80", R"({"bytes":"wIA="})"},          // overlong
      {"\xed\xa0\x80", R"({"bytes":"7aCA"})"},      // surrogate
      {"\xf4\x90\x80\x80", R"({"bytes":"9JCAgA=="})"},  // past U+10FFFF
      {"\xe2\x82", R"({"bytes":"4oI="})"},          // cut short
      {ascii_run + "\x80", R"({"bytes":"YWFhYWFhYWFhYWFhYWFhYWFhYWGA"})"},
  };
  for (const Case& c : cases) {
    std::string out;
    writeJsonData(out, c.bytes);
    EXPECT_EQ(out, c.written);
  }
}

}  // namespace
}  // namespace sorvik
