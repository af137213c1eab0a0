/*
 * Tests the class-run engine, which decides whether a text holds a run of at least a minimum
 * number of class members and where the leftmost such run lies. programOf turns a ClassSpec into
 * ClassRun and ClassRepetition descriptions, and classRunProgramOf turns those into a
 * ClassRunProgram. The parameterized suite calls each vector path's scan, span, mask_of_block and
 * step on ExactBuffer copies and compares them with naiveAnswer and naiveSpan, which cut the text
 * into units through unitsOf. The free tests cover findClassRunSpan's window limit,
 * buildClassRunProgram's window flag, and 16 MiB buffers.
 */
#include "match/vector/class_run_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "match/vector/class_run_kernels.h"
#include "regex/node_test_support.h"
#include "support/finder_test_support.h"

namespace sorvik {
namespace {

using testing::bytesOf;
using testing::ExactBuffer;
using testing::pathName;
using testing::runnablePaths;
using Bytes = std::span<const std::uint8_t>;

// A class as the shape analysis would describe it.
struct ClassSpec {
  // Byte membership: the whole class in byte mode, and only its ASCII part for code-point classes.
  ByteSet set{};
  std::vector<CodePointRange> ranges;  // code-point classes
  bool byte_mode = true;
  // When false, the code-point list stays out of the program and only ASCII runs can be counted.
  bool has_list = true;
};

// min_run serves as both the run length and the minimum count. max_run defaults to unbounded.
ClassRunProgram programOf(const ClassSpec& spec, std::uint32_t min_run, std::uint32_t max_run = kUnboundedCount,
                          bool lazy = false) {
  ClassRun run;
  run.valid = run.has_class = 1;
  run.class_set = spec.set;
  run.byte_exact = spec.byte_mode;
  // The code-point list is copied only for code-point classes that keep it.
  if (!spec.byte_mode && spec.has_list) run.code_point_ranges = spec.ranges;
  run.run_length = min_run;
  ClassRepetition rep;
  rep.valid = 1;
  rep.class_set = spec.set;
  rep.byte_exact = spec.byte_mode;
  rep.min_count = min_run;
  rep.max_count = max_run;
  rep.repeated = rep.lazy = lazy;
  Result<ClassRunProgram> program = classRunProgramOf(run, rep, true);
  EXPECT_TRUE(program.ok());
  return std::move(program).value();
}

ClassSpec byteClass(std::string_view members) {
  ClassSpec spec;
  for (char c : members) addByteRange(spec.set, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c));
  return spec;
}

ClassSpec rangeClass(std::uint8_t lo, std::uint8_t hi) {
  ClassSpec spec;
  addByteRange(spec.set, lo, hi);
  return spec;
}

// Letters, digits and a few code points beyond ASCII.
ClassSpec wordLikeClass(bool has_list = true) {
  ClassSpec spec;
  spec.byte_mode = false;
  spec.has_list = has_list;
  spec.ranges = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {0xC0, 0xFF}, {0x3B1, 0x3C9}, {0x4E00, 0x9FFF}, {0x1F600, 0x1F64F}};
  for (const CodePointRange& r : spec.ranges)
    if (r.hi < 0x80) addByteRange(spec.set, static_cast<std::uint8_t>(r.lo), static_cast<std::uint8_t>(r.hi));
  return spec;
}

