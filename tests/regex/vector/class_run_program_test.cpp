/*
 * Tests the ClassRunProgram record built for a character-class run, either from a parsed pattern
 * by buildClassRunProgram or from a ClassRun plus a ClassRepetition by classRunProgramOf.
 * figures() flattens the record into short text, so a table can state each pattern's mode, class
 * form, run bounds and flags. Other tests evaluate the class vectors byte by byte against
 * byte_set, check the two-byte code-point map and the range list, and check when span figures come
 * from the repetition.
 */
#include "regex/vector/class_run_program.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

// The record's figures as text: form, counts and flags, in the order the
// table below states them.
std::string figures(const ClassRunProgram& p) {
  // An absent record prints only "absent", so no other field is read.
  if (!p.present) return "absent";
  std::string text = p.byte_mode ? "bytes" : "points";
  // The range count appears only in range form; nibble tables print no count.
  text += p.use_nibble_tables ? " nibble" : " ranges" + std::to_string(p.range_count);
  text += " " + std::to_string(p.min_run) + ".." + (p.max_run == kUnboundedCount ? "inf" : std::to_string(p.max_run));
  // The list flag is printed only in code-point mode.
  if (!p.byte_mode) text += p.has_code_point_ranges ? " list" : " nolist";
  if (p.span_usable) text += " span";
  if (p.exact_run) text += " lazy";
  if (p.class_held_newline) text += " held-nl";
  if (p.no_newline) text += " no-nl";
  return text;
}

TEST(ClassRunProgram, FiguresOfPatterns) {
  struct Case {
    const char* pattern;
    const char* flags;
    bool keep_newline;
    const char* figures;
  };
  // By the rows, up to four runs stay in range form, as in "[A-Za-z0-9_]" with ranges4, while five
  // runs, as in "[a-ik-mo-qs-uw]", switch to nibble tables.
  const Case cases[] = {
      {"[a-z]+", "", false, "bytes ranges1 1..inf span no-nl"},
      {"[acegikmoqsuwy]+", "", false, "bytes nibble 1..inf span no-nl"},
      {"[a-ik-mo-q]{2}", "", false, "bytes ranges3 2..2 span no-nl"},
      {"[a-ik-mo-qs-uw]{2}", "", false, "bytes nibble 2..2 span no-nl"},
      {"[0-9a-f]{32}", "", false, "bytes ranges2 32..32 span no-nl"},
      {"[A-Za-z0-9_]{20,}", "", false, "bytes ranges4 20..inf span no-nl"},
      {"[a-z]+?", "", false, "bytes ranges1 1..inf span lazy no-nl"},
      {"[a-z][a-z]??", "", false, "bytes ranges1 1..2 span lazy no-nl"},
      {"x*[a-z]{3}", "", false, "bytes ranges1 3..inf no-nl"},
      {"[a-z]{3}|[a-z]{5}", "", false, "bytes ranges1 3..inf no-nl"},
      {"[\\x80-\\xff]{2}", "", false, "bytes ranges1 2..2 span no-nl"},
      {"\\w{8,}", "u", false, "points ranges4 8..inf list span no-nl"},
      {"\\s{3}", "u", false, "points ranges3 3..3 list span held-nl no-nl"},
      {"\\s{3}", "u", true, "points ranges2 3..3 list span held-nl"},
      {"[\\n\\t]+", "", false, "bytes ranges1 1..inf span held-nl no-nl"},
      {"[\\x00-\\x60b-\\xff]+", "", true, "bytes ranges2 1..inf span held-nl"},
      {"^[a-z]+", "", false, "absent"},
      {"\\b[a-z]+", "", false, "absent"},
      {"a[0-9]+", "", false, "absent"},
      {"", "", false, "absent"},
      {"x?", "", false, "absent"},
  };
  for (const Case& c : cases) {
    ParsedPatterns parsed;
    Result<ClassRunProgram> program = buildClassRunProgram(parsed.parse(c.pattern, c.flags), c.keep_newline);
    ASSERT_TRUE(program.ok()) << c.pattern;
    EXPECT_EQ(figures(*program), c.figures) << c.pattern << " /" << c.flags;
  }
}

