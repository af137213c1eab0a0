// Random PCRE2 patterns through the PCRE2 road of compilePattern: every
// line PCRE2 matches holds the pattern's literal and one of its needles
// and is passed by its own-engine prefilter, and the line driver agrees
// with PCRE2 line by line. SORVIK_WIDEN_FUZZ_ROUNDS names the number of
// rounds outright.
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "match/driver_test_support.h"
#include "regex/pcre_pattern_maker.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

std::size_t rounds() {
  if (const char* value = std::getenv("SORVIK_WIDEN_FUZZ_ROUNDS")) return std::strtoull(value, nullptr, 10);
  return testing::caseCount(200, 2000);
}

bool holdsOneOf(const std::string& line, const LiteralStrings& needles) {
  if (needles.empty()) return true;
  for (const std::string& needle : needles)
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

TEST(Pcre2PrefilterSuperset, EveryMatchedLinePassesTheOwnEngineFront) {
  std::mt19937_64 random(20261213);
  std::size_t compiled = 0, with_prefilter = 0, with_literal = 0, matched = 0, rejected = 0, limit_errors = 0;
  const std::size_t total = rounds();
  for (std::size_t round = 0; round < total; ++round) {
    testing_pcre::PatternMaker maker(random);
    const std::string text = maker.make();
    const char* options = round % 4 == 1 ? "iP" : round % 3 == 0 ? "uP" : "P";
    PatternSpec spec;
    spec.text = text;
    spec.use_pcre2 = 1;
    spec.ignore_case = round % 4 == 1;
    spec.unicode = round % 3 == 0;
    if (!compilePattern(spec)) continue;
    auto pattern = driverPattern(text, options);
    ASSERT_TRUE(pattern);
    const CompiledPattern& compiled_pattern = pattern->pattern;
    ++compiled;
    with_prefilter += compiled_pattern.prefilter != nullptr;
    with_literal += !compiled_pattern.pcre_literal.empty();
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(compiled_pattern.pcre_code.code(), nullptr), &pcre2_match_data_free);
    ASSERT_NE(data, nullptr);
    auto prefilter_scratch = compiled_pattern.prefilter ? makeEngineScratch(*compiled_pattern.prefilter)
                                                        : Result<std::unique_ptr<EngineScratch>>(nullptr);
    ASSERT_TRUE(prefilter_scratch);
    for (int i = 0; i < 40; ++i) {
      const std::string line = testing_pcre::randomLine(random);
      const int rc = pcre2_match(compiled_pattern.pcre_code.code(), reinterpret_cast<PCRE2_SPTR>(line.data()),
                                 line.size(), 0, 0, data.get(), nullptr);
      // A line PCRE2 gives up on (a random pattern may backtrack past
      // every limit) is no match for the driver either.
      limit_errors += rc < 0 && rc != PCRE2_ERROR_NOMATCH;
      ASSERT_EQ(pattern->lines(line), rc >= 0 && !line.empty()) << text << " on '" << line << "'";
      if (rc < 0) {
        if (compiled_pattern.prefilter &&
            !matchDocument(*compiled_pattern.prefilter, **prefilter_scratch, textBytes(line), true))
          ++rejected;
        continue;
      }
      ++matched;
      ASSERT_NE(line.find(compiled_pattern.pcre_literal), std::string::npos)
          << text << " literal '" << compiled_pattern.pcre_literal << "' missing from '" << line << "'";
      ASSERT_TRUE(holdsOneOf(line, compiled_pattern.pcre_needles)) << text << " on '" << line << "'";
      if (compiled_pattern.prefilter) {
        ASSERT_TRUE(matchDocument(*compiled_pattern.prefilter, **prefilter_scratch, textBytes(line), true))
            << text << " prefilter misses '" << line << "'";
      }
    }
  }
  // Enough of the run must take each road for the property to mean much.
  EXPECT_GT(with_prefilter, compiled / 3);
  EXPECT_GT(rejected, 0u);
  std::printf("own-engine front: %zu patterns, %zu with a prefilter, %zu with a literal, %zu lines matched, "
              "%zu unmatched lines rejected by the prefilter, %zu limit errors\n",
              compiled, with_prefilter, with_literal, matched, rejected, limit_errors);
}

}  // namespace
}  // namespace sorvik