// Plain UTF-8 by width, with no check against surrogates or the top of the range; callers avoid
// those values. For example, 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
std::string encode(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// What the engine is compared with: the text cut into units one at a
// time (bytes, or well-formed UTF-8 scalars with every other byte a
// non-member unit of its own).
struct Unit {
  std::uint64_t start;
  std::uint64_t end;
  bool member;
};

// In byte mode, and for each ASCII byte, the unit is one byte. Other bytes start a scalar of the
// width the lead byte gives. Anything malformed becomes a one-byte non-member unit, and scanning
// resumes at the next byte, so the tail of a truncated sequence becomes units of its own.
std::vector<Unit> unitsOf(const ClassSpec& spec, Bytes text, std::uint64_t from = 0) {
  std::vector<Unit> units;
  for (std::uint64_t p = from; p < text.size();) {
    const std::uint8_t b = text[p];
    if (spec.byte_mode || b < 0x80) {
      units.push_back({p, p + 1, hasByte(spec.set, b)});
      ++p;
      continue;
    }
    // Lead bytes C2..DF, E0..EF and F0..F4 give widths 2, 3 and 4. C0, C1, continuation bytes and
    // F5 or above give 0, which is invalid.
    std::uint64_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    std::uint32_t cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    bool valid = length != 0 && p + length <= text.size();
    for (std::uint64_t k = 1; valid && k < length; ++k) {
      valid = (text[p + k] & 0xC0) == 0x80;
      cp = cp << 6 | (text[p + k] & 0x3F);
    }
    // Rejects overlong forms by the minimum for each width, values above U+10FFFF, and surrogates.
    // For example, ED A0 80 decodes to 0xD800 and fails here.
    valid = valid && cp >= (length == 3 ? 0x800u : length == 4 ? 0x10000u : 0x80u) && cp <= 0x10FFFF &&
            !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      units.push_back({p, p + 1, false});
      ++p;
      continue;
    }
    bool member = false;
    for (const CodePointRange& r : spec.ranges) member |= r.contains(cp);
    units.push_back({p, p + length, member});
    p += length;
  }
  return units;
}

// A minimum of 0 matches even the empty text. For a code-point class without its list, only ASCII
// members count and any high byte resets the run. If no run is found and a high byte was seen, the
// answer is Unknown, because scalars there might have completed a run. For example, "aéé" with a
// minimum of 3 gives Unknown.
ClassRunAnswer naiveAnswer(const ClassSpec& spec, Bytes text, std::uint32_t min_run) {
  if (min_run == 0) return ClassRunAnswer::Match;
  bool high = false;
  std::uint64_t run = 0;
  if (!spec.byte_mode && !spec.has_list) {
    for (std::uint8_t b : text) {
      high |= b >= 0x80;
      run = b < 0x80 && hasByte(spec.set, b) ? run + 1 : 0;
      if (run >= min_run) return ClassRunAnswer::Match;
    }
    return high ? ClassRunAnswer::Unknown : ClassRunAnswer::NoMatch;
  }
  for (const Unit& u : unitsOf(spec, text)) {
    run = u.member ? run + 1 : 0;
    if (run >= min_run) return ClassRunAnswer::Match;
  }
  return ClassRunAnswer::NoMatch;
}

ClassRunSpan naiveSpan(const ClassRunProgram& program, const ClassSpec& spec, Bytes window, std::uint64_t from) {
  const std::vector<Unit> units = unitsOf(spec, window, from);
  // exact_run caps the span at the minimum; otherwise the cap is max_run, or the whole run when
  // max_run is unbounded.
  const std::uint64_t cap = program.exact_run ? program.min_run
                            : program.max_run == kUnboundedCount ? ~std::uint64_t{0}
                                                                 : program.max_run;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::size_t j = i;
    while (j < units.size() && units[j].member) ++j;
    // Example: "abcdefg" with a minimum of 3 and a maximum of 5 has a run of 7 units, which the
    // cap cuts to 5, so the span is {0, 5}.
    if (j - i >= program.min_run) return {units[i].start, units[i + std::min<std::uint64_t>(j - i, cap) - 1].end, 1};
    // A run shorter than the minimum cannot contain a long enough run that starts later inside it,
    // so the search resumes after it.
    if (j > i) i = j - 1;
  }
  return {};
}

const char* answerName(ClassRunAnswer a) {
  return a == ClassRunAnswer::Match ? "match" : a == ClassRunAnswer::NoMatch ? "no match" : "unknown";
}

class ClassRunPaths : public ::testing::TestWithParam<VectorPath> {
 protected:
  const ClassRunKernels& kernels() const { return classRunKernels(GetParam()); }
  // Copies the text into an exact-size buffer on each call.
  ClassRunAnswer scan(const ClassRunProgram& program, std::string_view text) const {
    ExactBuffer buffer(text);
    return kernels().scan(program, buffer.bytes());
  }
};