// The vectors hold the class exactly in either form: the membership rule
// the vector paths apply, evaluated byte by byte, gives the byte set.
TEST(ClassRunProgram, VectorsHoldTheByteSet) {
  std::mt19937 rng(61);
  int forms[2] = {0, 0};
  // Even rounds draw scattered sets of random density and odd rounds up to four random ranges;
  // forms counts each representation, and both must exceed 50 of the 400 rounds.
  for (int round = 0; round < 400; ++round) {
    ClassRun run;
    run.valid = run.has_class = run.byte_exact = 1;
    run.run_length = 1;
    const int density = 1 + static_cast<int>(rng() % 60);
    if (round % 2 == 0) {
      for (unsigned b = 0; b < 256; ++b)
        if (static_cast<int>(rng() % 64) < density) run.class_set[b / 64] |= std::uint64_t{1} << (b % 64);
    } else {
      for (unsigned k = rng() % 5; k > 0; --k) {
        const std::uint8_t lo = static_cast<std::uint8_t>(rng());
        // Adding rng() % (256 - lo) keeps the high end between lo and 255, so the range never
        // wraps.
        addByteRange(run.class_set, lo, static_cast<std::uint8_t>(lo + rng() % (256 - lo)));
      }
    }
    Result<ClassRunProgram> built = classRunProgramOf(run, ClassRepetition{}, true);
    ASSERT_TRUE(built.ok());
    const ClassRunProgram& p = *built;
    // With the last argument true, byte_set must equal the input set unchanged, even when it holds
    // '\n'.
    ASSERT_EQ(p.byte_set, run.class_set);
    ++forms[p.use_nibble_tables];
    for (unsigned x = 0; x < 256; ++x) {
      bool member = false;
      if (p.use_nibble_tables) {
        // Nibble form: the low nibble picks one of 16 entries, a second group of 16 serves bytes
        // from 0x80, and bits 4 to 6 pick the bit; 'a' = 0x61 reads entry 1, bit 6.
        member = (p.class_vectors[(x < 0x80 ? 0 : 16) + x % 16] >> ((x / 16) % 8)) & 1;
      } else {
        for (int k = 0; k < p.range_count; ++k)
          member |= p.class_vectors[16 * k + 7] <= x && x <= p.class_vectors[64 + 16 * k + 7];
      }
      ASSERT_EQ(member, hasByte(p.byte_set, static_cast<std::uint8_t>(x))) << "byte " << x << " round " << round;
    }
  }
  EXPECT_GT(forms[0], 50);
  EXPECT_GT(forms[1], 50);
}

TEST(ClassRunProgram, CodePointMembershipMapAndList) {
  ParsedPatterns parsed;
  Result<ClassRunProgram> word = buildClassRunProgram(parsed.parse("\\w+", "u"), false);
  ASSERT_TRUE(word.ok());
  // Reads bit cp of the two-byte map, 64 code points per word.
  auto twoByte = [&](std::uint32_t cp) { return (word->two_byte_set[cp / 64] >> (cp % 64)) & 1; };
  EXPECT_EQ(twoByte(0xE9), 1u);   // é
  EXPECT_EQ(twoByte(0x3B1), 1u);  // α
  EXPECT_EQ(twoByte(0xD7), 0u);   // ×
  EXPECT_EQ(twoByte(0x41), 0u);   // ASCII lives in the byte set alone
  EXPECT_TRUE(hasByte(word->byte_set, 'a'));
  // byte_set holds ASCII members only, not the lead byte 0xC3 that begins the UTF-8 form of é.
  EXPECT_FALSE(hasByte(word->byte_set, 0xC3));

  // A list over the surrogate block is dropped; the map is kept.
  ClassRun run;
  run.valid = run.has_class = 1;
  run.run_length = 2;
  // The second range runs across the surrogate block D800-DFFF, so the list must be dropped while
  // 0x100 stays in the map.
  const CodePointRange wide[] = {{0x30, 0x39}, {0x100, 0xE000}};
  run.code_point_ranges = wide;
  addByteRange(run.class_set, '0', '9');
  Result<ClassRunProgram> dropped = classRunProgramOf(run, ClassRepetition{}, false);
  ASSERT_TRUE(dropped.ok());
  EXPECT_EQ(dropped->has_code_point_ranges, 0);
  EXPECT_EQ((dropped->two_byte_set[0x100 / 64] >> (0x100 % 64)) & 1, 1u);

  // The same span split around the surrogates keeps all three ranges.
  const CodePointRange clear[] = {{0x30, 0x39}, {0x100, 0xD7FF}, {0xE000, 0x10FFFF}};
  run.code_point_ranges = clear;
  Result<ClassRunProgram> kept = classRunProgramOf(run, ClassRepetition{}, false);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->has_code_point_ranges, 1);
  EXPECT_EQ(kept->code_point_ranges.size(), 3u);
}

// The span figures come from the repetition only when it describes the
// same class with the run's own minimum.
TEST(ClassRunProgram, RepetitionMustAgree) {
  ClassRun run;
  run.valid = run.has_class = run.byte_exact = 1;
  run.run_length = 3;
  addByteRange(run.class_set, 'a', 'z');
  ClassRepetition same;
  same.valid = same.byte_exact = same.repeated = 1;
  same.class_set = run.class_set;
  same.min_count = 3;
  same.max_count = 7;
  struct Case {
    const char* name;
    void (*change)(ClassRepetition&);
    bool agrees;
  };
  // Each row alters one field of the matching repetition: validity, minimum, one bit of the second
  // word (byte 64) or exact-byte mode.
  const Case cases[] = {
      {"same", [](ClassRepetition&) {}, true},
      {"invalid", [](ClassRepetition& r) { r.valid = 0; }, false},
      {"other minimum", [](ClassRepetition& r) { r.min_count = 2; }, false},
      {"other set", [](ClassRepetition& r) { r.class_set[1] ^= 1; }, false},
      {"other mode", [](ClassRepetition& r) { r.byte_exact = 0; }, false},
  };
  for (const Case& c : cases) {
    ClassRepetition rep = same;
    c.change(rep);
    Result<ClassRunProgram> p = classRunProgramOf(run, rep, false);
    ASSERT_TRUE(p.ok());
    // Every change still builds a program; only the span flag and the maximum fall back, the
    // maximum to unbounded.
    EXPECT_EQ(p->span_usable, c.agrees ? 1 : 0) << c.name;
    EXPECT_EQ(p->max_run, c.agrees ? 7u : kUnboundedCount) << c.name;
  }
}

}  // namespace
}  // namespace sorvik
