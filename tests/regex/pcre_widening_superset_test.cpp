// Random PCRE2 patterns and random lines: every line a pattern matches is
// passed by its widened text (compiled by PCRE2 here, until the own engine
// compiles it) and holds its required literal. SORVIK_WIDEN_FUZZ_ROUNDS
// asks for a longer run than the fixed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// pcre2.h needs the code unit width defined before it is included; 8 selects the byte-based API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "match/pcre2_scratch.h"
#include "regex/parse_regex.h"
#include "regex/pcre2_pattern.h"
#include "regex/pcre_required_literal.h"
#include "regex/pcre_widening.h"

namespace sorvik {
namespace {

// Recursive-descent maker of random patterns. groups_, closed_ and names_ track capture groups so
// references mostly name groups already closed, and make resets them for each pattern.
class PatternMaker {
 public:
  explicit PatternMaker(std::mt19937_64& random) : random_(random) {}

  std::string make() {
    groups_ = 0;
    closed_.clear();
    names_.clear();
    // Now and then an option setting or a quotation, which the literal
    // scan must not read as plain text.
    static const char* const kPrefixes[] = {"(?i)", "(?x)", "\\Qa.b\\E", "a(?i)"};
    std::string prefix = pick(12) == 0 ? kPrefixes[pick(std::size(kPrefixes))] : "";
    return prefix + alternation(0);
  }

 private:
  // Uniform in [0, n-1]; n must not be zero.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string alternation(int depth) {
    std::string text = sequence(depth);
    while (pick(5) == 0) text += "|" + sequence(depth);
    return text;
  }

  std::string sequence(int depth) {
    std::string text;
    std::size_t length = 1 + pick(4);
    for (std::size_t i = 0; i < length; ++i) text += quantified(depth);
    return text;
  }

  std::string quantified(int depth) {
    std::string atom = this->atom(depth);
    // Anchors and empty atoms stay unquantified; "\b" and other atoms starting with a backslash
    // may still take a quantifier.
    if (atom.empty() || atom[0] == '^' || atom[0] == '$') return atom;
    static const char* const kQuantifiers[] = {"*", "+", "?", "{1,2}", "{2}", "*?", "+?",
                                               "*+", "++", "?+", "{0,2}+", "{1,}"};
    if (pick(3) == 0) atom += kQuantifiers[pick(std::size(kQuantifiers))];
    return atom;
  }

  std::string literal() {
    static const char* const kLiterals[] = {"a", "b", "c", "ab", "abc", " ", "\\.", "."};
    return kLiterals[pick(std::size(kLiterals))];
  }

  std::string atom(int depth) {
    // From depth 3 only choices 0 to 5 remain, none of which opens a group, so nesting is bounded.
    std::size_t choice = pick(depth >= 3 ? 6 : 14);
    switch (choice) {
      case 0: case 1: case 2: return literal();
      case 3: { static const char* const k[] = {"[ab]", "[^a]", "[a-c ]", "\\w", "\\s", "[[:alpha:]]"};
        return k[pick(std::size(k))]; }
      case 4: { static const char* const k[] = {"\\b", "\\B", "^", "$", "\\A", "\\z"};
        return k[pick(std::size(k))]; }
      case 5:
        if (closed_.empty()) return literal();
        // Only closed groups are referenced by number, never the group still being built.
        return "\\" + std::to_string(closed_[pick(closed_.size())]);
      case 6: case 7: {
        // Numbering before the body follows numbering by opening parenthesis: an outer group comes
        // before the groups inside it.
        int number = ++groups_;
        std::string text = "(" + alternation(depth + 1) + ")";
        closed_.push_back(number);
        return text;
      }
      case 8: return "(?:" + alternation(depth + 1) + ")";
      case 9: return "(?>" + alternation(depth + 1) + ")";
      case 10: return (pick(2) ? "(?=" : "(?!") + alternation(depth + 1) + ")";
      case 11: return (pick(2) ? "(?<=" : "(?<!") + literal() + ")";
      case 12: {
        int number = ++groups_;
        std::string name = "n" + std::to_string(number);
        std::string text = "(?<" + name + ">" + alternation(depth + 1) + ")";
        closed_.push_back(number);
        names_.push_back(name);
        return text;
      }
      default:
        // With no named group closed yet, "\g{-1}" is used; it may refer to a group still open,
        // and texts PCRE2 refuses are skipped in the test below.
        if (names_.empty() || closed_.empty()) return "\\g{-1}";
        return "\\k<" + names_[pick(names_.size())] + ">";
    }
  }