TEST_P(ClassRunPaths, AnswersOfTheEngine) {
  struct Case {
    const char* name;
    ClassSpec spec;
    std::uint32_t min_run;
    std::string text;
    ClassRunAnswer answer;
  };
  const std::string dashes60(60, '-');
  // Several cases straddle a boundary. The run at offset 60 covers bytes 60..69, crossing byte 64.
  // The "minimum ending at the last byte" text is 88 bytes. "-éé-" has four high bytes but only
  // two scalars, so a minimum of 3 is not met there.
  const Case cases[] = {
      {"three then a non-member", rangeClass('a', 'z'), 3, "abc-", ClassRunAnswer::Match},
      {"broken by a non-member", rangeClass('a', 'z'), 3, "ab-c", ClassRunAnswer::NoMatch},
      {"ten from offset 60", rangeClass('a', 'z'), 10, dashes60 + "abcdefghij" + dashes60, ClassRunAnswer::Match},
      {"ten from offset 60 at the end", rangeClass('a', 'z'), 10, dashes60 + "abcdefghij", ClassRunAnswer::Match},
      {"nine from offset 60", rangeClass('a', 'z'), 10, dashes60 + "abcdefghi-" + dashes60, ClassRunAnswer::NoMatch},
      {"minimum ending at the last byte", rangeClass('a', 'z'), 5, std::string(83, '-') + "abcde", ClassRunAnswer::Match},
      {"15 members under 20", rangeClass('a', 'z'), 20, std::string(15, 'q'), ClassRunAnswer::NoMatch},
      {"100 members under 100", rangeClass('a', 'z'), 100, std::string(100, 'q'), ClassRunAnswer::Match},
      {"99 members under 100", rangeClass('a', 'z'), 100, std::string(99, 'q') + "-", ClassRunAnswer::NoMatch},
      {"empty haystack", rangeClass('a', 'z'), 1, "", ClassRunAnswer::NoMatch},
      {"é once per scalar", wordLikeClass(), 3, "-éé-", ClassRunAnswer::NoMatch},
      {"é three scalars", wordLikeClass(), 3, "-ééé-", ClassRunAnswer::Match},
      {"mixed widths", wordLikeClass(), 5, "aé中😀α-", ClassRunAnswer::Match},
      {"invalid byte breaks", wordLikeClass(), 3, "éé\xff" "é", ClassRunAnswer::NoMatch},
      {"truncated sequence breaks", wordLikeClass(), 3, "éé\xc3" "é", ClassRunAnswer::NoMatch},
      {"truncated at the end", wordLikeClass(), 3, "éé\xe4\xb8", ClassRunAnswer::NoMatch},
      {"overlong form breaks", wordLikeClass(), 3, "éé\xc1\x81" "é", ClassRunAnswer::NoMatch},
      {"encoded surrogate breaks", wordLikeClass(), 2, "-\xed\xa0\x80\xed\xa0\x80-", ClassRunAnswer::NoMatch},
      {"beyond U+10FFFF breaks", wordLikeClass(), 2, "-\xf4\x90\x80\x80\xf4\x90\x80\x80-", ClassRunAnswer::NoMatch},
      {"non-member scalar breaks", wordLikeClass(), 3, "éé¿é", ClassRunAnswer::NoMatch},
      {"no list, ASCII only, no run", wordLikeClass(false), 4, "abc-abc", ClassRunAnswer::NoMatch},
      {"no list, ASCII only, a run", wordLikeClass(false), 3, "-abc-", ClassRunAnswer::Match},
      {"no list, non-ASCII, no ASCII run", wordLikeClass(false), 3, "aéé", ClassRunAnswer::Unknown},
      {"no list, non-ASCII, an ASCII run", wordLikeClass(false), 3, "éabc", ClassRunAnswer::Match},
      {"byte mode counts high bytes", rangeClass(0x80, 0xFF), 4, "-éé-", ClassRunAnswer::Match},
      {"byte mode, one é is two bytes", rangeClass(0x80, 0xFF), 3, "-é-é-", ClassRunAnswer::NoMatch},
      {"all 256 bytes", rangeClass(0x00, 0xFF), 7, std::string("\n\0\xff abc", 8), ClassRunAnswer::Match},
      {"no byte at all", ClassSpec{}, 1, "abc\n\xff", ClassRunAnswer::NoMatch},
  };
  for (const Case& c : cases) {
    ClassRunProgram program = programOf(c.spec, c.min_run);
    EXPECT_STREQ(answerName(scan(program, c.text)), answerName(c.answer)) << c.name;
    // The table also pins naiveAnswer, which the random tests use as their judge.
    EXPECT_STREQ(answerName(c.answer), answerName(naiveAnswer(c.spec, bytesOf(c.text), c.min_run))) << c.name;
  }
}

