#include "config/diagnostics.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(LensParse, SeparatorsCaseAndAll) {
  struct Case {
    std::string_view value;
    std::uint32_t mask;
    std::string_view unknown;
  };
  const Case cases[] = {
      {"Warm,FAULT", 0x108, ""},
      {"warm;fault", 0, "warm;fault"},
      {"bogus all", 0xFFFFFFFF, ""},
      {"all bogus", 0xFFFFFFFF, ""},
      {"foo bar warm", 0x8, "foo"},
      {"", 0, ""},
      {" ,\t, ", 0, ""},
      {"warm\n", 0, "warm\n"},
      {"link\twalk,index", 0x620, ""},
  };
  for (const Case& c : cases) {
    LensParse parse = parseLenses(c.value);
    EXPECT_EQ(parse.mask, c.mask) << c.value;
    EXPECT_EQ(parse.has_unknown, !c.unknown.empty()) << c.value;
    EXPECT_EQ(parse.first_unknown, c.unknown) << c.value;
  }
}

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

TEST(Decimal, ShortestForm) {
  std::string out;
  appendUnsignedDecimal(out, 0);
  out += ' ';
  appendUnsignedDecimal(out, 18446744073709551615ull);
  EXPECT_EQ(out, "0 18446744073709551615");
}

TEST(ErrorLines, NamesAndShapes) {
  EXPECT_EQ(errorLine("sorvik", Error::Corrupt), "sorvik: Corrupt\n");
  EXPECT_EQ(sparedLine("keep offer", Error::TimedOut), "spared keep offer: TimedOut\n");
  EXPECT_EQ(unknownLensNote("foo"), "sorvik: note: TRACE names no lens 'foo'\n");
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

TEST(FatalExits, OutOfMemoryPrintsItsTwoLines) {
  EXPECT_EXIT(exitOutOfMemory(), ::testing::ExitedWithCode(2),
              "^oom: allocation failed\nvoka: note: scope the query \\(PATH / -t / -g\\) or raise the "
              "process memory limit\n$");
}

TEST(FatalExits, ErrorValueEndsWithItsName) {
  EXPECT_EXIT(exitWithError(Error::Corrupt), ::testing::ExitedWithCode(2), "^sorvik: Corrupt\n$");
  EXPECT_EXIT(exitWithError(Error::OutOfMemory), ::testing::ExitedWithCode(2), "^sorvik: OutOfMemory\n$");
}

TEST(FatalExits, SilentWhenTheStreamIsOff) {
  EXPECT_EXIT(
      {
        configureDiagnostics(DiagnosticPreset{DiagnosticSink::Off, 0, true, false});
        exitOutOfMemory();
      },
      ::testing::ExitedWithCode(2), "^$");
}

}  // namespace
}  // namespace sorvik
