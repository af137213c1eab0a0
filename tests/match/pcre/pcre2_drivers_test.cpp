// The drivers and the span search on the PCRE2 road: lines, whole buffers,
// spans from an offset, -w against grep, and limits that stop a match.
#include <gtest/gtest.h>

// Setting the code unit width to 8 before pcre2.h is included is what makes names such as
// pcre2_match and pcre2_match_data_create_from_pattern resolve to the 8-bit library functions used
// below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "match/driver_test_support.h"
#include "regex/pcre_pattern_maker.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Each case sets what the per-line driver and the whole-buffer driver return for the same buffer,
// so each row marks a place where the two readings differ or agree.
TEST(Pcre2Drivers, LinesAndWholeBuffers) {
  struct Case {
    const char* pattern;
    const char* buffer;
    bool lines;
    bool whole;
  };
  const Case cases[] = {
      {"a*", "", false, true},             // no line at all, yet the empty subject matches
      {"a*", "\n", true, true},
      {"^b$", "a\nb", true, false},        // anchors hold per line, not inside the whole buffer
      {"a\\nb", "a\nb", false, true},      // no line holds the newline
      {"(?<=x)y", "x\ny", false, false},  // the look-behind does not see across lines
      {"(\\w)\\1", "abba", true, true},
      {"(\\w)\\1", "abab\ncdc", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on '" + c.buffer + "'");
    // The "P" letter sends the pattern down the PCRE2 road: ScratchKindsAndPrefilterScratch checks
    // that such a pattern gets a kPcre2Scratch.
    auto pattern = driverPattern(c.pattern, "P");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->lines(c.buffer), c.lines);
    EXPECT_EQ(pattern->whole(c.buffer), c.whole);
  }
}