// A run of m - 1 or m members at every start in a buffer of 3 x 64 + 16 + 3
// bytes: across each 64- and 16-byte boundary and into the tail; the
// answer and the span.
TEST_P(ClassRunPaths, RunsAtEveryPlace) {
  // 3 × 64 + 16 + 3, matching the comment above.
  constexpr std::size_t kLength = 211;
  struct Form {
    const char* name;
    ClassSpec spec;
    std::string member;   // one unit
    std::string filler;   // one byte, a non-member
    std::string foreign;  // forces the scalar pass where it is not empty
  };
  ClassSpec hex = rangeClass('0', '9');
  addByteRange(hex.set, 'a', 'f');
  const Form forms[] = {
      {"range", hex, "7", "-", ""},
      {"nibble", byteClass("acegikmoqsuwy"), "k", "b", ""},
      {"bytes from 0x80", rangeClass(0x80, 0x9F), "\x85", "\xa0", ""},
      {"code points, ASCII run", wordLikeClass(), "a", "-", "\xc2\xbf"},
      {"code points, two-byte run", wordLikeClass(), "\xc3\xa9", "-", "\xc2\xbf"},
  };
  const std::uint32_t minima[] = {1, 2, 3, 5, 15, 16, 17, 20, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200};
  for (const Form& form : forms) {
    for (std::uint32_t m : minima) {
      const ClassRunProgram program = programOf(form.spec, m);
      // For m = 1 the shorter length is 0, which leaves no member at all.
      for (std::uint32_t length : {m - 1, m}) {
        for (std::size_t start = 0; start < kLength; ++start) {
          std::string text(start, form.filler[0]);
          for (std::uint32_t k = 0; k < length; ++k) text += form.member;
          // Two-byte members fill the buffer twice as fast, so the starts stop earlier for them.
          if (text.size() > kLength) break;
          text += std::string(kLength - text.size(), form.filler[0]);
          // Overwrites the last bytes with a non-member scalar. The expected answer is computed
          // from the final text, so overwriting members at the end still leaves both sides
          // comparing the same bytes.
          if (!form.foreign.empty()) text.replace(text.size() - form.foreign.size(), form.foreign.size(), form.foreign);
          const ClassRunAnswer want = naiveAnswer(form.spec, bytesOf(text), m);
          ASSERT_STREQ(answerName(scan(program, text)), answerName(want))
              << form.name << " minimum " << m << " run " << length << " at " << start;
          ExactBuffer buffer(text);
          const ClassRunSpan span = kernels().span(program, buffer.bytes(), 0);
          const ClassRunSpan want_span = naiveSpan(program, form.spec, buffer.bytes(), 0);
          ASSERT_EQ(span.found, want_span.found) << form.name << " minimum " << m << " run " << length << " at " << start;
          ASSERT_EQ(span.start, want_span.start) << form.name << " minimum " << m << " at " << start;
          ASSERT_EQ(span.end, want_span.end) << form.name << " minimum " << m << " at " << start;
        }
      }
    }
  }
}

// Builds the text from bursts of units. Each burst comes from the non-members one time in three,
// or whenever there are no members. Bursts have 0..229 units one time in four and 0..5 otherwise.
// A multi-byte unit can carry the text past `length`.
std::string randomText(std::mt19937& rng, const std::vector<std::string>& members, const std::vector<std::string>& others,
                       std::size_t length) {
  std::string text;
  while (text.size() < length) {
    const std::vector<std::string>& pool = members.empty() || rng() % 3 == 0 ? others : members;
    const std::size_t count = rng() % 4 == 0 ? rng() % 230 : rng() % 6;
    for (std::size_t k = 0; k < count && text.size() < length; ++k) text += pool[rng() % pool.size()];
  }
  return text;
}

