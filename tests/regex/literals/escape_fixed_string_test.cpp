/*
 * Checks escapeFixedString one byte at a time, then with random strings. Each escaped string,
 * parsed without and with the "u" flag, must have the original string as its only complete
 * literal.
 */
#include "regex/literals/escape_fixed_string.h"

#include <gtest/gtest.h>

#include <random>

#include "regex/analysis/literal_extraction.h"
#include "regex/node_test_support.h"

namespace sorvik {
namespace {

TEST(EscapeFixedString, EscapesExactlyTheSyntaxBytes) {
  for (unsigned b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    Result<std::string> escaped = escapeFixedString(byte);
    ASSERT_TRUE(escaped);
    // Exactly these fourteen bytes get one backslash; every other byte, non-ASCII included, passes
    // through unchanged.
    const bool syntax = std::string_view(".^$*+?()[\\]{|}").find(static_cast<char>(b)) != std::string_view::npos;
    EXPECT_EQ(*escaped, syntax ? "\\" + byte : byte) << b;
  }
  EXPECT_EQ(*escapeFixedString(""), "");
  EXPECT_EQ(*escapeFixedString("a.b-c/d"), "a\\.b-c/d");
}

TEST(EscapeFixedString, EscapedTextIsACompleteSetOfTheString) {
  std::mt19937 random(20261212);
  ParsedPatterns patterns;
  for (int round = 0; round < 300; ++round) {
    std::string text(1 + random() % 40, ' ');
    for (char& c : text) {
      // NUL and newline are redrawn, so the random texts never contain them.
      do c = static_cast<char>(random() % 256);
      while (c == '\0' || c == '\n');
    }
    Result<std::string> escaped = escapeFixedString(text);
    ASSERT_TRUE(escaped);
    for (const char* flags : {"", "u"}) {
      Result<std::optional<LiteralStrings>> set = completeLiteralSet(patterns.parse(*escaped, flags));
      ASSERT_TRUE(set && *set) << *escaped << " /" << flags;
      ASSERT_EQ(**set, LiteralStrings{text}) << *escaped << " /" << flags;
    }
  }
}

}  // namespace
}  // namespace sorvik
