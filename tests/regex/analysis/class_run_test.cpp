/*
 * Tests classRunOf and classRepetitionOf on parsed patterns and hand-built node graphs. classRunOf
 * reports a run of run_length bytes from one class that every match contains, with open_start and
 * open_end when the run reaches the match's edges; classRepetitionOf reports a whole pattern that
 * is one class repeated min_count to max_count times. runText and repetitionText turn both into
 * short strings so a table of patterns reads at a glance; later tests check answers against
 * sampled matches, code-point classes, shared and very deep graphs and the parser's limits.
 */
#include "regex/analysis/class_run.h"

#include <gtest/gtest.h>

#include <chrono>

#include "regex/node_test_support.h"
#include "regex/pattern_sampling.h"

namespace sorvik {
namespace {

// A run or repetition as text: "invalid", "empty", "none" (valid without
// a class) or "<class> run N [start] [end]", "<class> N..M [lazy]".
std::string classText(const ByteSet& set, std::span<const CodePointRange> ranges, std::uint8_t byte_exact) {
  // byteSetText gives the byte part; a class that is not byte-exact also shows whether it carries
  // code-point ranges, and how many.
  std::string text = byteSetText(set);
  if (!byte_exact) text += ranges.empty() ? " noranges" : " ranges" + std::to_string(ranges.size());
  return text;
}

std::string runText(const ClassRun& run) {
  // A valid run without a class prints "empty" when empty_only is set, as for the empty pattern,
  // and "none" otherwise.
  if (!run.valid) return "invalid";
  if (!run.has_class) return run.empty_only ? "empty" : "none";
  std::string text = classText(run.class_set, run.code_point_ranges, run.byte_exact) + " run " + std::to_string(run.run_length);
  if (run.open_start) text += " start";
  if (run.open_end) text += " end";
  return text;
}

std::string repetitionText(const ClassRepetition& rep) {
  if (!rep.valid) return "invalid";
  std::string text = classText(rep.class_set, rep.code_point_ranges, rep.byte_exact) + " " + std::to_string(rep.min_count) +
                     ".." + (rep.max_count == kUnboundedCount ? std::string("inf") : std::to_string(rep.max_count));
  if (rep.lazy) text += " lazy";
  return text;
}

TEST(ClassRun, PatternTable) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* run;
    const char* repetition;
  };
  // A literal in front, as in a[0-9]+, another class in between, as in [0-9]x[0-9], anchors and \b
  // give invalid; x* or (?:ab)? in front keeps the run but only at the end, and alternatives of
  // one class keep the shorter run, 3 for {3}|{5}.
  const Case cases[] = {
      {"[0-9a-f]{8,}", "", "[0-9a-f] run 8 start", "[0-9a-f] 8..inf"},
      {"a[0-9]+", "", "invalid", "invalid"},
      {"x*[a-z]{3}", "", "[a-z] run 3 end", "invalid"},
      {"[a-z]+?[a-z]+", "", "[a-z] run 2 start end", "invalid"},
      {"[a-z]+?[a-z]*?", "", "[a-z] run 1 start", "[a-z] 1..inf lazy"},
      {"^[a-z]+", "", "invalid", "invalid"},
      {"\\b[a-z]+", "", "invalid", "invalid"},
      {"[a-z]+$", "", "invalid", "invalid"},
      {"", "", "empty", "invalid"},
      {"[a-z]{3}|[a-z]{5}", "", "[a-z] run 3 start end", "invalid"},
      {"[a-z]+|[a-z]{2}", "", "[a-z] run 1 start end", "invalid"},
      {"[a-z]|[0-9]", "", "invalid", "invalid"},
      {"(?:ab)?[0-9]{2}", "", "[0-9] run 2 end", "invalid"},
      {"([0-9]{2})([0-9]?)", "", "[0-9] run 2 start", "[0-9] 2..3"},
      {"[0-9]x[0-9]", "", "invalid", "invalid"},
      {"[0-9]{2,4}", "", "[0-9] run 2 start", "invalid"},  // the two optional copies nest
      {"a{1000}", "", "'a' run 1000 start end", "'a' 1000..1000"},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) {
    const RegexNode& root = patterns.parse(c.pattern, c.flags);
    EXPECT_EQ(runText(classRunOf(root)), c.run) << c.pattern;
    EXPECT_EQ(repetitionText(classRepetitionOf(root)), c.repetition) << c.pattern;
  }
}

