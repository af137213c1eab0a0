/*
 * Exercises character-name lookup from text to code point, both for stored names and for names
 * computed from a pattern. The round-trip test ties lookup to the tables: the i-th decoded name
 * must map to kCharacterNameCodePoints[i], in upper and lower case. Later tests cover aliases, the
 * computed CJK, Tangut and Hangul forms with their digit and range limits, the ends of the sorted
 * name list, the length cap and malformed bytes.
 */
#include "regex/unicode/character_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "regex/decoded_names.h"
#include "regex/unicode/unicode_data.h"

namespace sorvik {
namespace {

// Serves as the length bound: it is 88 bytes long, and one more byte makes lookup refuse the name.
constexpr std::string_view kLongestName =
    "BOX DRAWINGS LIGHT DIAGONAL UPPER CENTRE TO MIDDLE LEFT AND MIDDLE RIGHT TO LOWER CENTRE";

TEST(CharacterName, EveryStoredNameRoundTrips) {
  std::vector<std::string> names = testing::decodeAllNames();
  ASSERT_EQ(names.size(), kCharacterNameCount);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(lookupCharacterName(names[i]), kCharacterNameCodePoints[i]) << names[i];
    // Lowercasing goes through unsigned char so that tolower never receives a negative value. The
    // second lookup then shows that matching ignores ASCII case.
    for (char& c : names[i]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(lookupCharacterName(names[i]), kCharacterNameCodePoints[i]) << names[i];
  }
}

TEST(CharacterName, Lookups) {
  // Underscores are accepted inside a computed hex part (4E_00) but not in stored names or at the
  // hex part's edges. A leading zero, a value outside the named block or a value too large for 21
  // bits is not found.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"latin small letter a", 0x61},
      {"LATIN SMALL LETTER A", 0x61},
      {"LATIN_SMALL_LETTER_A", std::nullopt},
      {"LATIN SMALL LETTER  A", std::nullopt},
      {"NUL", 0},
      {"NULL", 0},
      {"LF", 0x0A},
      {"BOM", 0xFEFF},
      {"ZWJ", 0x200D},
      {"VS1", 0xFE00},
      {"SPACE", 0x20},
      {"ZWNBSP", 0xFEFF},
      {"AAAA", std::nullopt},          // sorts before the first block's first name
      {"ZZZZZZZZZZ", std::nullopt},    // after the last name
      {"ABACUS", 0x1F9EE},            // the very first name
      {"ABACU", std::nullopt},         // a prefix of it
      {"ZERO WIDTH JOINER", 0x200D},
      {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900},
      {"NUSHU CHARACTER-1B170", 0x1B170},
      {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
      {"cjk unified ideograph-4e00", 0x4E00},
      {"CJK UNIFIED IDEOGRAPH-4E_00", 0x4E00},
      {"CJK UNIFIED IDEOGRAPH-3400", 0x3400},
      {"CJK UNIFIED IDEOGRAPH-9FFF", 0x9FFF},
      {"CJK UNIFIED IDEOGRAPH-323AF", 0x323AF},
      {"CJK UNIFIED IDEOGRAPH-2EE5D", 0x2EE5D},
      {"CJK UNIFIED IDEOGRAPH-04E00", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-_4E00", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-4E00_", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-4DC0", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-4E0", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-4E00 ", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-17000", std::nullopt},  // a Tangut code point
      {"CJK UNIFIED IDEOGRAPH-", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-FFFFFFFF4E00", std::nullopt},  // overflows 21 bits
      {"CJK UNIFIED IDEOGRAPH-100004E00", std::nullopt},
      {"TANGUT IDEOGRAPH-17000", 0x17000},
      {"TANGUT IDEOGRAPH-187F7", 0x187F7},
      {"TANGUT IDEOGRAPH-18D08", 0x18D08},
      {"TANGUT IDEOGRAPH-18D09", std::nullopt},
      {"TANGUT IDEOGRAPH-4E00", std::nullopt},
      {"TANGUT COMPONENT-001", 0x18800},
      {"HANGUL SYLLABLE GA", 0xAC00},
      {"HANGUL SYLLABLE GAG", 0xAC01},
      {"HANGUL SYLLABLE A", 0xC544},
      {"hangul syllable a", 0xC544},
      {"HANGUL SYLLABLE HIH", 0xD7A3},
      {"HANGUL SYLLABLE GGAGG", 0xAE4C + 2},  // leading GG, trailing GG
      {"HANGUL SYLLABLE ", std::nullopt},
      {"HANGUL SYLLABLE G", std::nullopt},
      {"HANGUL SYLLABLE GAX", std::nullopt},
      {"HANGUL SYLLABLEGA", std::nullopt},
      {std::string(kLongestName), 0x1FBA8},
  };
  // Hangul names are computed. GGA is leading index 1 with vowel 0, giving 0xAC00 + 1 * 21 * 28 =
  // 0xAE4C, and a trailing GG adds index 2.
  for (const auto& [name, expected] : cases) EXPECT_EQ(lookupCharacterName(name), expected) << name;
}

TEST(CharacterName, LengthLimitRefusesBeforeAnySearch) {
  EXPECT_EQ(lookupCharacterName(std::string(kLongestName) + "S"), std::nullopt);
  // A hex part padded with '_' would be read as U+4E00 at any length; only
  // the 88-byte limit refuses the longer one.
  std::string prefix = "CJK UNIFIED IDEOGRAPH-4";
  // The underscore fill is sized so the whole name is exactly 88 bytes: a 23-byte prefix, 62
  // underscores and "E00".
  std::string fits = prefix + std::string(88 - prefix.size() - 3, '_') + "E00";
  ASSERT_EQ(fits.size(), 88u);
  EXPECT_EQ(lookupCharacterName(fits), 0x4E00u);
  // This name is 89 bytes with the same digits, so only its length separates it from the accepted
  // one.
  std::string longer = prefix + std::string(89 - prefix.size() - 3, '_') + "E00";
  EXPECT_EQ(lookupCharacterName(longer), std::nullopt);
}

TEST(CharacterName, BadInputIsNotFound) {
  const std::string cases[] = {
      "",
      std::string(10 * 1024, 'A'),
      std::string(10 * 1024, 'F'),
      "CJK UNIFIED IDEOGRAPH-" + std::string(60, 'F'),
      std::string("NUL\0L", 5),
      std::string("\0", 1),
      "LATIN\tSMALL LETTER A",
      "LATIN SMALL LETTER \xC3\xA9",
      "\xFF\xFE",
      "\x80",
      "~~~~",
      " ",
  };
  // The size is printed instead of the name, because several of these inputs are not printable.
  for (const std::string& name : cases) EXPECT_EQ(lookupCharacterName(name), std::nullopt) << name.size();
}

}  // namespace
}  // namespace sorvik
