// The parser's fuzz seeds and patterns at its limits, through every node
// analysis: each must give facts or an invalid answer, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "regex/analysis/class_run.h"
#include "regex/analysis/lower_node_tree.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {
namespace {

// Bit k of the seed's first byte sets flag byte k, as the fuzz target reads it.
RegexFlags seedFlags(std::uint8_t bits) {
  RegexFlags flags;
  // The array's order fixes which bit drives which flag: bit 0 sets ignore_case, through bit 7 for
  // extended.
  std::uint8_t* bytes[] = {&flags.ignore_case, &flags.multi_line, &flags.line_window, &flags.dot_all,
                           &flags.unicode,     &flags.word,       &flags.strip_cr,    &flags.extended};
  for (int k = 0; k < 8; ++k) *bytes[k] = (bits >> k) & 1;
  return flags;
}

// Lowering must succeed, an exact literal must equal both prefix and inner, the bounds must be
// ordered, and a valid run that has a class must have length 1 or more. classRepetitionOf's result
// is discarded, so only its returning is checked.
void analyseAll(const RegexNode& root) {
  Result<LoweredTree> tree = lowerNodeTree(root);
  ASSERT_TRUE(tree.ok());
  const NodeFacts& f = tree->rootFacts();
  if (f.exact) {
    EXPECT_EQ(f.prefix, *f.exact);
    EXPECT_EQ(f.inner, *f.exact);
  }
  EXPECT_LE(f.min_length, f.max_length);
  const ClassRun run = classRunOf(root);
  if (run.valid && run.has_class) {
    EXPECT_GE(run.run_length, 1u);
  }
  (void)classRepetitionOf(root);
}

TEST(NodeAnalysesCorpus, ParserSeedsGiveAnswers) {
  // Seeds are read from the source tree through the SORVIK_SOURCE_DIR macro.
  const std::filesystem::path dir = std::filesystem::path(SORVIK_SOURCE_DIR) / "tests/fuzz/parse_regex_corpus";
  int parsed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first byte holds the flags and the rest is the pattern, so an empty file has nothing to
    // parse.
    if (seed.empty()) continue;
    RegexArena arena;
    Result<RegexNode*> root =
        parseRegex(arena, std::string_view(seed).substr(1), seedFlags(static_cast<std::uint8_t>(seed[0])));
    // Seeds that fail to parse are skipped; only parsed ones count toward the more than 10
    // required below.
    if (!root) continue;
    SCOPED_TRACE(entry.path().filename().string());
    analyseAll(**root);
    ++parsed;
  }
  EXPECT_GT(parsed, 10);
}

TEST(NodeAnalysesCorpus, ParserLimitsGiveAnswers) {
  std::string alternatives;
  // 25,000 "ab|" and 25,000 "b|" then c make 50,001 alternatives.
  for (int i = 0; i < 50000; ++i) alternatives += i % 2 ? "b|" : "ab|";
  alternatives += "c";
  const std::string patterns[] = {
      "((a{1000}){1000}){1000}",
      "(?:(?:[a-z]{1000}){1000}){1000}",
      "(?:(?:a{1000}|b){1000}){1000}",
      std::string(100000, 'q'),
      alternatives,
      std::string(999, '(') + "x" + std::string(999, ')'),
      std::string(999, '(') + "x" + std::string(999, ')') + "+",
  };
  for (const char* flags : {"", "i", "u", "iu"}) {
    RegexFlags f;
    // ignore_case is set only when the flag string starts with i, which holds for "i" and "iu".
    f.ignore_case = flags[0] == 'i';
    f.unicode = std::string_view(flags).find('u') != std::string_view::npos;
    for (const std::string& pattern : patterns) {
      RegexArena arena;
      Result<RegexNode*> root = parseRegex(arena, pattern, f);
      if (!root) continue;
      SCOPED_TRACE(pattern.substr(0, 40) + " flags " + flags);
      analyseAll(**root);
    }
  }
}

}  // namespace
}  // namespace sorvik
