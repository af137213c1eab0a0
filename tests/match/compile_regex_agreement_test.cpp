// What the compile derives must agree with what the pattern matches: run
// the NFA on texts built around sampled members of random patterns and
// check every literal claim and the first-byte skipping against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "match/compile_regex.h"
#include "match/literals/literal_set_scan.h"
#include "match/nfa/engine_scratch.h"
#include "match/nfa/nfa_simulation.h"
#include "platform/ascii.h"
#include "regex/pattern_sampling.h"
#include "regex/syntax/parse_regex.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool contains(std::string_view text, std::string_view literal) { return text.find(literal) != std::string_view::npos; }

std::string randomContext(std::mt19937& rng) {
  static const char* const kPieces[] = {"a", "b", "c", "x", "\n", " ", "ab", "\xc3\xa9", "A", "1"};
  std::string text;
  for (unsigned n = rng() % 6; n > 0; --n) text += kPieces[rng() % 10];
  return text;
}

void checkPattern(const std::string& pattern, const RegexFlags& flags, std::mt19937& rng) {
  Result<std::unique_ptr<CompiledRegex>> compiled = compileRegex(pattern, flags);
  if (!compiled) return;  // a quantified anchor, say
  const CompiledRegex& regex = **compiled;
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(regex);
  ASSERT_TRUE(scratch);
  // The members come from a parse of its own: the compile keeps no tree.
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, pattern, flags);
  ASSERT_TRUE(root);
  LanguageSampler sampler(rng());
  for (int n = 0; n < 24; ++n) {
    std::string member;
    if (n % 4 != 3 && !sampler.sample(**root, member)) continue;
    const std::string text = randomContext(rng) + member + randomContext(rng);
    const auto window = bytesOf(text);
    const bool match = regex.multi_line ? nfaRunAnchored(regex, **scratch, window)
                                        : nfaRunUnanchored(regex, **scratch, window);
    const std::string where = pattern + " on \"" + text + "\"";
    // nfaRun picks its run by the compiled switches (first-byte skipping).
    ASSERT_EQ(nfaRun(regex, **scratch, window), match) << where;
    if (!regex.complete_literals.empty()) {
      const bool any = std::any_of(regex.complete_literals.begin(), regex.complete_literals.end(),
                                   [&](const std::string& literal) { return contains(text, literal); });
      ASSERT_EQ(any, match) << where;
    }
    // The searcher borrows the record's own literals: a hit where the
    // pattern matches, and only there when it needs no verification.
    if (regex.searcher) {
      const bool hit = runLiteralSearcher(*regex.searcher, window).has_value();
      if (regex.searcher->needs_verification) {
        ASSERT_TRUE(hit || !match) << where;
      } else {
        ASSERT_EQ(hit, match) << where;
      }
    }
    if (!match) continue;
    ASSERT_TRUE(contains(text, regex.required_literal)) << where;
    if (!regex.alternatives.empty()) {
      ASSERT_TRUE(std::any_of(regex.alternatives.begin(), regex.alternatives.end(),
                              [&](const std::string& literal) { return contains(text, literal); }))
          << where;
    }
    if (!regex.folded_needle.empty()) {
      ASSERT_TRUE(contains(foldAscii(text), regex.folded_needle)) << where;
    }
    if (!regex.line_needle.empty()) {
      // A match on the first line has no newline before it.
      ASSERT_TRUE(contains("\n" + text, regex.line_needle)) << where;
    }
  }
}

TEST(CompileRegexAgreement, LiteralClaimsHoldForRandomPatterns) {
  std::mt19937 rng(424242);
  for (const char* letters : {"", "u", "i", "iu", "m", "wu"}) {
    RegexFlags flags;
    flags.ignore_case = std::string_view(letters).find('i') != std::string_view::npos;
    flags.unicode = std::string_view(letters).find('u') != std::string_view::npos;
    flags.multi_line = std::string_view(letters).find('m') != std::string_view::npos;
    flags.word = std::string_view(letters).find('w') != std::string_view::npos;
    PatternMaker maker(rng(), flags.unicode != 0);
    const std::size_t rounds = testing::caseCount(12, 300);
    for (std::size_t round = 0; round < rounds; ++round) checkPattern(maker.make(3), flags, rng);
  }
}

TEST(CompileRegexAgreement, CompleteSetsAreExact) {
  static const char* const kAtoms[] = {"a", "b", "ab", "x", "\\.", "\xc3\xa9", "(?:ca)", "(b|a)", "[a]", "\\x{e9}"};
  std::mt19937 rng(777);
  RegexFlags flags;
  flags.unicode = 1;
  const std::size_t rounds = testing::caseCount(60, 300);
  for (std::size_t round = 0; round < rounds; ++round) {
    std::string pattern;
    for (unsigned n = 1 + rng() % 5; n > 0; --n) {
      pattern += pattern.empty() ? "" : "|";
      for (unsigned k = 1 + rng() % 3; k > 0; --k) pattern += kAtoms[rng() % 10];
    }
    checkPattern(pattern, flags, rng);
  }
}

}  // namespace
}  // namespace sorvik