// True when every byte is in the set, and so for an empty string.
bool allIn(const ByteSet& set, std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (!hasByte(set, c)) return false;
  }
  return true;
}

// Checks byte-exact answers against sampled members of the language: the
// run is there (at the edges it claims), the repetition has its length.
TEST(ClassRun, HoldsForSampledMatches) {
  int runs = 0;
  int repetitions = 0;
  for (const char* flags : {"", "i"}) {
    // Random patterns built from overlapping classes and literals give many valid runs and
    // repetitions to check.
    PatternMaker maker(77, {"[a-c]", "[a-c]", "a", "[ab]", "x", "\\d", "[a-c]{2}"});
    LanguageSampler sampler(5);
    for (int round = 0; round < 2000; ++round) {
      const std::string pattern = maker.make(2);
      RegexArena arena;
      Result<RegexNode*> root = parseRegex(arena, pattern, nodeTestFlags(flags));
      // Patterns that fail to parse are skipped.
      if (!root) continue;
      const ClassRun run = classRunOf(**root);
      const ClassRepetition rep = classRepetitionOf(**root);
      // Only byte-exact answers can be checked byte by byte against a sample.
      const bool run_checked = run.valid && run.has_class && run.byte_exact;
      const bool rep_checked = rep.valid && rep.byte_exact;
      runs += run_checked;
      repetitions += rep_checked;
      for (int n = 0; n < 20; ++n) {
        std::string s;
        if (!sampler.sample(**root, s)) continue;
        SCOPED_TRACE("pattern " + pattern + " flags " + flags + " sample " + s);
        if (run_checked) {
          const std::size_t length = run.run_length;
          bool found = false;
          std::size_t streak = 0;
          for (unsigned char c : s) {
            // streak counts class bytes ending at c; for run 2 over [a-c] in "xab", streak reaches
            // 2 at b and found turns true.
            streak = hasByte(run.class_set, c) ? streak + 1 : 0;
            found = found || streak >= length;
          }
          EXPECT_TRUE(found);
          // An open start means the first run_length bytes are all in the class; an open end, the
          // last ones.
          if (run.open_start) {
            EXPECT_TRUE(s.size() >= length && allIn(run.class_set, std::string_view(s).substr(0, length)));
          }
          if (run.open_end) {
            EXPECT_TRUE(s.size() >= length && allIn(run.class_set, std::string_view(s).substr(s.size() - length)));
          }
        }
        if (rep_checked) {
          EXPECT_TRUE(allIn(rep.class_set, s));
          EXPECT_GE(s.size(), rep.min_count);
          if (rep.max_count != kUnboundedCount) {
            EXPECT_LE(s.size(), rep.max_count);
          }
        }
        // The first failure ends the test, with the trace naming pattern, flags and sample.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // These floors keep the test from passing with too few answers actually checked.
  EXPECT_GT(runs, 100);
  EXPECT_GT(repetitions, 50);
}

TEST(ClassRun, UnicodeWordClassKeepsItsRanges) {
  ParsedPatterns patterns;
  // With the u flag \w is a code-point class whose byte part is the ASCII word characters, so it
  // is not byte-exact.
  const RegexNode& root = patterns.parse("\\w+", "u");
  ASSERT_EQ(root.kind(), RegexNodeKind::Plus);
  const std::span<const CodePointRange> word = root.repeat.child->classRanges();
  const ClassRun run = classRunOf(root);
  EXPECT_EQ(runText(run), "[0-9A-Z_a-z] ranges" + std::to_string(word.size()) + " run 1 start end");
  // The run points at the node's own range list, not a copy.
  EXPECT_EQ(run.code_point_ranges.data(), word.data());
  const ClassRepetition rep = classRepetitionOf(root);
  EXPECT_EQ(repetitionText(rep), "[0-9A-Z_a-z] ranges" + std::to_string(word.size()) + " 1..inf");
  EXPECT_EQ(rep.byte_exact, 0);
}

TEST(ClassRun, SameClassComparesAsciiHalvesOfCodePointClasses) {
  NodeGraph graph;
  // Two code-point classes share the ASCII part [a-z] but differ above it.
  RegexNode* latin = graph.codePoints({{'a', 'z'}, {0xE0, 0xFF}});
  RegexNode* greek = graph.codePoints({{'a', 'z'}, {0x3B1, 0x3C9}});
  RegexNode* latin_copy = graph.codePoints({{'a', 'z'}, {0xE0, 0xFF}});
  // Alternatives with different ranges keep only the shared byte set and drop the ranges; equal
  // lists keep both.
  EXPECT_EQ(runText(classRunOf(*graph.alt(latin, greek))), "[a-z] noranges run 1 start end");
  EXPECT_EQ(runText(classRunOf(*graph.alt(latin, latin_copy))), "[a-z] ranges2 run 1 start end");
  // Adjacent runs of the two join the same way; the repetition needs equal lists.
  EXPECT_EQ(runText(classRunOf(*graph.cat(latin, greek))), "[a-z] noranges run 2 start end");
  EXPECT_EQ(repetitionText(classRepetitionOf(*graph.cat(latin, latin_copy))), "[a-z] ranges2 2..2");
  EXPECT_EQ(repetitionText(classRepetitionOf(*graph.cat(latin, greek))), "invalid");
  // A byte set and a code-point class never make one repetition.
  EXPECT_EQ(repetitionText(classRepetitionOf(*graph.cat(graph.byteRange('a', 'z'), latin))), "invalid");

  // Two byte-exact descriptions are one class only when their sets are equal, and the result stays
  // byte-exact.
  ClassDescription bytes{graph.byteRange('a', 'z')->set, {}, 1};
  ClassDescription more = bytes;
  addByteRange(more.class_set, 0xFF, 0xFF);
  EXPECT_FALSE(sameClass(bytes, more).has_value());
  ASSERT_TRUE(sameClass(bytes, bytes).has_value());
  EXPECT_EQ(sameClass(bytes, bytes)->byte_exact, 1);
}

TEST(ClassRun, SharedGraphsAreAnalysedOnce) {
  for (const char* flags : {"", "i", "u", "iu"}) {
    ParsedPatterns patterns;
    // The nested counts multiply, 1000 × 1000 × 1000 = 1,000,000,000, and the answer is the same
    // for every flag set.
    const RegexNode& root = patterns.parse("((a{1000}){1000}){1000}", flags);
    const ClassRun run = classRunOf(root);
    ASSERT_TRUE(run.valid) << flags;
    EXPECT_EQ(run.run_length, 1000000000u) << flags;
    const ClassRepetition rep = classRepetitionOf(root);
    ASSERT_TRUE(rep.valid) << flags;
    EXPECT_EQ(rep.min_count, 1000000000u);
    EXPECT_EQ(rep.max_count, 1000000000u);
  }
}

TEST(ClassRun, DeepGraphsNeedNoDeepStack) {
  // 400,000 levels: any recursion per level would overflow the stack.
  NodeGraph graph;
  // One digit node serves as every operand.
  RegexNode* digit = graph.byteRange('0', '9');
  std::vector<RegexNode*> operands(400000, digit);
  for (bool left : {true, false}) {
    // Both orientations of a 400,000-deep concatenation give one run over all the digits.
    RegexNode* chain = graph.chain(RegexNodeKind::Concatenation, operands, left);
    EXPECT_EQ(runText(classRunOf(*chain)), "[0-9] run 400000 start end");
    EXPECT_EQ(repetitionText(classRepetitionOf(*chain)), "[0-9] 400000..400000");
  }
  RegexNode* nested = digit;
  // 400,000 nested captures around one digit still give a single-digit run at both edges.
  for (std::uint32_t i = 0; i < 400000; ++i) nested = graph.capture(nested, i + 1);
  EXPECT_EQ(runText(classRunOf(*nested)), "[0-9] run 1 start end");
}

TEST(ClassRun, ParserLimitsGiveAnAnswer) {
  ParsedPatterns patterns;
  std::string atoms(100000, 'x');
  // 100,000 literal x's make one run of that length.
  EXPECT_EQ(runText(classRunOf(patterns.parse(atoms))), "'x' run 100000 start end");
  std::string mixed;
  for (int i = 0; i < 50000; ++i) mixed += "ab";
  // Alternating a and b never repeats one class, so there is no run.
  EXPECT_EQ(runText(classRunOf(patterns.parse(mixed))), "invalid");
  // 999 nested groups around [a-z]+ still reduce to that one repetition.
  const std::string groups = std::string(999, '(') + "[a-z]+" + std::string(999, ')');
  EXPECT_EQ(repetitionText(classRepetitionOf(patterns.parse(groups))), "[a-z] 1..inf");
}

}  // namespace
}  // namespace sorvik
