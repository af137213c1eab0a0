// Random PCRE2 patterns and random lines: every line a pattern matches is
// passed by its widened text (compiled by PCRE2 here, until the own engine
// compiles it) and holds its required literal. SORVIK_WIDEN_FUZZ_ROUNDS
// asks for a longer run than the fixed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "match/pcre/pcre2_scratch.h"
#include "regex/pcre/pcre2_pattern.h"
#include "regex/pcre/pcre_required_literal.h"
#include "regex/pcre/pcre_widening.h"
#include "regex/pcre_pattern_maker.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {
namespace {

using testing_pcre::PatternMaker;
using testing_pcre::randomLine;

std::size_t rounds() {
  if (const char* value = std::getenv("SORVIK_WIDEN_FUZZ_ROUNDS")) return std::strtoull(value, nullptr, 10);
  return 3000;
}

TEST(PcreWideningSuperset, EveryMatchedLinePassesThePrefilter) {
  std::mt19937_64 random(20261212);
  std::size_t compiled = 0, widened = 0, own_parsed = 0, limit_errors = 0, with_literal = 0, lines_checked = 0, matched = 0;
  const std::size_t total = rounds();
  for (std::size_t round = 0; round < total; ++round) {
    PatternMaker maker(random);
    std::string text = maker.make();
    Pcre2PatternOptions options{.ignore_case = static_cast<std::uint8_t>(round % 4 == 1),
                                .unicode = static_cast<std::uint8_t>(round % 3 == 0)};
    auto original = compilePcre2Pattern(text, options);
    if (!original) continue;
    ++compiled;
    auto scratch = makePcre2Scratch(*original, Pcre2Limits{});
    ASSERT_TRUE(scratch);

    auto widened_text = widenPcreText(text);
    ASSERT_TRUE(widened_text || widened_text.error() == Error::Bail) << text;
    std::optional<Pcre2Pattern> prefilter;
    std::optional<Pcre2Scratch> prefilter_scratch;
    if (widened_text) {
      auto compiled_prefilter = compilePcre2Pattern(*widened_text, options);
      ASSERT_TRUE(compiled_prefilter) << text << " widened to " << *widened_text;
      prefilter = std::move(*compiled_prefilter);
      auto made = makePcre2Scratch(*prefilter, Pcre2Limits{});
      ASSERT_TRUE(made);
      prefilter_scratch = std::move(*made);
      ++widened;
      RegexArena arena;
      RegexFlags flags{.ignore_case = options.ignore_case, .multi_line = 1, .unicode = options.unicode};
      if (parseRegex(arena, *widened_text, flags)) ++own_parsed;
    }
    auto literal = extractPcreLiteral(text);
    ASSERT_TRUE(literal);
    if (!literal->empty()) ++with_literal;

    for (int i = 0; i < 40; ++i) {
      std::string line = randomLine(random);
      ++lines_checked;
      if (runPcre2Match(*scratch, *original, line, 0) < 0) continue;
      ++matched;
      if (prefilter) {
        // Loosened possessives can make PCRE2 run out of its match limit
        // on the widened text; the own engine has no such limit, so only
        // a plain "no match" counts as a rejection.
        int rc = runPcre2Match(*prefilter_scratch, *prefilter, line, 0);
        ASSERT_NE(rc, PCRE2_ERROR_NOMATCH)
            << "pattern " << text << " widened to " << *widened_text << " misses line '" << line << "'";
      }
      if (!options.ignore_case) {
        ASSERT_NE(line.find(*literal), std::string::npos)
            << "pattern " << text << " literal '" << *literal << "' missing from '" << line << "'";
      }
    }
    limit_errors += scratch->matchErrors() + (prefilter_scratch ? prefilter_scratch->matchErrors() : 0);
  }
  // Enough of the run must take each road for the property to mean much.
  EXPECT_GT(widened, compiled / 3);
  EXPECT_GT(with_literal, compiled / 20);
  EXPECT_GT(matched, lines_checked / 20);
  RecordProperty("patterns", static_cast<int>(compiled));
  std::printf("superset: %zu patterns compiled, %zu widened (%zu of them parsed by the own engine), "
              "%zu with a literal, %zu lines, %zu matched, %zu limit errors\n",
              compiled, widened, own_parsed, with_literal, lines_checked, matched, limit_errors);
}

}  // namespace
}  // namespace sorvik
