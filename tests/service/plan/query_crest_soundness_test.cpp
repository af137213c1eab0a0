// The property the crest sieve stands on: whenever a pattern matches a
// text, the crest of the text, and even of the match alone, reaches every
// lane of some alternative of the pattern's query crest. Random patterns
// over literals, byte and Unicode classes, alternation, repetition,
// anchors, word looks and groups meet random texts of ASCII, UTF-8 and
// broken bytes, matched by the real engine.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "match/driver_test_support.h"
#include "regex/pattern_sampling.h"
#include "regex/syntax/parse_regex.h"
#include "service/kiln/file_crest.h"
#include "service/plan/query_crest.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Atoms aimed at the crest's classes: every ASCII class, non-ASCII
// letters and digits, Unicode properties, high bytes and the empty-width
// assertions.
const std::vector<std::string> kAtoms = {
    "a", "Z", "q", "0", "7", "_", " ", "\\t", "\\.", "-", "\"", "'", "\\(", "/", "\\\\", ":", "=",
    "é", "ω", "\xD9\xA3", "\\x{1F600}", "\xC2\xA0", "[a-f]", "[A-Z]", "[0-9]", "[^a]", "\\w", "\\d", "\\s",
    "\\W", "[[:punct:]]", "\\p{L}", "\\p{Nd}", "\\p{White_Space}", "[é-ê]", "[aé]", "[^\\x00-\\x7F]",
    "[\\x{0}-\\x{10FFFF}]", ".", "[ab0-9_]", "[\\t ]", "\\p{Lu}", "[\\x{5D0}-\\x{5FF}]", "[\\x{660}-\\x{670}]",
    "[\\x{2000}-\\x{200B}]", "[\\x{A0}\\x{2028}]", "^", "$", "\\b", "\\B", "\\A", "\\z",
};

// Pieces of text: ASCII of every class, UTF-8 letters, digits and spaces,
// and bytes that are not UTF-8 (lone continuation and lead bytes, an
// encoded surrogate, an overlong form).
const std::vector<std::string> kPieces = {
    "a", "Z", "q", "f", "0", "7", "_", " ", "\t", ".", "-", "\"", "(", "/", "\\", ":", "=", "\n",
    "é", "ω", "\xD9\xA3", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xE2\x80\xA8", "\x80", "\xBF", "\xC3", "\xFF",
    "\xED\xA0\x80", "\xC0\xAF", "abc", "123", "  ", "a_b", "\xD7\x90", "\xD7\xBE", "\xD9\xA0", "\xD9\xAA",
    "\xE2\x80\x80", "\xE2\x80\x8B",
};

std::string hex(std::string_view bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') out << c;
    else out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
  }
  return out.str();
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool reachesSome(const QueryCrest& crest, std::string_view text) {
  if (crest.count == 0) return true;
  const FileCrest file = computeFileCrest(bytesOf(text));
  for (std::size_t i = 0; i < crest.count; ++i) {
    if (crestReachesAlternative(crest.alternatives[i], file)) return true;
  }
  return false;
}

// The matches come from the NFA with start offsets, which always answers;
// the automata are left out since compiling them is most of the cost.
const EngineOmissions kNfaOnly = {true, true, true, true, true, true, true, true, true};

class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : rng_(seed), sampler_(seed ^ 0x5EED) {}

  std::string noise(unsigned most_pieces) {
    std::string text;
    for (unsigned n = pick(most_pieces + 1); n > 0; --n) text += kPieces[pick(static_cast<unsigned>(kPieces.size()))];
    return text;
  }

  // Noise, or a string of the tree's language inside noise.
  std::string make(const RegexNode& root) {
    std::string member;
    if (pick(3) != 0 && sampler_.sample(root, member)) return noise(3) + member + noise(3);
    return noise(12);
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::mt19937 rng_;
  LanguageSampler sampler_;
};

TEST(QueryCrestSoundness, EveryMatchReachesAnAlternative) {
  const std::size_t patterns = testing::caseCount(400, 30000);
  std::size_t matched = 0;
  std::size_t active = 0;
  for (std::uint32_t seed = 0; seed < patterns; ++seed) {
    PatternMaker maker(seed, kAtoms);
    const std::string text = maker.make(static_cast<int>(seed % 4) + 1);
    RegexFlags flags;
    flags.ignore_case = (seed / 4) % 3 == 0;
    flags.unicode = (seed / 4) % 2 == 0;
    RegexArena regex_arena;
    Result<RegexNode*> root = parseRegex(regex_arena, text, flags);
    if (!root) continue;
    std::string options;
    if (flags.ignore_case) options += 'i';
    if (flags.unicode) options += 'u';
    auto pattern = driverPattern(text, options, kNfaOnly, /*may_fail=*/true);
    if (!pattern) continue;

    PlanArena arena;
    const QueryCrest crest = buildQueryCrest(**root, arena);
    active += queryCrestActive(crest);
    TextMaker texts(seed);
    for (int t = 0; t < 40; ++t) {
      const std::string haystack = texts.make(**root);
      std::uint64_t from = 0;
      for (int m = 0; m < 8 && from <= haystack.size(); ++m) {
        const MatchRange found = pattern->next(haystack, from);
        if (!found.found) break;
        ++matched;
        const std::string_view match = std::string_view(haystack).substr(found.start, found.end - found.start);
        ASSERT_TRUE(reachesSome(crest, haystack) && reachesSome(crest, match))
            << "/" << text << "/" << options << " matches [" << hex(match) << "] in [" << hex(haystack) << "]";
        from = found.end > found.start ? found.end : found.start + 1;
      }
    }
  }
  // The run means something only when many patterns had a say and matched.
  EXPECT_GT(matched, patterns);
  EXPECT_GT(active, patterns / 4);
}

}  // namespace
}  // namespace sorvik
