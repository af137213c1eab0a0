/*
 * Checks the shape and content of the generated Unicode tables: counts, row order and names, alias
 * tables, the category partition, the Perl class tables, the simple case-fold table and the
 * front-coded name stream. Property rows do not own ranges. Each names a slice of a shared pool by
 * first and count, which rowRanges turns back into a span. unionOf merges several spans through
 * RangeList and canonicalizeRanges, so that sets compare equal whatever their splitting. The fixed
 * indices below follow the row layout: 37 general-category rows, then 170 scripts from index 37,
 * then 63 binary properties from index 207.
 */
#include "regex/unicode/unicode_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "regex/decoded_names.h"
#include "regex/syntax/class_ranges.h"
#include "regex/unicode/unicode_property.h"

namespace sorvik {
namespace {

// The row's ranges are the slice [first, first + count) of kUnicodeRangePool. Whether that slice
// stays inside the pool is checked separately in the order test.
std::span<const CodePointRange> rowRanges(const UnicodePropertyRow& row) {
  return {kUnicodeRangePool + row.first, row.count};
}

// Scans every range, so it does not depend on the ranges being sorted.
bool contains(std::span<const CodePointRange> ranges, std::uint32_t c) {
  return std::any_of(ranges.begin(), ranges.end(), [&](auto r) { return r.contains(c); });
}

// EXPECT is used rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
// that returns a value. Canonicalizing the list after appending every part is what lets two lists
// covering the same code points compare equal.
std::vector<CodePointRange> unionOf(std::initializer_list<std::span<const CodePointRange>> parts) {
  RangeList list;
  for (auto part : parts) EXPECT_EQ(list.appendNonEmpty(part), Error::None);
  canonicalizeRanges(list);
  return {list.ranges().begin(), list.ranges().end()};
}

TEST(UnicodeData, VersionAndCounts) {
  // Pins every table size, so a regenerated table with different counts fails here before the
  // content checks run.
  EXPECT_STREQ(kUnicodeVersion, "16.0.0");
  EXPECT_EQ(std::size(kUnicodePropertyRows), 270u);
  EXPECT_EQ(std::size(kUnicodeDigitRanges), 71u);
  EXPECT_EQ(std::size(kUnicodeSpaceRanges), 10u);
  EXPECT_EQ(std::size(kUnicodeWordRanges), 796u);
  EXPECT_EQ(std::size(kBinaryPropertyAliases), 56u);
  EXPECT_EQ(std::size(kSimpleFoldEntries), 2938u);
  EXPECT_EQ(std::size(kSimpleFoldMembers), 3034u);
  EXPECT_EQ(std::size(kCharacterNameBlocks), 1266u);
  EXPECT_EQ(std::size(kCharacterNameCodePoints), 40490u);
}

TEST(UnicodeData, RowsComeInTheirOrderWithCanonicalRanges) {
  const char* const categories[] = {
      "L",  "M",  "N",  "P",  "S",  "Z",  "C",  "Cc", "Cf", "Cn", "Co", "Cs", "Ll",
      "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe",
      "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};
  // The first 37 rows are the general categories: the seven one-letter groups, then the two-letter
  // categories in byte order from Cc to Zs.
  for (std::size_t i = 0; i < std::size(categories); ++i)
    EXPECT_STREQ(kUnicodePropertyRows[i].name, categories[i]) << i;
  // Scripts by long name in byte order, then the binary properties.
  EXPECT_STREQ(kUnicodePropertyRows[37].name, "Adlam");
  // 37 + 169 is index 206, the last of the 170 script rows. The binary properties therefore occupy
  // indices 207 through 269.
  EXPECT_STREQ(kUnicodePropertyRows[37 + 169].name, "Zanabazar_Square");
  EXPECT_STREQ(kUnicodePropertyRows[207].name, "ASCII_Hex_Digit");
  EXPECT_STREQ(kUnicodePropertyRows[269].name, "XID_Start");
  // Starting at 38 compares each script row with the one before it, up to row 206. Requiring
  // strcmp below zero means strictly increasing byte order with no duplicates.
  for (std::size_t i = 38; i < 207; ++i)
    EXPECT_LT(std::strcmp(kUnicodePropertyRows[i - 1].name, kUnicodePropertyRows[i].name), 0) << i;

  // The highest end among all rows must land exactly on kUnicodeRangePoolSize. This means no row
  // overruns the pool and the pool has no tail that no row uses.
  std::size_t pool_end = 0;
  for (const UnicodePropertyRow& row : kUnicodePropertyRows) {
    EXPECT_GT(row.count, 0u) << row.name;
    EXPECT_LE(row.first + row.count, kUnicodeRangePoolSize) << row.name;
    EXPECT_TRUE(isCanonicalRanges(rowRanges(row))) << row.name;
    pool_end = std::max<std::size_t>(pool_end, row.first + row.count);
  }
  EXPECT_EQ(pool_end, kUnicodeRangePoolSize);
  // These tables live outside the pool, so their canonical form is checked separately.
  for (auto table : {std::span<const CodePointRange>(kUnicodeDigitRanges),
                     std::span<const CodePointRange>(kUnicodeSpaceRanges),
                     std::span<const CodePointRange>(kUnicodeWordRanges),
                     std::span<const CodePointRange>(kUnicodeAnyRanges)})
    EXPECT_TRUE(isCanonicalRanges(table));
}

// The names and order the engine's property tables are specified with.
TEST(UnicodeData, ScriptAndBinaryPropertyRows) {
  // The scripts are in byte order, not dictionary order: '_' (0x5F) sorts before lowercase
  // letters, so "Ol_Chiki" and "Ol_Onal" come before "Old_Hungarian", and "New_Tai_Lue" before
  // "Newa".
  const char* const scripts[] = {
      "Adlam", "Ahom", "Anatolian_Hieroglyphs", "Arabic", "Armenian", "Avestan", "Balinese",
      "Bamum", "Bassa_Vah", "Batak", "Bengali", "Bhaiksuki", "Bopomofo", "Brahmi", "Braille",
      "Buginese", "Buhid", "Canadian_Aboriginal", "Carian", "Caucasian_Albanian", "Chakma", "Cham",
      "Cherokee", "Chorasmian", "Common", "Coptic", "Cuneiform", "Cypriot", "Cypro_Minoan",
      "Cyrillic", "Deseret", "Devanagari", "Dives_Akuru", "Dogra", "Duployan",
      "Egyptian_Hieroglyphs", "Elbasan", "Elymaic", "Ethiopic", "Garay", "Georgian", "Glagolitic",
      "Gothic", "Grantha", "Greek", "Gujarati", "Gunjala_Gondi", "Gurmukhi", "Gurung_Khema", "Han",
      "Hangul", "Hanifi_Rohingya", "Hanunoo", "Hatran", "Hebrew", "Hiragana", "Imperial_Aramaic",
      "Inherited", "Inscriptional_Pahlavi", "Inscriptional_Parthian", "Javanese", "Kaithi",
      "Kannada", "Katakana", "Kawi", "Kayah_Li", "Kharoshthi", "Khitan_Small_Script", "Khmer",
      "Khojki", "Khudawadi", "Kirat_Rai", "Lao", "Latin", "Lepcha", "Limbu", "Linear_A", "Linear_B",
      "Lisu", "Lycian", "Lydian", "Mahajani", "Makasar", "Malayalam", "Mandaic", "Manichaean",
      "Marchen", "Masaram_Gondi", "Medefaidrin", "Meetei_Mayek", "Mende_Kikakui",
      "Meroitic_Cursive", "Meroitic_Hieroglyphs", "Miao", "Modi", "Mongolian", "Mro", "Multani",
      "Myanmar", "Nabataean", "Nag_Mundari", "Nandinagari", "New_Tai_Lue", "Newa", "Nko", "Nushu",
      "Nyiakeng_Puachue_Hmong", "Ogham", "Ol_Chiki", "Ol_Onal", "Old_Hungarian", "Old_Italic",
      "Old_North_Arabian", "Old_Permic", "Old_Persian", "Old_Sogdian", "Old_South_Arabian",
      "Old_Turkic", "Old_Uyghur", "Oriya", "Osage", "Osmanya", "Pahawh_Hmong", "Palmyrene",
      "Pau_Cin_Hau", "Phags_Pa", "Phoenician", "Psalter_Pahlavi", "Rejang", "Runic", "Samaritan",
      "Saurashtra", "Sharada", "Shavian", "Siddham", "SignWriting", "Sinhala", "Sogdian",
      "Sora_Sompeng", "Soyombo", "Sundanese", "Sunuwar", "Syloti_Nagri", "Syriac", "Tagalog",
      "Tagbanwa", "Tai_Le", "Tai_Tham", "Tai_Viet", "Takri", "Tamil", "Tangsa", "Tangut", "Telugu",
      "Thaana", "Thai", "Tibetan", "Tifinagh", "Tirhuta", "Todhri", "Toto", "Tulu_Tigalari",
      "Ugaritic", "Vai", "Vithkuqi", "Wancho", "Warang_Citi", "Yezidi", "Yi", "Zanabazar_Square",
  };
  // Byte order again: 'S' sorts before 'l', so "ASCII_Hex_Digit" precedes "Alphabetic". 'S' before
  // '_' places "IDS_Binary_Operator" ahead of "ID_Compat_Math_Continue", and '_' before 'e' puts
  // "ID_Start" ahead of "Ideographic".
  const char* const binary[] = {
      "ASCII_Hex_Digit", "Alphabetic", "Bidi_Control", "Case_Ignorable", "Cased",
      "Changes_When_Casefolded", "Changes_When_Casemapped", "Changes_When_Lowercased",
      "Changes_When_Titlecased", "Changes_When_Uppercased", "Dash", "Default_Ignorable_Code_Point",
      "Deprecated", "Diacritic", "Emoji", "Emoji_Component", "Emoji_Modifier",
      "Emoji_Modifier_Base", "Emoji_Presentation", "Extended_Pictographic", "Extender",
      "Grapheme_Base", "Grapheme_Extend", "Grapheme_Link", "Hex_Digit", "Hyphen",
      "IDS_Binary_Operator", "IDS_Trinary_Operator", "IDS_Unary_Operator",
      "ID_Compat_Math_Continue", "ID_Compat_Math_Start", "ID_Continue", "ID_Start", "Ideographic",
      "Join_Control", "Logical_Order_Exception", "Lowercase", "Math", "Modifier_Combining_Mark",
      "Noncharacter_Code_Point", "Other_Alphabetic", "Other_Default_Ignorable_Code_Point",
      "Other_Grapheme_Extend", "Other_ID_Continue", "Other_ID_Start", "Other_Lowercase",
      "Other_Math", "Other_Uppercase", "Pattern_Syntax", "Pattern_White_Space",
      "Prepended_Concatenation_Mark", "Quotation_Mark", "Radical", "Regional_Indicator",
      "Sentence_Terminal", "Soft_Dotted", "Terminal_Punctuation", "Unified_Ideograph", "Uppercase",
      "Variation_Selector", "White_Space", "XID_Continue", "XID_Start",
  };
  // 37 + 170 + 63 = 270, matching the row count pinned in VersionAndCounts.
  ASSERT_EQ(std::size(scripts), 170u);
  ASSERT_EQ(std::size(binary), 63u);
  for (std::size_t i = 0; i < std::size(scripts); ++i)
    EXPECT_STREQ(kUnicodePropertyRows[37 + i].name, scripts[i]) << i;
  for (std::size_t i = 0; i < std::size(binary); ++i)
    EXPECT_STREQ(kUnicodePropertyRows[207 + i].name, binary[i]) << i;
}

TEST(UnicodeData, AliasTables) {
  // Aliases are ordered by the alias itself, not by its target. Lowercase "space" therefore sorts
  // last, at index 55, and names White_Space.
  const char* const binary_aliases[] = {
      "AHex", "Alpha", "Bidi_C", "CI", "CWCF", "CWCM", "CWL", "CWT", "CWU", "DI", "Dep", "Dia",
      "EBase", "EComp", "EMod", "EPres", "Ext", "ExtPict", "Gr_Base", "Gr_Ext", "Gr_Link", "Hex",
      "IDC", "IDS", "IDSB", "IDST", "IDSU", "Ideo", "Join_C", "LOE", "Lower", "MCM", "NChar",
      "OAlpha", "ODI", "OGr_Ext", "OIDC", "OIDS", "OLower", "OMath", "OUpper", "PCM", "Pat_Syn",
      "Pat_WS", "QMark", "RI", "SD", "STerm", "Term", "UIdeo", "Upper", "VS", "WSpace", "XIDC",
      "XIDS", "space",
  };
  ASSERT_EQ(std::size(binary_aliases), std::size(kBinaryPropertyAliases));
  for (std::size_t i = 0; i < std::size(binary_aliases); ++i)
    EXPECT_STREQ(kBinaryPropertyAliases[i].alias, binary_aliases[i]) << i;
  EXPECT_STREQ(kBinaryPropertyAliases[55].target, "White_Space");
  EXPECT_STREQ(kBinaryPropertyAliases[0].target, "ASCII_Hex_Digit");

  // The general-category names, and Cased_Letter naming LC, which has no row.
  const std::pair<std::string_view, std::string_view> categories[] = {
      {"Other", "C"}, {"Control", "Cc"}, {"cntrl", "Cc"}, {"Format", "Cf"}, {"Unassigned", "Cn"},
      {"Private_Use", "Co"}, {"Surrogate", "Cs"}, {"Letter", "L"}, {"Lowercase_Letter", "Ll"},
      {"Modifier_Letter", "Lm"}, {"Other_Letter", "Lo"}, {"Titlecase_Letter", "Lt"},
      {"Uppercase_Letter", "Lu"}, {"Mark", "M"}, {"Combining_Mark", "M"}, {"Spacing_Mark", "Mc"},
      {"Enclosing_Mark", "Me"}, {"Nonspacing_Mark", "Mn"}, {"Number", "N"},
      {"Decimal_Number", "Nd"}, {"digit", "Nd"}, {"Letter_Number", "Nl"}, {"Other_Number", "No"},
      {"Punctuation", "P"}, {"punct", "P"}, {"Connector_Punctuation", "Pc"},
      {"Dash_Punctuation", "Pd"}, {"Close_Punctuation", "Pe"}, {"Final_Punctuation", "Pf"},
      {"Initial_Punctuation", "Pi"}, {"Other_Punctuation", "Po"}, {"Open_Punctuation", "Ps"},
      {"Symbol", "S"}, {"Currency_Symbol", "Sc"}, {"Modifier_Symbol", "Sk"}, {"Math_Symbol", "Sm"},
      {"Other_Symbol", "So"}, {"Separator", "Z"}, {"Line_Separator", "Zl"},
      {"Paragraph_Separator", "Zp"}, {"Space_Separator", "Zs"},
  };
  // Cased_Letter is set aside and checked separately below, because its target LC has no row.
  // Every other pair must match in stored order.
  std::vector<std::pair<std::string_view, std::string_view>> stored;
  for (const UnicodePropertyAlias& pair : kGeneralCategoryAliases)
    if (std::string_view(pair.alias) != "Cased_Letter") stored.emplace_back(pair.alias, pair.target);
  EXPECT_EQ(stored, std::vector(std::begin(categories), std::end(categories)));
  EXPECT_STREQ(kGeneralCategoryAliases[8].alias, "Cased_Letter");
  EXPECT_STREQ(kGeneralCategoryAliases[8].target, "LC");
  // No row is named LC, so an alias that resolves to LC finds nothing.
  for (const UnicodePropertyRow& row : kUnicodePropertyRows) EXPECT_STRNE(row.name, "LC");
}

TEST(UnicodeData, CategoryGroupsAreUnionsAndPartitionEveryCodePoint) {
  // Looks up a row by exact name. An unknown name records a failure and returns an empty span, so
  // the rest of the test still runs.
  auto row = [](std::string_view name) {
    for (const UnicodePropertyRow& r : kUnicodePropertyRows)
      if (r.name == name) return rowRanges(r);
    ADD_FAILURE() << name;
    return std::span<const CodePointRange>();
  };
  // A one-letter group must cover exactly the code points of its two-letter members. unionOf makes
  // the comparison independent of how the ranges are split or ordered.
  EXPECT_EQ(unionOf({row("Cc"), row("Cf"), row("Cn"), row("Co"), row("Cs")}), unionOf({row("C")}));
  EXPECT_EQ(unionOf({row("Ll"), row("Lm"), row("Lo"), row("Lt"), row("Lu")}), unionOf({row("L")}));
  std::size_t total = 0;
  std::vector<std::span<const CodePointRange>> groups;
  for (const char* g : {"L", "M", "N", "P", "S", "Z", "C"}) {
    groups.push_back(row(g));
    // The sum of range widths counts a code point once for each group that holds it. Since the
    // union is the whole space of 0x110000 code points and the sum equals that size, no code point
    // can lie in two groups.
    for (auto r : row(g)) total += r.hi - r.lo + 1;
  }
  // Seven disjoint groups covering U+0000..U+10FFFF exactly.
  EXPECT_EQ(total, 0x110000u);
  EXPECT_EQ(unionOf({groups[0], groups[1], groups[2], groups[3], groups[4], groups[5], groups[6]}),
            (std::vector<CodePointRange>{{0, kMaxCodePoint}}));
  // Surrogates and noncharacters fall in C, so the partition covers every code point, not only
  // scalar values.
  EXPECT_TRUE(contains(row("Cs"), 0xD800));
  EXPECT_TRUE(contains(row("Cn"), 0xFFFF));
  EXPECT_FALSE(contains(row("Cn"), 'A'));
}

TEST(UnicodeData, PerlClassTables) {
  const std::vector<CodePointRange> space = {{0x9, 0xD},       {0x20, 0x20},     {0x85, 0x85},
                                             {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
                                             {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                                             {0x3000, 0x3000}};
  EXPECT_EQ(std::vector<CodePointRange>(std::begin(kUnicodeSpaceRanges), std::end(kUnicodeSpaceRanges)),
            space);
  // Any holds the scalar values: everything except the surrogates, in two ranges on either side of
  // D800..DFFF.
  EXPECT_EQ((kUnicodeAnyRanges[0]), (CodePointRange{0, 0xD7FF}));
  EXPECT_EQ((kUnicodeAnyRanges[1]), (CodePointRange{0xE000, 0x10FFFF}));
  EXPECT_TRUE(contains(kUnicodeDigitRanges, 0x660));
  EXPECT_FALSE(contains(kUnicodeDigitRanges, 0xB2));
  // The word class reaches beyond letters and digits. U+00AA, U+2160, U+200D and '_' are in it,
  // while '-' and U+00B2 are not.
  EXPECT_TRUE(contains(kUnicodeWordRanges, 0xAA));
  EXPECT_TRUE(contains(kUnicodeWordRanges, 0x2160));
  EXPECT_TRUE(contains(kUnicodeWordRanges, 0x200D));  // Join_Control
  EXPECT_TRUE(contains(kUnicodeWordRanges, '_'));
  EXPECT_FALSE(contains(kUnicodeWordRanges, 0xB2));
  EXPECT_FALSE(contains(kUnicodeWordRanges, '-'));
  // \d is Nd and \s is White_Space.
  EXPECT_EQ(lookupUnicodeProperty("Nd")->size(), std::size(kUnicodeDigitRanges));
  EXPECT_TRUE(std::equal(kUnicodeSpaceRanges, std::end(kUnicodeSpaceRanges),
                         lookupUnicodeProperty("White_Space")->begin()));
}

TEST(UnicodeData, SimpleFoldTableListsWholeClasses) {
  // Finds c by binary search on code_point, then copies its slice [start, start + length) of
  // kSimpleFoldMembers. A code point with no entry gets an empty list. lower_bound needs the
  // entries sorted, which the loop below checks.
  auto partners = [](std::uint32_t c) {
    auto it = std::lower_bound(std::begin(kSimpleFoldEntries), std::end(kSimpleFoldEntries), c,
                               [](const SimpleFoldEntry& e, std::uint32_t v) { return e.code_point < v; });
    std::vector<std::uint32_t> out;
    if (it != std::end(kSimpleFoldEntries) && it->code_point == c)
      out.assign(kSimpleFoldMembers + it->start, kSimpleFoldMembers + it->start + it->length);
    return out;
  };
  EXPECT_EQ(partners('A'), (std::vector<std::uint32_t>{'a'}));
  // An entry lists every other member of its fold class, not only the opposite case. 'K' lists
  // both 'k' and U+212A.
  EXPECT_EQ(partners('K'), (std::vector<std::uint32_t>{'k', 0x212A}));
  EXPECT_EQ(partners('s'), (std::vector<std::uint32_t>{'S', 0x17F}));
  EXPECT_EQ(partners(0x3B8), (std::vector<std::uint32_t>{0x398, 0x3D1, 0x3F4}));
  EXPECT_TRUE(partners('1').empty());
  // Turkic mappings are not used: dotted and dotless i stay apart from i.
  EXPECT_TRUE(partners(0x130).empty());
  EXPECT_EQ(partners('i'), (std::vector<std::uint32_t>{'I'}));

  // The entries must tile kSimpleFoldMembers in order with no gaps or overlaps. Each start equals
  // the sum of all earlier lengths, and the running total must end at the member count.
  std::uint32_t next_start = 0;
  for (std::size_t i = 0; i < std::size(kSimpleFoldEntries); ++i) {
    const SimpleFoldEntry& e = kSimpleFoldEntries[i];
    if (i > 0) {
      EXPECT_LT(kSimpleFoldEntries[i - 1].code_point, e.code_point);
    }
    // One to three partners means every fold class has two to four members.
    EXPECT_GE(e.length, 1u);
    EXPECT_LE(e.length, 3u);
    EXPECT_EQ(e.start, next_start);
    next_start += e.length;
    // Symmetric: every partner lists this code point back.
    for (std::uint32_t p : partners(e.code_point)) {
      auto back = partners(p);
      EXPECT_NE(std::find(back.begin(), back.end(), e.code_point), back.end()) << e.code_point;
    }
  }
  EXPECT_EQ(next_start, std::size(kSimpleFoldMembers));
}

TEST(UnicodeData, FrontCodedNameBlocks) {
  // strlen matching the stored size shows the stream holds no embedded NUL. The loop then requires
  // every byte to be printable ASCII.
  EXPECT_EQ(std::strlen(kCharacterNameStream), kCharacterNameStreamSize);
  for (std::size_t i = 0; i < kCharacterNameStreamSize; ++i) {
    auto byte = static_cast<std::uint8_t>(kCharacterNameStream[i]);
    ASSERT_TRUE(byte >= 32 && byte <= 126) << i;
  }
  std::vector<std::string> names = testing::decodeAllNames();
  ASSERT_EQ(names.size(), 40490u);
  // Every block holds 32 names except the last, which holds 10. With 1266 blocks that gives 1265 *
  // 32 + 10 = 40490.
  EXPECT_EQ(names.size() - 32 * (kCharacterNameBlockCount - 1), 10u);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    longest = std::max(longest, names[i].size());
    if (i > 0) {
      // Decoded names must be strictly increasing as std::string values, that is in byte order, so
      // none is duplicated.
      EXPECT_LT(names[i - 1], names[i]) << i;
    }
  }
  // The longest stored name is 88 bytes, the same bound the name-lookup tests rely on.
  EXPECT_EQ(longest, 88u);
  EXPECT_NE(std::find(names.begin(), names.end(), "NULL"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "CJK COMPATIBILITY IDEOGRAPH-F900"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "NUSHU CHARACTER-1B170"), names.end());
  // CJK unified ideograph and Hangul syllable names are absent from the stream, yet the name tests
  // resolve them. CJK compatibility and Nushu names, by contrast, are stored in full.
  EXPECT_EQ(std::find(names.begin(), names.end(), "CJK UNIFIED IDEOGRAPH-4E00"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "HANGUL SYLLABLE GA"), names.end());
}

}  // namespace
}  // namespace sorvik