ClassSpec randomByteClass(std::mt19937& rng, std::vector<std::string>& members, std::vector<std::string>& others) {
  ClassSpec spec;
  // Either up to four ranges of width up to 40, or each byte kept with probability density/64.
  // Every byte then goes to exactly one of the two lists.
  if (rng() % 2 == 0) {
    for (unsigned k = rng() % 5; k > 0; --k) {
      const std::uint8_t lo = static_cast<std::uint8_t>(rng());
      // (256 - lo) bounds the width, so hi never wraps. For example, lo = 250 gives a width of at
      // most 5, so hi is at most 255.
      addByteRange(spec.set, lo, static_cast<std::uint8_t>(lo + rng() % (256 - lo) % 40));
    }
  } else {
    const unsigned density = 1 + rng() % 40;
    for (unsigned b = 0; b < 256; ++b)
      if (rng() % 64 < density) spec.set[b / 64] |= std::uint64_t{1} << (b % 64);
  }
  for (unsigned b = 0; b < 256; ++b) (hasByte(spec.set, static_cast<std::uint8_t>(b)) ? members : others).push_back(std::string(1, static_cast<char>(b)));
  return spec;
}

// Draws 0..2 ranges in each UTF-8 width band, ascending, with at least one code point between
// ranges in a band because of at = hi + 2. One class in six drops its list.
ClassSpec randomCodePointClass(std::mt19937& rng, std::vector<std::string>& members, std::vector<std::string>& others) {
  ClassSpec spec;
  spec.byte_mode = false;
  spec.has_list = rng() % 6 != 0;
  // Disjoint ranges in ascending order, a few in each UTF-8 width.
  const std::uint32_t bands[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
  for (const auto& band : bands) {
    std::uint32_t at = band[0];
    for (unsigned k = rng() % 3; k > 0 && at < band[1]; --k) {
      const std::uint32_t lo = at + rng() % std::min<std::uint32_t>(band[1] - at, 40);
      const std::uint32_t hi = lo + rng() % std::min<std::uint32_t>(band[1] - lo + 1, 30);
      spec.ranges.push_back({lo, hi});
      if (hi < 0x80) addByteRange(spec.set, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi));
      at = hi + 2;
    }
  }
  // Ensures the class has at least one range when every band drew none.
  if (spec.ranges.empty()) spec.ranges.push_back({0x100, 0x17F});
  for (const CodePointRange& r : spec.ranges) {
    members.push_back(encode(r.lo));
    members.push_back(encode(r.hi));
    // Skips neighbours that would be surrogates, namely 0xDFFF below 0xE000 and 0xD800 above
    // 0xD7FF.
    if (r.lo > 0 && r.lo - 1 != 0xDFFF) others.push_back(encode(r.lo - 1));
    if (r.hi < 0x10FFFF && r.hi + 1 != 0xD800) others.push_back(encode(r.hi + 1));
  }
  // Malformed sequences, '-' and a newline always join the non-members.
  for (const char* bad : {"\xff", "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80",
                          "\xe2\x82", "\xf0\x9f\x98", "\xc3", "-", "\n"})
    others.push_back(bad);
  return spec;
}

// Random classes of both forms and modes against the unit counter, with
// minimum runs from 1 to 200 (fixed seed).
TEST_P(ClassRunPaths, RandomClassesAgreeWithNaiveCounter) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> members;
    std::vector<std::string> others;
    const ClassSpec spec = round % 2 == 0 ? randomByteClass(rng, members, others) : randomCodePointClass(rng, members, others);
    // When every byte is a member, randomText would otherwise draw from an empty pool.
    if (others.empty()) others.push_back(members.front());
    const std::uint32_t m = 1 + rng() % 200;
    const ClassRunProgram program = programOf(spec, m);
    for (int k = 0; k < 4; ++k) {
      const std::string text = randomText(rng, members, others, rng() % 700);
      ASSERT_STREQ(answerName(scan(program, text)), answerName(naiveAnswer(spec, bytesOf(text), m)))
          << "round " << round << " minimum " << m << " length " << text.size();
    }
  }
}

