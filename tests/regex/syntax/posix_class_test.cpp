/*
 * Checks the POSIX bracket class table. Each known name must give a byte set whose member runs
 * match an expected list exactly, and near-miss names must give nothing. The runs helper turns a
 * set back into ascending inclusive ranges, so the tests can compare against the table as written.
 */
#include "regex/syntax/posix_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvik {
namespace {

// Runs of member bytes as "lo-hi" pairs, to compare with the table as written.
std::vector<std::pair<int, int>> runs(const ByteSet& set) {
  std::vector<std::pair<int, int>> out;
  for (int b = 0; b < 256; ++b) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) continue;
    // A byte extends the last run only when it directly follows that run's high end. For example,
    // members 0x09 and 0x20 give two runs, while 0x09 through 0x0D give one.
    if (!out.empty() && out.back().second == b - 1) {
      out.back().second = b;
    } else {
      out.emplace_back(b, b);
    }
  }
  return out;
}

TEST(PosixClass, EveryRowExact) {
  using Runs = std::vector<std::pair<int, int>>;
  const std::pair<std::string_view, Runs> rows[] = {
      {"alnum", {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}}},
      {"alpha", {{0x41, 0x5A}, {0x61, 0x7A}}},
      {"ascii", {{0x00, 0x7F}}},
      {"blank", {{0x09, 0x09}, {0x20, 0x20}}},
      {"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{0x30, 0x39}}},
      {"graph", {{0x21, 0x7E}}},
      {"lower", {{0x61, 0x7A}}},
      {"print", {{0x20, 0x7E}}},
      {"punct", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}},
      {"space", {{0x09, 0x0D}, {0x20, 0x20}}},
      {"upper", {{0x41, 0x5A}}},
      {"word", {{0x30, 0x39}, {0x41, 0x5A}, {0x5F, 0x5F}, {0x61, 0x7A}}},
      {"xdigit", {{0x30, 0x39}, {0x41, 0x46}, {0x61, 0x66}}},
  };
  for (const auto& [name, expected] : rows) {
    auto set = posixClassBytes(name);
    ASSERT_TRUE(set) << name;
    EXPECT_EQ(runs(*set), expected) << name;
  }
}

TEST(PosixClass, UnknownNames) {
  const std::string unknown[] = {
      "ALPHA", "Alpha", "alph", "alphas", "xdigits", "wor", "", "d", "digit ", " digit",
      "blank\n", std::string("word\0", 5), "any", "letter", std::string(10 * 1024, 'a'),
  };
  // Case variants, prefixes, extra spaces or newlines, an embedded NUL and a 10 KiB name are all
  // unknown, so lookup is exact and case-sensitive.
  for (const std::string& name : unknown) EXPECT_FALSE(posixClassBytes(name)) << name;
}

}  // namespace
}  // namespace sorvik
