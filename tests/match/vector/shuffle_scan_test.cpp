/*
 * Checks the shuffle-table DFA scan and shuffle filters on every vector path this machine runs.
 * Random DFAs are scanned and compared with `fullDfaScan`, and hand-built DFAs cover 32-byte block
 * edges and line-end acceptance. Filters come from `searchMergedPartitions` on sampled patterns;
 * every path must agree with the scalar path and never reject a text the NFA matches. The last
 * tests pin where `filterSegments` cuts a document and check that a match placed in each segment
 * passes. `expectScan` combines the kernel's answer with the empty-line rule callers apply, so
 * each check compares what a caller would see.
 */
#include "match/vector/shuffle_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regex/pattern_sampling.h"
#include "regex/shuffle_test_dfas.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/dfa_test_support.h"
#include "match/vector/shuffle_kernels.h"

namespace sorvik {
namespace {

// Scalar, SSE2 and AVX2 in that order, each kept only if `vectorPathRuns` reports it runnable
// here.
std::vector<VectorPath> runnablePaths() {
  std::vector<VectorPath> paths;
  for (VectorPath path : {VectorPath::Scalar, VectorPath::Sse2, VectorPath::Avx2})
    if (vectorPathRuns(path)) paths.push_back(path);
  return paths;
}

bool hasEmptyLine(std::string_view text) {
  // Empty text has no empty line; otherwise a leading newline or a doubled newline counts.
  return !text.empty() && (text[0] == '\n' || text.find("\n\n") != std::string_view::npos);
}

// Every path's answer, with the empty lines answered as the callers do.
void expectScan(const ShuffleDfa& shuffle, std::string_view text, bool expected, const std::string& what) {
  for (VectorPath path : runnablePaths()) {
    // Empty text never reaches the kernel, so its answer rests on the empty-line rule alone, which
    // is false for it.
    const bool table = !text.empty() && shuffleKernels(path).dfa_scan(shuffle, dfaBytes(text));
    EXPECT_EQ(table || (shuffle.empty_line_matches && hasEmptyLine(text)), expected)
        << what << " path " << static_cast<int>(path) << " text '" << text << "'";
  }
}

// Random DFAs over the test classes: up to 15 live states, a few
// accepting ones; a line end may accept where the plain step does not,
// never the other way round.
FullDfa randomDfa(std::mt19937& rng) {
  std::uniform_int_distribution<std::uint32_t> count(2, 16);
  // From 2 to 16 states.
  const std::uint32_t states = count(rng);
  std::uniform_int_distribution<std::uint32_t> any(0, states - 1);
  std::vector<std::uint8_t> accepting(states, 0);
  // The accepting count is at most states minus one, so state 0 is never accepting; accepting
  // states are the highest-numbered ones.
  const std::uint32_t accepting_count = std::uniform_int_distribution<std::uint32_t>(1, std::min(3u, states - 1))(rng);
  for (std::uint32_t k = 0; k < accepting_count; ++k) accepting[states - 1 - k] = 1;
  std::vector<std::uint32_t> next, at_end;
  for (std::uint32_t s = 0; s < states * kTestClasses; ++s) {
    next.push_back(any(rng));
    // An end step keeps the plain target when that target accepts, or two times in three (a
    // nonzero `rng() % 3`); otherwise it picks any state. So an accepting plain step also accepts
    // at a line end.
    at_end.push_back(accepting[next.back()] || rng() % 3 ? next.back() : any(rng));
  }
  return testDfa(next, at_end, accepting, 0, rng() % 4 == 0);
}

std::string randomText(std::mt19937& rng, std::size_t length, std::string_view alphabet) {
  std::string text(length, ' ');
  for (char& c : text)
    c = alphabet.empty() ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
  return text;
}

TEST(ShuffleDfaScan, AgreesWithTheFullDfaOnRandomDfas) {
  std::mt19937 rng(31);
  // Lengths sit on both sides of 32 and 64 bytes, so texts end in partial blocks and cross block
  // edges.
  const std::size_t kLengths[] = {1, 2, 5, 31, 32, 33, 34, 63, 64, 65, 97, 200};
  int built = 0, line_aware = 0;
  for (int round = 0; round < 400; ++round) {
    const FullDfa dfa = randomDfa(rng);
    const std::optional<ShuffleDfa> shuffle = buildShuffleDfaFromFull(dfa);
    // Some DFAs cannot be built as shuffle DFAs and are skipped; the counts at the end require
    // over 200 of 400 built and over 20 of those line-aware.
    if (!shuffle) continue;
    ++built;
    line_aware += shuffle->line_aware;
    for (std::size_t length : kLengths) {
      // Mostly bytes that keep the DFA from its sink, so long texts still
      // reach the blocks undecided.
      const std::string text = randomText(rng, length, round % 5 == 0 ? "" : "bbbbzzzza\n");
      // The full DFA run on the same bytes is the reference answer.
      expectScan(*shuffle, text, fullDfaScan(dfa, dfaBytes(text)), "round " + std::to_string(round));
    }
  }
  EXPECT_GT(built, 200);
  EXPECT_GT(line_aware, 20);
}

struct BlockCase {
  const char* what;
  std::string text;
  bool expected;
};

TEST(ShuffleDfaScan, BlockCases) {
  // Five 'a' in a row.
  const std::optional<ShuffleDfa> five = buildShuffleDfaFromFull(chainDfa(6));
  ASSERT_TRUE(five);
  // The runs sit at a block's start, in the second block, and across the 32-byte edge (bytes 30 to
  // 34). A newline splits one run 2 and 3, and in the 32-byte case a 'z' every fifth byte leaves
  // runs of at most four.
  const BlockCase kFive[] = {
      {"completed by the block's 5th byte", "aaaaa" + std::string(27, 'z'), true},
      {"the same cut to 5 bytes", "aaaaa", true},
      {"completed by the second block's 5th byte", std::string(32, 'z') + "aaaaa" + std::string(27, 'z'), true},
      {"across two blocks", std::string(30, 'z') + "aaaaa" + std::string(29, 'z'), true},
      {"cut by a newline", std::string(30, 'z') + "aa\naaa" + std::string(28, 'z'), false},
      {"32 bytes, none", std::string(32, 'a').replace(4, 1, "z").replace(9, 1, "z").replace(14, 1, "z")
                             .replace(19, 1, "z").replace(24, 1, "z").replace(29, 1, "z"), false},
  };
  for (const BlockCase& c : kFive) expectScan(*five, c.text, c.expected, c.what);

  // 'a' at a line's end: a line-aware table.
  const FullDfa a_at_end = testDfa({0, 1, 0, 0, 0, 1, 0, 0, 2, 2, 2, 2}, {0, 2, 0, 0, 0, 2, 0, 0, 2, 2, 2, 2}, {0, 0, 1});
  const std::optional<ShuffleDfa> at_end = buildShuffleDfaFromFull(a_at_end);
  ASSERT_TRUE(at_end);
  ASSERT_TRUE(at_end->line_aware);
  // The final 'a' is tested as the last byte of one, two and three blocks, before a newline inside
  // a block, before a newline that is a block's last byte, and before the text's final newline.
  const BlockCase kAtEnd[] = {
      {"32 bytes, the last one", std::string(31, 'z') + "a", true},
      {"33 bytes, the last one", std::string(32, 'z') + "a", true},
      {"64 bytes, the last one", std::string(63, 'z') + "a", true},
      {"before a newline in a block", std::string(10, 'z') + "a\n" + std::string(40, 'z'), true},
      {"before a newline as the block's last byte", std::string(31, 'z') + "a\n" + std::string(40, 'z'), true},
      {"before the final newline", std::string(40, 'z') + "a\n", true},
      {"not at an end", std::string(20, 'a') + std::string(45, 'z'), false},
      {"32 bytes, the first one", "a" + std::string(31, 'z'), false},
  };
  for (const BlockCase& c : kAtEnd) expectScan(*at_end, c.text, c.expected, c.what);
}

// With `absorbing` a one-table filter also gets its block-composing form.
ShuffleFilter filterOf(const std::vector<ShuffleTable>& tables, std::size_t first, std::size_t count,
                       bool absorbing = true) {
  ShuffleFilter filter;
  // The count is narrowed to 8 bits; `tables` from `first` onward must hold `count` entries.
  filter.table_count = static_cast<std::uint8_t>(count);
  for (std::size_t k = 0; k < count; ++k) filter.tables[k] = tables[first + k];
  // Only one-table filters get an absorbing table.
  if (count == 1 && absorbing) filter.absorbing = absorbingTable(filter.tables[0]);
  filter.enabled = 1;
  return filter;
}

TEST(ShuffleFilterScan, NeverRejectsAMatch) {
  PatternMaker maker(131, std::vector<std::string>{"a", "b", "c", "ab", "[a-c]", ".", "[^a]", "x", "\\d", "$", "ba"});
  std::mt19937 rng(7);
  const std::size_t kLengths[] = {0, 1, 2, 9, 40, 127, 128, 129, 255, 256, 257, 600};
  int filtered = 0, rejected = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string pattern = maker.make(3);
    std::unique_ptr<DfaPattern> p = dfaPattern(pattern, false, {}, true);
    if (!p || !p->regex->full_dfa) continue;
    const std::optional<CompactDfa> compact = compactDfaOf(*p->regex->full_dfa);
    if (!compact) continue;
    const MergeSearchResult search = searchMergedPartitions(*compact);
    // Patterns whose search yields no table have nothing to filter and are skipped; `filtered`
    // counts the rest.
    if (search.tables.empty()) continue;
    ++filtered;
    // One-table filters are tried with and without the absorbing form; a two-table search also
    // adds its second table alone and both together.
    std::vector<ShuffleFilter> filters{filterOf(search.tables, 0, 1), filterOf(search.tables, 0, 1, false)};
    if (search.tables.size() == 2) {
      filters.push_back(filterOf(search.tables, 1, 1));
      filters.push_back(filterOf(search.tables, 0, 2));
    }
    for (std::size_t length : kLengths) {
      const std::string text = randomText(rng, length, round % 4 == 0 ? "" : "zzzzzzzzyyyyb1\n\n");
      const bool window_match = p->nfaWindow(text);
      const bool lines_match = p->nfaLines(text);
      for (const ShuffleFilter& filter : filters) {
        // The scalar path's answer is the reference every runnable path must equal.
        const bool walked = shuffleKernels(VectorPath::Scalar).filter_pass(filter, dfaBytes(text));
        for (VectorPath path : runnablePaths()) {
          const bool passes = shuffleKernels(path).filter_pass(filter, dfaBytes(text));
          EXPECT_EQ(passes, walked) << pattern << " '" << text << "' path " << static_cast<int>(path);
          // A match inside the window must pass; a filter may also pass texts that don't match.
          if (window_match) {
            EXPECT_TRUE(passes) << pattern << " '" << text << "' path " << static_cast<int>(path);
          }
          // Summed over paths, filters and lengths; the final check of over 100 requires filters
          // that do reject.
          rejected += !passes;
        }
        // The whole-document check runs only for compact DFAs whose newline resets them, and only
        // when some line matches.
        if (compact->newline_resets && lines_match) {
          EXPECT_FALSE(shuffleFilterRejectsDocument(filter, dfaBytes(text))) << pattern << " '" << text << "'";
        }
      }
    }
  }
  EXPECT_GT(filtered, 40);
  EXPECT_GT(rejected, 100);
}

// A match that only the line's end completes is never filtered out,
// though the DFA's plain steps never accept it: either the DFA gets no
// filter (the end accepts from the start) or the tables pass the match.
TEST(ShuffleFilterScan, PassesMatchesAtTheEnd) {
  int filtered = 0;
  for (const char* pattern : {"[a-z][0-9]$", "[a-z]_[0-9]+$", "[a-z]+_[0-9]{2}$", "[a-z]{2}[0-9]+[a-z]$", "[0-9]_([a-z]|[0-9]{2})$", "[a-z]_[a-z]|[0-9]{2}$"}) {
    std::unique_ptr<DfaPattern> p = dfaPattern(pattern, false, {});
    ASSERT_TRUE(p && p->regex->full_dfa) << pattern;
    const std::optional<CompactDfa> compact = compactDfaOf(*p->regex->full_dfa);
    if (!compact) continue;
    const MergeSearchResult search = searchMergedPartitions(*compact);
    for (std::size_t k = 0; k < search.tables.size(); ++k) {
      ++filtered;
      const ShuffleFilter filter = filterOf(search.tables, k, 1);
      for (const char* text : {"zzb_1", "x_123", "4_zz 1_ab", "ab12c", "b_12 ", "  q_77", "1_a", "1_22", "zz 12"}) {
        if (p->nfaWindow(text)) {
          EXPECT_FALSE(shuffleFilterRejectsWindow(filter, dfaBytes(text))) << pattern << " " << text;
        }
      }
    }
  }
  // At least one of these patterns must yield a filter table, or the loop checks nothing.
  EXPECT_GT(filtered, 0);
}

struct SegmentCase {
  const char* what;
  unsigned tables;
  std::string document;
  std::vector<std::uint64_t> bounds;
};

std::string lines(std::size_t length) {
  std::string text(length, 'z');
  for (std::size_t k = 15; k < length; k += 16) text[k] = '\n';
  return text;
}

TEST(ShuffleFilterScan, Segments) {
  // Inner bounds fall just after a newline: with one table, 256 bytes split at 80, 144 and 208,
  // each one past a newline at 79, 143 and 207. The 255-byte text, text without a newline, and a
  // text whose only newline is its last byte all stay one segment.
  const SegmentCase kCases[] = {
      {"one table, 255 bytes", 1, lines(255), {0, 255}},
      {"one table, 256 bytes", 1, lines(256), {0, 80, 144, 208, 256}},
      {"one table, 256 bytes without newline", 1, std::string(256, 'z'), {0, 256}},
      {"one table, the last newline ends the text", 1, std::string(255, 'z') + "\n", {0, 256}},
      {"two tables, 127 bytes", 2, lines(127), {0, 127}},
      {"two tables, 128 bytes", 2, lines(128), {0, 80, 128}},
      {"two tables, 256 bytes", 2, lines(256), {0, 144, 256}},
      {"empty", 1, "", {0, 0}},
  };
  for (const SegmentCase& c : kCases) {
    const FilterSegments segments = filterSegments(c.tables, dfaBytes(c.document));
    // `count` segments have `count + 1` bounds.
    const std::vector<std::uint64_t> bounds(segments.bounds.begin(), segments.bounds.begin() + segments.count + 1);
    EXPECT_EQ(bounds, c.bounds) << c.what;
  }
}

TEST(ShuffleFilterScan, StreamsRestartAtTheirSegments) {
  // The filter of "aa": a match in any stream passes, and a pair split
  // across two streams' boundary does not.
  const std::optional<CompactDfa> compact = compactDfaOf(chainDfa(3));
  ASSERT_TRUE(compact);
  const ShuffleTable table = buildShuffleDfa(*compact, std::vector<std::uint8_t>{0, 1, 2}, 3);
  ASSERT_TRUE(table.present);
  const ShuffleFilter filter = filterOf({table}, 0, 1);
  // The 256-byte document has no 'a', so the filter rejects it, and it rejects empty text both as
  // a document and as a window.
  std::string document = lines(256);
  EXPECT_TRUE(shuffleFilterRejectsDocument(filter, dfaBytes(document)));
  EXPECT_TRUE(shuffleFilterRejectsDocument(filter, dfaBytes("")));
  EXPECT_TRUE(shuffleFilterRejectsWindow(filter, dfaBytes("")));
  // Placements 0, 100, 150 and 254 land one in each of the four segments (bounds 0, 80, 144, 208,
  // 256), the last one ending on the final byte.
  for (std::size_t at : {0, 100, 150, 254}) {
    std::string with = document;
    with.replace(at, 2, "aa");
    EXPECT_FALSE(shuffleFilterRejectsDocument(filter, dfaBytes(with))) << at;
    EXPECT_FALSE(shuffleFilterRejectsWindow(filter, dfaBytes(with))) << at;
  }
}

}  // namespace
}  // namespace sorvik