// Bit k of the mask must be the membership of byte k for the first min(length, 64) bytes. covered
// must be that count, even at length 0 and above 64.
TEST_P(ClassRunPaths, MaskOfBlockCoversUpTo64Bytes) {
  std::mt19937 rng(7);
  std::vector<std::string> members;
  std::vector<std::string> others;
  for (int round = 0; round < 40; ++round) {
    members.clear();
    others.clear();
    const ClassSpec spec = randomByteClass(rng, members, others);
    const ClassRunProgram program = programOf(spec, 1);
    for (std::size_t length = 0; length <= 80; ++length) {
      std::string text;
      for (std::size_t k = 0; k < length; ++k) text += static_cast<char>(rng());
      ExactBuffer buffer(text);
      const ClassMask got = kernels().mask_of_block(program, buffer.bytes());
      std::uint64_t want = 0;
      for (std::size_t k = 0; k < length && k < 64; ++k) want |= std::uint64_t{hasByte(spec.set, static_cast<std::uint8_t>(text[k]))} << k;
      ASSERT_EQ(got.mask, want) << "length " << length;
      ASSERT_EQ(got.covered, std::min<std::size_t>(length, 64));
    }
  }
}

// step reads one unit at position, returns where the next unit starts, and updates the run: a
// member adds one and anything else resets it to 0. For example, "aé" read from 1 is é at bytes
// 1..2, so it returns 3 and the run goes from 5 to 6.
TEST_P(ClassRunPaths, StepReadsOneScalar) {
  struct Case {
    const char* text;
    std::uint64_t position;
    std::uint64_t next;
    std::uint64_t run_after;  // from a run of 5
  };
  const Case cases[] = {
      {"a", 0, 1, 6},          {"-", 0, 1, 0},           {"é", 0, 2, 6},         {"¿", 0, 2, 0},
      {"中", 0, 3, 6},         {"😀", 0, 4, 6},          {"\xc3", 0, 1, 0},      {"\xc3-", 0, 1, 0},
      {"\xe4\xb8", 0, 1, 0},   {"\xed\xa0\x80", 0, 1, 0}, {"\xc1\x81", 0, 1, 0},  {"\xe0\x80\x80", 0, 1, 0},
      {"\xf4\x90\x80\x80", 0, 1, 0}, {"\xa9", 0, 1, 0},  {"aé", 1, 3, 6},
  };
  const ClassRunProgram program = programOf(wordLikeClass(), 1);
  for (const Case& c : cases) {
    ExactBuffer buffer{std::string_view(c.text)};
    std::uint64_t run = 5;
    EXPECT_EQ(kernels().step(program, buffer.bytes(), c.position, run), c.next) << c.text;
    EXPECT_EQ(run, c.run_after) << c.text;
  }
}

TEST_P(ClassRunPaths, SpansOfRuns) {
  struct Case {
    const char* name;
    ClassSpec spec;
    std::uint32_t min_run;
    std::uint32_t max_run;
    bool lazy;
    std::string text;
    std::uint64_t from;
    ClassRunSpan want;
  };
  const std::uint32_t inf = kUnboundedCount;
  // In "scalars" (a minimum of 2 and a maximum of 3), é, 中 and 😀 cover bytes 1..9, so the span
  // ends at 10. In "after a bad byte", 0xFF at byte 2 breaks the run, and the two é at 3..6 give
  // {3, 7}. Reading "éé" from 1 treats A9 as a non-member, so the span is {2, 4}.
  const Case cases[] = {
      {"one or more after a non-member", rangeClass('a', 'z'), 1, inf, false, "-abc-", 0, {1, 4, 1}},
      {"three to five of seven", rangeClass('a', 'z'), 3, 5, false, "abcdefg", 0, {0, 5, 1}},
      {"lazy takes the minimum", rangeClass('a', 'z'), 3, 5, true, "abcdefg", 0, {0, 3, 1}},
      {"short runs passed over", rangeClass('a', 'z'), 3, inf, false, "ab-cd-efgh-", 0, {6, 10, 1}},
      {"starts at from inside a run", rangeClass('a', 'z'), 2, inf, false, "abcdef", 3, {3, 6, 1}},
      {"from at the end", rangeClass('a', 'z'), 1, inf, false, "abc", 3, {}},
      {"none", rangeClass('a', 'z'), 4, inf, false, "abc-abc", 0, {}},
      {"run open at the end", rangeClass('a', 'z'), 2, inf, false, std::string(70, '-') + std::string(90, 'x'), 0, {70, 160, 1}},
      {"scalars", wordLikeClass(), 2, 3, false, "-é中😀α-", 0, {1, 10, 1}},
      {"scalars after a bad byte", wordLikeClass(), 2, inf, false, "é\xfféé", 0, {3, 7, 1}},
      {"scalars from inside one", wordLikeClass(), 1, 1, false, "éé", 1, {2, 4, 1}},
  };
  for (const Case& c : cases) {
    const ClassRunProgram program = programOf(c.spec, c.min_run, c.max_run, c.lazy);
    ASSERT_TRUE(classRunSpanUsable(program)) << c.name;
    ExactBuffer buffer(c.text);
    const ClassRunSpan got = kernels().span(program, buffer.bytes(), c.from);
    EXPECT_EQ(got.found, c.want.found) << c.name;
    EXPECT_EQ(got.start, c.want.start) << c.name;
    EXPECT_EQ(got.end, c.want.end) << c.name;
  }
}

