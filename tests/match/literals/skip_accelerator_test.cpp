#include "match/literals/skip_accelerator.h"

#include <gtest/gtest.h>

#include <string>

#include "match/literals/finder_kernels.h"
#include "support/finder_test_support.h"

namespace sorvik {
namespace {

using testing::ExactBuffer;
using testing::pathName;
using testing::runnablePaths;

ByteSet setOf(std::string_view bytes) {
  ByteSet set{};
  for (unsigned char b : bytes) addByteRange(set, b, b);
  return set;
}

TEST(SkipAccelerator, RecordOfASet) {
  SkipAccelerator one = makeSkipAccelerator(setOf("Q"));
  EXPECT_TRUE(one.is_single_byte);
  EXPECT_EQ(one.single_byte, 'Q');
  EXPECT_EQ(one.range_count, 0);

  ByteSet digits_and_letters{};
  addByteRange(digits_and_letters, '0', '9');
  addByteRange(digits_and_letters, 'a', 'f');
  addByteRange(digits_and_letters, 0xFE, 0xFF);
  SkipAccelerator hex = makeSkipAccelerator(digits_and_letters);
  EXPECT_FALSE(hex.is_single_byte);
  ASSERT_EQ(hex.range_count, 3);
  EXPECT_EQ(hex.ranges[0].lo, '0');
  EXPECT_EQ(hex.ranges[0].hi, '9');
  EXPECT_EQ(hex.ranges[1].lo, 'a');
  EXPECT_EQ(hex.ranges[1].hi, 'f');
  EXPECT_EQ(hex.ranges[2].lo, 0xFE);
  EXPECT_EQ(hex.ranges[2].hi, 0xFF);

  EXPECT_EQ(makeSkipAccelerator(setOf("acegikmoq")).range_count, 0);  // nine runs
  EXPECT_EQ(makeSkipAccelerator(setOf("acegikmo")).range_count, 8);
  SkipAccelerator empty = makeSkipAccelerator(ByteSet{});
  EXPECT_EQ(empty.range_count, 0);
  EXPECT_FALSE(empty.is_single_byte);
}

// w = summed frequency (a zero entry counts 1), held to 65535; the word is
// (65535 / w) << 16 | w, or 0xFFFF0000 for an empty set.
TEST(SkipAccelerator, Rarity) {
  ByteSet everything{};
  addByteRange(everything, 0, 255);
  const std::pair<ByteSet, std::uint32_t> cases[] = {
      {ByteSet{}, 0xFFFF0000u},
      {setOf("Q"), (1820u << 16) | 36u},             // 65535 / 36
      {setOf(std::string_view("\0", 1)), (65535u << 16) | 1u},  // never seen, counts 1
      {setOf("QX"), (829u << 16) | 79u},             // 36 + 43
      {setOf(" "), (5u << 16) | 11576u},
      {everything, (1u << 16) | 65535u},
  };
  for (const auto& [set, rarity] : cases) EXPECT_EQ(makeSkipAccelerator(set).rarity, rarity);
}

// A set byte at 63, 64, 79 and 80 of a 100-byte haystack is met by the
// 64-byte, the 16-byte or the byte-by-byte stretch depending on `from`; the
// answer is the same, also for a set of nine runs searched byte by byte.
TEST(SkipAccelerator, EveryStretchGivesTheSameOffsets) {
  const std::string sets[] = {"z", "xz", "0123456789z", "acegikmoz"};
  for (std::uint64_t at : {63, 64, 79, 80}) {
    std::string text(100, '.');
    text[at] = 'z';
    ExactBuffer hay(text);
    for (const std::string& members : sets) {
      SkipAccelerator accelerator = makeSkipAccelerator(setOf(members));
      for (VectorPath path : runnablePaths()) {
        const FinderKernels& kernels = finderKernels(path);
        for (std::uint64_t from = 0; from <= 101; ++from) {
          std::optional<std::uint64_t> expected = from <= at ? std::optional<std::uint64_t>(at) : std::nullopt;
          ASSERT_EQ(kernels.skip_to_class_byte(accelerator, hay.bytes(), from), expected)
              << members << " at " << at << " from " << from << " " << pathName(path);
        }
      }
    }
  }
  ExactBuffer hay("abc");
  EXPECT_EQ(skipToClassByte(makeSkipAccelerator(setOf("c")), hay.bytes(), 3), std::nullopt);
  EXPECT_EQ(skipToClassByte(makeSkipAccelerator(setOf("bc")), hay.bytes(), ~std::uint64_t{0}), std::nullopt);
  EXPECT_EQ(skipToClassByte(makeSkipAccelerator(ByteSet{}), hay.bytes(), 0), std::nullopt);
}

}  // namespace
}  // namespace sorvik