  std::mt19937_64& random_;
  int groups_ = 0;
  std::vector<int> closed_;
  std::vector<std::string> names_;
};

std::string randomLine(std::mt19937_64& random) {
  // a, b and c are drawn twice as often as space, '.' or 'A'; the bound 8 excludes the terminating
  // NUL.
  static const char kBytes[] = "aabbcc .A";
  std::size_t length = std::uniform_int_distribution<std::size_t>(0, 12)(random);
  std::string line;
  for (std::size_t i = 0; i < length; ++i)
    line += kBytes[std::uniform_int_distribution<std::size_t>(0, sizeof kBytes - 2)(random)];
  return line;
}

std::size_t rounds() {
  // A decimal count from the environment replaces the default of 3000 rounds.
  if (const char* value = std::getenv("SORVIK_WIDEN_FUZZ_ROUNDS")) return std::strtoull(value, nullptr, 10);
  return 3000;
}

TEST(PcreWideningSuperset, EveryMatchedLinePassesThePrefilter) {
  // A fixed seed makes every run draw the same patterns and lines, so a failure can be repeated.
  std::mt19937_64 random(20261212);
  std::size_t compiled = 0, widened = 0, own_parsed = 0, limit_errors = 0, with_literal = 0, lines_checked = 0, matched = 0;
  const std::size_t total = rounds();
  for (std::size_t round = 0; round < total; ++round) {
    // Each round gets a new maker, but all makers share one generator, so the draws continue
    // across rounds.
    PatternMaker maker(random);
    std::string text = maker.make();
    // Options rotate by round: caseless when round % 4 == 1 and unicode when round % 3 == 0, so
    // round 9 has both and round 2 has neither.
    Pcre2PatternOptions options{.ignore_case = static_cast<std::uint8_t>(round % 4 == 1),
                                .unicode = static_cast<std::uint8_t>(round % 3 == 0)};
    auto original = compilePcre2Pattern(text, options);
    // Texts PCRE2 refuses are not counted and take no part in the checks.
    if (!original) continue;
    ++compiled;
    auto scratch = makePcre2Scratch(*original, Pcre2Limits{});
    ASSERT_TRUE(scratch);

    auto widened_text = widenPcreText(text);
    // Widening may succeed or bail; any other error fails the test.
    ASSERT_TRUE(widened_text || widened_text.error() == Error::Bail) << text;
    std::optional<Pcre2Pattern> prefilter;
    std::optional<Pcre2Scratch> prefilter_scratch;
    if (widened_text) {
      // The widened text is compiled with the original's options, so both sides of the comparison
      // run under the same flags.
      auto compiled_prefilter = compilePcre2Pattern(*widened_text, options);
      ASSERT_TRUE(compiled_prefilter) << text << " widened to " << *widened_text;
      prefilter = std::move(*compiled_prefilter);
      auto made = makePcre2Scratch(*prefilter, Pcre2Limits{});
      ASSERT_TRUE(made);
      prefilter_scratch = std::move(*made);
      ++widened;
      RegexArena arena;
      // Whether the own parser accepts the widened text is only counted for the summary, never
      // asserted.
      RegexFlags flags{.ignore_case = options.ignore_case, .multi_line = 1, .unicode = options.unicode};
      if (parseRegex(arena, *widened_text, flags)) ++own_parsed;
    }
    // The literal comes from the original text, not the widened one.
    auto literal = extractPcreLiteral(text);
    ASSERT_TRUE(literal);
    if (!literal->empty()) ++with_literal;

    // Forty random lines are tried against each compiled pattern.
    for (int i = 0; i < 40; ++i) {
      std::string line = randomLine(random);
      ++lines_checked;
      // Negative results include match errors as well as no match, so lines where the original
      // hits its limit are skipped too.
      if (runPcre2Match(*scratch, *original, line, 0) < 0) continue;
      ++matched;
      if (prefilter) {
        // Loosened possessives can make PCRE2 run out of its match limit
        // on the widened text; the own engine has no such limit, so only
        // a plain "no match" counts as a rejection.
        int rc = runPcre2Match(*prefilter_scratch, *prefilter, line, 0);
        // A limit error from the widened pattern passes; only PCRE2_ERROR_NOMATCH breaks the
        // superset property.
        ASSERT_NE(rc, PCRE2_ERROR_NOMATCH)
            << "pattern " << text << " widened to " << *widened_text << " misses line '" << line << "'";
      }
      // Under ignore_case the line may hold the literal in another case, so the byte search does
      // not apply.
      if (!options.ignore_case) {
        ASSERT_NE(line.find(*literal), std::string::npos)
            << "pattern " << text << " literal '" << *literal << "' missing from '" << line << "'";
      }
    }
    // matchErrors from both scratches are summed for the printed summary only.
    limit_errors += scratch->matchErrors() + (prefilter_scratch ? prefilter_scratch->matchErrors() : 0);
  }
  // Enough of the run must take each road for the property to mean much.
  EXPECT_GT(widened, compiled / 3);
  // More than one compiled pattern in twenty must yield a literal, and more than one checked line
  // in twenty must match, or the literal and prefilter checks would run too rarely to mean much.
  EXPECT_GT(with_literal, compiled / 20);
  EXPECT_GT(matched, lines_checked / 20);
  // RecordProperty adds the compiled count to the test report.
  RecordProperty("patterns", static_cast<int>(compiled));
  // own_parsed and limit_errors appear only in this printed summary.
  std::printf("superset: %zu patterns compiled, %zu widened (%zu of them parsed by the own engine), "
              "%zu with a literal, %zu lines, %zu matched, %zu limit errors\n",
              compiled, widened, own_parsed, with_literal, lines_checked, matched, limit_errors);
}

}  // namespace
}  // namespace sorvik