// Every start offset of random texts, against the leftmost run found unit
// by unit.
TEST_P(ClassRunPaths, RandomSpansAgreeWithNaiveSearch) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> members;
    std::vector<std::string> others;
    ClassSpec spec = round % 2 == 0 ? randomByteClass(rng, members, others) : randomCodePointClass(rng, members, others);
    // The naive search always counts scalars through the ranges, so the list is kept in the
    // program too.
    spec.has_list = true;
    if (others.empty()) others.push_back(members.front());
    const std::uint32_t m = 1 + rng() % 70;
    // The maximum is unbounded one time in three, otherwise m..m + 99. One program in four is
    // lazy.
    const std::uint32_t max = rng() % 3 == 0 ? kUnboundedCount : m + rng() % 100;
    const ClassRunProgram program = programOf(spec, m, max, rng() % 4 == 0);
    const std::string text = randomText(rng, members, others, rng() % 300);
    ExactBuffer buffer(text);
    for (std::uint64_t from = 0; from <= text.size(); ++from) {
      const ClassRunSpan got = kernels().span(program, buffer.bytes(), from);
      const ClassRunSpan want = naiveSpan(program, spec, buffer.bytes(), from);
      ASSERT_EQ(got.found, want.found) << "round " << round << " from " << from;
      ASSERT_EQ(got.start, want.start) << "round " << round << " from " << from;
      ASSERT_EQ(got.end, want.end) << "round " << round << " from " << from;
    }
  }
}

// Each instance is named after its vector path.
INSTANTIATE_TEST_SUITE_P(EveryPath, ClassRunPaths, ::testing::ValuesIn(runnablePaths()),
                         [](const auto& info) { return std::string(pathName(info.param)); });