// Each case names the offset the search starts from, while the bytes before it still count as
// context. For example, \bfoo from 1 in "xfoo foo" finds 5..8, because offset 1 sits between two
// word bytes. The a\Kb case finds 2..3, since \K moves the reported start past the 'a'.
TEST(Pcre2Drivers, SpansFromAnOffsetSeeTheBytesBefore) {
  struct Case {
    const char* pattern;
    const char* buffer;
    std::uint64_t from;
    bool found;
    std::uint64_t start, end;
  };
  const Case cases[] = {
      {"(?<=a)b", "ab", 1, true, 1, 2},   {"(?<=a)b", "ab", 2, false, 0, 0},
      {"\\bfoo", "xfoo foo", 1, true, 5, 8}, {"(?<!x)y", "xy y", 1, true, 3, 4},
      {"a*", "bbb", 3, true, 3, 3},        {"a*", "bbb", 4, false, 0, 0},
      {"b+", "abbb", 2, true, 2, 4},       {"^a", "aa", 1, false, 0, 0},
      {"a\\Kb", "xab", 0, true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in '" + c.buffer + "' from " + std::to_string(c.from));
    auto pattern = driverPattern(c.pattern, "P");
    ASSERT_TRUE(pattern);
    // next searches the whole buffer starting at c.from, which is why look-behinds and \b can read
    // the bytes before the offset.
    const MatchRange span = pattern->next(c.buffer, c.from);
    EXPECT_EQ(span.found != 0, c.found);
    if (c.found) {
      EXPECT_EQ(std::make_pair(span.start, span.end), std::make_pair(c.start, c.end));
    }
  }
}

// Every span equals PCRE2's own first output pair, from every offset:
// the prefilter consulted at offset 0 must never hide a match.
TEST(Pcre2Drivers, SpansEqualPcre2OutputVector) {
  // A fixed seed makes every run draw the same patterns and lines, so a failure can be reproduced.
  std::mt19937_64 random(7331);
  std::size_t spans = 0;
  const std::size_t rounds = testing::caseCount(60, 400);
  for (std::size_t round = 0; round < rounds; ++round) {
    testing_pcre::PatternMaker maker(random);
    const std::string text = maker.make();
    // Even rounds compile with the unicode letter and odd rounds without it, so both readings get
    // covered.
    const bool unicode = round % 2 == 0;
    PatternSpec spec;
    spec.text = text;
    spec.use_pcre2 = 1;
    spec.unicode = unicode;
    // Patterns that the pipeline itself rejects are skipped; only patterns it accepts are compared
    // with PCRE2.
    if (!compilePattern(spec)) continue;
    auto pattern = driverPattern(text, unicode ? "uP" : "P");
    if (!pattern) continue;
    // The match data is sized from the compiled pattern's capture count, and the unique_ptr
    // deleter frees it on every exit, including a failed ASSERT.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(pattern->pattern.pcre_code.code(), nullptr), &pcre2_match_data_free);
    ASSERT_NE(data, nullptr);
    std::string buffer = testing_pcre::randomLine(random) + "\n" + testing_pcre::randomLine(random);
    // The offset runs up to and including buffer.size(), so an empty match at the very end is
    // compared too.
    for (std::uint64_t from = 0; from <= buffer.size(); ++from) {
      // PCRE2 gets the whole buffer and the same start offset with no options, which is the
      // reading next is expected to mirror.
      const int rc = pcre2_match(pattern->pattern.pcre_code.code(), reinterpret_cast<PCRE2_SPTR>(buffer.data()),
                                 buffer.size(), from, 0, data.get(), nullptr);
      const MatchRange span = pattern->next(buffer, from);
      ASSERT_EQ(span.found != 0, rc >= 0) << text << " in '" << buffer << "' from " << from;
      if (rc < 0) continue;
      // Pair 0 of the output vector holds the start and end of the whole match.
      const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(data.get());
      ASSERT_EQ(span.start, pairs[0]) << text << " in '" << buffer << "' from " << from;
      ASSERT_EQ(span.end, pairs[1]) << text << " in '" << buffer << "' from " << from;
      ++spans;
    }
  }
  // The check asks for an average of more than 1.5 agreeing spans per round, so the comparison
  // cannot pass while checking almost nothing.
  EXPECT_GT(spans, rounds * 3 / 2);
}

TEST(Pcre2Drivers, InvalidUtf8SubjectsAreSubjects) {
  auto pattern = driverPattern("a\\w*", "uP");
  ASSERT_TRUE(pattern);
  // The only 'a' sits at offset 2, so any span found has to be 2..4.
  const std::string buffer = "\xFF\xC3" "ab" "\xE2\x82";
  EXPECT_TRUE(pattern->lines(buffer));
  EXPECT_TRUE(pattern->whole(buffer));
  for (std::uint64_t from = 0; from <= buffer.size(); ++from) {
    const MatchRange span = pattern->next(buffer, from);
    // Starts 0 through 2 still reach the 'a' at offset 2; from offset 3 on, no 'a' is left.
    EXPECT_EQ(span.found != 0, from <= 2) << from;
    if (span.found) {
      EXPECT_EQ(std::make_pair(span.start, span.end), std::make_pair(std::uint64_t{2}, std::uint64_t{4}));
    }
  }
}

TEST(Pcre2Drivers, MatchErrorsAreCountedNotMatched) {
  // The nested quantifier, run against a run of 'a' that ends in '!', backtracks far past a match
  // limit of 1000.
  auto pattern = driverPattern("(a+)+$", "P");
  ASSERT_TRUE(pattern);
  // A limit takes effect only when its set flag is on, and the scratch built next reads the
  // limits, so they have to be set before makeSearchScratch.
  pattern->pattern.pcre_limits.match_limit = 1000;
  pattern->pattern.pcre_limits.match_limit_set = 1;
  Result<SearchScratch> scratch = makeSearchScratch(pattern->pattern);
  ASSERT_TRUE(scratch);
  ASSERT_EQ(scratch->kind, kPcre2Scratch);
  const std::string runaway = std::string(30, 'a') + "!";
  EXPECT_FALSE(testPatternLines(pattern->pattern, *scratch, textBytes(runaway)));
  // The counter goes up by one for each match call that PCRE2 abandons.
  EXPECT_EQ(scratch->pcre2->pcre2.matchErrors(), 1u);
  // The line PCRE2 gave up on is passed over; the next one still matches.
  EXPECT_TRUE(testPatternLines(pattern->pattern, *scratch, textBytes(runaway + "\naa")));
  EXPECT_EQ(scratch->pcre2->pcre2.matchErrors(), 2u);
  // The span search shares the counter with the line driver.
  EXPECT_FALSE(findNextMatch(pattern->pattern, *scratch, textBytes(runaway), 0).found);
  EXPECT_EQ(scratch->pcre2->pcre2.matchErrors(), 3u);
}

TEST(Pcre2Drivers, ScratchKindsAndPrefilterScratch) {
  auto plain = driverPattern("ab+c", "P");
  auto word = driverPattern("ab+c", "wP");
  auto bare = driverPattern("a*", "P");
  ASSERT_TRUE(plain && word && bare);
  EXPECT_EQ(plain->scratch.kind, PatternScratchKind::Primary);
  EXPECT_EQ(word->scratch.kind, PatternScratchKind::WithConfirmation);
  EXPECT_EQ(plain->search.kind, kPcre2Scratch);
  ASSERT_NE(plain->search.pcre2, nullptr);
  EXPECT_NE(plain->search.pcre2->prefilter, nullptr);
  EXPECT_TRUE(plain->search.pcre2->pcre2.hasJitStack());
  // The pattern a* has no prefilter, and so nothing is allocated for one.
  EXPECT_EQ(bare->search.pcre2->prefilter, nullptr);  // no prefilter, no scratch for one
}

std::string shellQuoted(const std::string& text) {
  // Each embedded single quote becomes '\'' (close the quote, add an escaped quote, reopen it), so
  // "it's" comes out as 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Line numbers (from 1) grep -P -w prints for the file.
std::set<std::size_t> grepWordLines(const std::string& pattern, const std::string& path) {
  // LC_ALL=C makes grep read bytes one at a time, -n puts each line's number first, and -- stops a
  // pattern such as -?\d+ from being read as an option.
  const std::string command = "LC_ALL=C grep -P -w -n -- " + shellQuoted(pattern) + " " + shellQuoted(path);
  std::set<std::size_t> lines;
  FILE* pipe = popen(command.c_str(), "r");
  // If the pipe cannot be opened, the set comes back empty, and every line the driver matches then
  // fails the comparison.
  if (!pipe) return lines;
  char row[8192];
  while (std::fgets(row, sizeof row, pipe)) lines.insert(std::strtoull(row, nullptr, 10));
  pclose(pipe);
  return lines;
}

TEST(Pcre2Drivers, WordLinesEqualGrepOnARealTree) {
  const std::string root = std::string(SORVIK_SOURCE_DIR) + "/src/";
  const char* files[] = {"match/drivers/line_bounds.h", "match/literals/literal_finders.cpp", "regex/pcre/pcre_widening.cpp",
                         "platform/result.h"};
  // The patterns cover look-behind, negative look-ahead, an atomic group, a possessive quantifier,
  // a back-reference and an empty alternative.
  const char* patterns[] = {"\\w+_\\w+", "(?<=::)\\w+", "size|count", "[A-Z]\\w*", "(\\w)\\1", "s?td",
                            "-?\\d+",    "const(?!expr)", "(?>in|int)t?", "\\w++e", "std::\\w*", "a|"};
  std::size_t agreeing_hits = 0;
  for (const char* file : files) {
    // Binary mode keeps the bytes as they are, and getline strips each '\n', so each stored line
    // is the subject grep sees.
    std::ifstream in(root + file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const char* text : patterns) {
      SCOPED_TRACE(std::string(text) + " over " + file);
      auto pattern = driverPattern(text, "wP");
      ASSERT_TRUE(pattern);
      const std::set<std::size_t> expected = grepWordLines(text, root + file);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only lines made entirely of ASCII bytes are compared.
        bool ascii = true;
        for (unsigned char c : lines[i]) ascii = ascii && c < 0x80;
        // An empty buffer holds no line for the drivers, while grep counts
        // an empty line that an empty match fits.
        if (!ascii || lines[i].empty()) continue;
        const bool hit = pattern->test(lines[i]);
        // grep numbers lines from 1 and the vector from 0, so line i is looked up as i + 1.
        EXPECT_EQ(hit, expected.count(i + 1) == 1) << "line " << i + 1 << ": " << lines[i];
        agreeing_hits += hit;
      }
    }
  }
  // This requires a real number of matching lines, so agreement cannot come mostly from lines that
  // neither side matches.
  EXPECT_GT(agreeing_hits, 100u);
}

}  // namespace
}  // namespace sorvik