TEST(ClassRunSpan, WindowLimitAndUsability) {
  const ClassRunProgram letters = programOf(rangeClass('a', 'z'), 3);
  ExactBuffer text("--abcdef--");
  struct Case {
    std::uint64_t from;
    std::uint64_t limit;
    ClassRunSpan want;
  };
  // The text "--abcdef--" has letters at 2..7. A limit of 6 cuts the run to {2, 6}, and a limit of
  // 4 leaves only 2 letters. Starting at 6 sees only "ef". A limit of 99 behaves like 10. A start
  // past the limit finds nothing.
  const Case cases[] = {
      {0, 10, {2, 8, 1}}, {0, 6, {2, 6, 1}}, {0, 4, {}}, {5, 10, {5, 8, 1}}, {6, 10, {}}, {0, 99, {2, 8, 1}}, {7, 6, {}},
  };
  for (const Case& c : cases) {
    const ClassRunSpan got = findClassRunSpan(letters, text.bytes(), c.from, c.limit);
    EXPECT_EQ(got.found, c.want.found) << c.from << " " << c.limit;
    EXPECT_EQ(got.start, c.want.start) << c.from << " " << c.limit;
    EXPECT_EQ(got.end, c.want.end) << c.from << " " << c.limit;
  }

  // Unicode \s{3} as narrowed for line-by-line use holds no '\n' while the
  // pattern's does; on "a\n\n\nb" only another engine can answer.
  ParsedPatterns parsed;
  const RegexNode& spaces = parsed.parse("\\s{3}", "u");
  ExactBuffer lines("a\n\n\nb");
  Result<ClassRunProgram> narrowed = buildClassRunProgram(spaces, false);
  ASSERT_TRUE(narrowed.ok());
  EXPECT_FALSE(classRunExactOnWindows(*narrowed));
  EXPECT_EQ(scanClassRun(*narrowed, lines.bytes()), ClassRunAnswer::NoMatch);  // right line by line
  // found == 2 is the value these cases expect where the text after the comment above says only
  // another engine can answer.
  EXPECT_EQ(findClassRunSpan(*narrowed, lines.bytes(), 0, 5).found, 2);
  Result<ClassRunProgram> kept = buildClassRunProgram(spaces, true);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(classRunExactOnWindows(*kept));
  EXPECT_EQ(scanClassRun(*kept, lines.bytes()), ClassRunAnswer::Match);
  const ClassRunSpan span = findClassRunSpan(*kept, lines.bytes(), 0, 5);
  EXPECT_EQ(span.found, 1);
  EXPECT_EQ(span.start, 1u);
  // The kept class holds '\n', so the three newlines at 1..3 form the run.
  EXPECT_EQ(span.end, 4u);

  // Not the class repeated alone, or a code-point class without its list.
  ParsedPatterns more;
  // Neither pattern is a class repeated alone, so the span search must decline.
  for (const char* pattern : {"x*[a-z]{3}", "[a-z]{3}|[a-z]{5}"}) {
    Result<ClassRunProgram> p = buildClassRunProgram(more.parse(pattern), false);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(findClassRunSpan(*p, text.bytes(), 0, 10).found, 2) << pattern;
  }
  EXPECT_EQ(findClassRunSpan(programOf(wordLikeClass(false), 2), text.bytes(), 0, 10).found, 2);
}

// Sixteen MiB of one member, and classes of every byte or none: exact
// answers, and the sanitizer sees any read outside the buffer.
TEST(ClassRunScan, LargeBuffersAndExtremeClasses) {
  // 16 << 20 bytes is 16 MiB.
  const std::size_t size = std::size_t{16} << 20;
  const std::string same(size, 'q');
  ExactBuffer buffer(same);
  for (VectorPath path : runnablePaths()) {
    const ClassRunKernels& k = classRunKernels(path);
    for (std::uint32_t m : {1u, 1000u}) {
      const ClassRunProgram letters = programOf(rangeClass('a', 'z'), m);
      EXPECT_EQ(k.scan(letters, buffer.bytes()), ClassRunAnswer::Match) << pathName(path);
      const ClassRunSpan span = k.span(letters, buffer.bytes(), size - 1000);
      // With no maximum, the span from size - 1000 runs to the buffer's end for both minima; for
      // 1000 it needs exactly the bytes left.
      EXPECT_EQ(span.start, size - 1000);
      EXPECT_EQ(span.end, size) << pathName(path);
    }
    EXPECT_EQ(k.scan(programOf(ClassSpec{}, 1), buffer.bytes()), ClassRunAnswer::NoMatch) << pathName(path);
    // 'q' is outside 'a'..'p', so no run starts anywhere.
    EXPECT_EQ(k.scan(programOf(rangeClass('a', 'p'), 1), buffer.bytes()), ClassRunAnswer::NoMatch) << pathName(path);
    const ClassRunProgram every = programOf(rangeClass(0, 255), 1000);
    EXPECT_EQ(k.scan(every, buffer.bytes()), ClassRunAnswer::Match);
    const ClassRunSpan whole = k.span(every, buffer.bytes(), 0);
    EXPECT_EQ(whole.end, size) << pathName(path);
    EXPECT_EQ(k.scan(programOf(wordLikeClass(), 1000), buffer.bytes()), ClassRunAnswer::Match) << pathName(path);
  }
}

}  // namespace
}  // namespace sorvik
