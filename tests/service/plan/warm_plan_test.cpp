// The warm plan over warm corpora loaded from small trees: the tier it
// takes and the trace lines it writes, the crest sieve, the path filter,
// failed lookups and exhausted memory, and, for random patterns over
// random corpora, that no file holding a match is ever left out.
#include "service/plan/warm_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/diagnostics.h"
#include "match/driver_test_support.h"
#include "regex/pattern_sampling.h"
#include "support/allocation_counter.h"
#include "support/process_caches.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/system_headers.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Runs the warm search planner over small trees on disk, loaded by loadKiln, and checks which
// candidate files planWarmSearch keeps and the tier and sieve lines it writes to the diagnostic
// stream. The fixture makes a temporary directory the working directory, clears the VOKA_
// switches, turns on the index lens and routes diagnostic output into the static string that
// traced returns; plan clears that string before each call. Other tests damage the postings, drop
// a crest, fail large allocations, check crestSieveRejects against a lane-by-lane comparison, and
// compare plans for random and real-header patterns with a direct match against every file.
std::string& traced() {
  static std::string text;
  return text;
}

// A tree made the current directory, loaded into a warm corpus on demand,
// with the `index` lens on and the diagnostic stream captured.
class WarmPlanTest : public ::testing::Test {
 protected:
  // cwd_ is built from dir_.path(), which relies on dir_ being declared before cwd_, because
  // members are initialised in declaration order.
  WarmPlanTest() : cwd_(dir_.path()) {
    // Clears switches that may be set in the outer environment, so each test's expected tiers and
    // traces depend only on what it sets itself.
    for (const char* name : {"VOKA_DIR", "VOKA_NO_KILN", "VOKA_NO_COVER", "VOKA_NO_CREST", "VOKA_TRACE"})
      env_.unset(name);
    env_.set("VOKA_NO_CONFIG", "1");
    DiagnosticPreset preset;
    preset.use_preset_lenses = true;
    preset.preset_lenses = lens::kIndex;
    configureDiagnostics(preset);
    traced().clear();
    // Every diagnostic write is appended to traced(), which the tests then compare byte for byte.
    setDiagnosticTargetForTest([](std::string_view bytes) { traced() += bytes; });
  }
  ~WarmPlanTest() override {
    // Detaches the capture and reconfigures with a preset that leaves preset_lenses at its
    // default, so later tests do not write into traced().
    setDiagnosticTargetForTest(nullptr);
    DiagnosticPreset preset;
    preset.use_preset_lenses = true;
    configureDiagnostics(preset);
  }

  void write(std::string_view path, std::string_view content) { dir_.write(path, content); }

  const WarmCorpus& load() {
    // Each call replaces the corpus. The environment switches in force at this moment are the ones
    // the corpus keeps (see SwitchesAreReadWhenTheCorpusLoads).
    corpus_ = std::make_unique<WarmCorpus>();
    EXPECT_EQ(loadKiln({}, *corpus_), Error::None);
    return *corpus_;
  }

  // The plan's candidates as paths in name order (ids follow the walk),
  // with the trace it wrote.
  std::vector<std::string> plan(std::string_view pattern, std::string_view options = "", const ScopeFilter& filter = {}) {
    // Cleared first so that the trace returned holds only this plan's lines.
    traced().clear();
    std::unique_ptr<DriverPattern> compiled = driverPattern(pattern, options);
    // A pattern that does not compile yields no paths rather than a failed expectation.
    if (compiled == nullptr) return {};
    Result<WarmPlan> planned = planWarmSearch(*corpus_, compiled->pattern, filter);
    EXPECT_TRUE(planned.ok());
    std::vector<std::string> paths;
    if (planned) {
      for (std::uint32_t id : planned->candidates) paths.emplace_back(corpus_->kiln.paths[id]);
    }
    // Sorted by path, so the expectations do not depend on the order of file ids.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Declared first, so it is constructed before the tree, the working directory and the
  // environment, and destroyed after them.
  testing::FreshProcessCaches fresh_;
  testing::TempDir dir_;
  testing::ScopedCwd cwd_;
  testing::ScopedEnv env_;
  std::unique_ptr<WarmCorpus> corpus_;
};

using Paths = std::vector<std::string>;

TEST_F(WarmPlanTest, TiersAndTraceLines) {
  write("a.txt", "the abc of it\n");
  write("b.txt", "xyz and more\n");
  write("c.txt", "abc then xyz\n");
  write("d.txt", "12345 nothing else\n");
  write("e.txt", "ab\n");
  load();
  struct Case {
    const char* pattern;
    const char* options;
    Paths candidates;
    const char* trace;
  };
  const Case cases[] = {
      {"abc", "", {"a.txt", "c.txt"},
       "sorvik: warm tier=cover candidates=2/5\nsorvik: warm sieve candidates=2/2\n"},
      {"the abc", "", {"a.txt"},
       "sorvik: warm tier=cover candidates=1/5\nsorvik: warm sieve candidates=1/1\n"},
      // The union of an alternation's literals, the intersection across .*.
      {"the|xyz", "", {"a.txt", "b.txt", "c.txt"},
       "sorvik: warm tier=cover candidates=3/5\nsorvik: warm sieve candidates=3/3\n"},
      {"abc.*xyz", "", {"c.txt"},
       "sorvik: warm tier=cover candidates=1/5\nsorvik: warm sieve candidates=1/1\n"},
      // A trigram no file holds: final, no filters tier after it.
      {"qqq", "", {}, "sorvik: warm tier=cover candidates=0/5\nsorvik: warm sieve candidates=0/0\n"},
      // Case-insensitive patterns use their case variants, never cover.
      {"ABC", "i", {"a.txt", "c.txt"},
       "sorvik: warm tier=filters candidates=2/5\nsorvik: warm sieve candidates=2/2\n"},
      {"ab", "F", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, "sorvik: warm tier=none candidates=5/5\n"},
      {"xyz", "F", {"b.txt", "c.txt"}, "sorvik: warm tier=filters candidates=2/5\n"},
      // No literal at all: every file, then the sieve keeps five digits in a row.
      {"[0-9]{5}", "", {"d.txt"}, "sorvik: warm tier=none candidates=5/5\nsorvik: warm sieve candidates=1/5\n"},
      // An alternative that asks for nothing keeps the sieve out.
      {"[0-9]{5}|x*", "", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, "sorvik: warm tier=none candidates=5/5\n"},
  };
  // plan() clears the trace first, so each case's lines are compared on their own.
  for (const Case& c : cases) {
    EXPECT_EQ(plan(c.pattern, c.options), c.candidates) << c.pattern;
    EXPECT_EQ(traced(), c.trace) << c.pattern;
  }
}

// The switches are the environment's when the corpus loads; what it says
// later is for the next corpus.
TEST_F(WarmPlanTest, SwitchesAreReadWhenTheCorpusLoads) {
  write("a.txt", "abc\n");
  write("b.txt", "abd\n");
  env_.set("VOKA_NO_COVER", "1");
  load();
  env_.set("VOKA_NO_COVER", "0");
  // The cover tier stays off, because VOKA_NO_COVER was 1 when the corpus loaded, even though it
  // is 0 now.
  EXPECT_EQ(plan("abc"), Paths{"a.txt"});
  EXPECT_EQ(traced(), "sorvik: warm tier=filters candidates=1/2\nsorvik: warm sieve candidates=1/1\n");
  env_.set("VOKA_NO_COVER", "1").set("VOKA_NO_CREST", "yes");
  load();
  env_.unset("VOKA_NO_COVER").unset("VOKA_NO_CREST");
  // Both switches were on at load, so there is no sieve line even though both are now unset.
  EXPECT_EQ(plan("\\w{3}"), (Paths{"a.txt", "b.txt"}));
  EXPECT_EQ(traced(), "sorvik: warm tier=none candidates=2/2\n");
  env_.set("VOKA_NO_COVER", "1").set("VOKA_NO_CREST", "yes");
  // Switches set after loading leave this corpus as it was loaded.
  EXPECT_EQ(plan("abc"), Paths{"a.txt"});
  EXPECT_EQ(traced(), "sorvik: warm tier=filters candidates=1/2\n");
  env_.set("VOKA_NO_COVER", "0").set("VOKA_NO_CREST", "false");
  load();
  // After reloading with "0" and "false", both cover and the sieve are back, so those values count
  // as off.
  EXPECT_EQ(plan("abc"), Paths{"a.txt"});
  EXPECT_EQ(traced(), "sorvik: warm tier=cover candidates=1/2\nsorvik: warm sieve candidates=1/1\n");
}

TEST_F(WarmPlanTest, EmptyCorpus) {
  load();
  EXPECT_EQ(plan("abc"), Paths{});
  // With no files, abc still reports tier none and an empty sieve line; with F there is no sieve
  // line, as in the F cases above.
  EXPECT_EQ(traced(), "sorvik: warm tier=none candidates=0/0\nsorvik: warm sieve candidates=0/0\n");
  EXPECT_EQ(plan("abc", "F"), Paths{});
  EXPECT_EQ(traced(), "sorvik: warm tier=none candidates=0/0\n");
}

TEST_F(WarmPlanTest, PathFilterNarrowsLast) {
  write("src/a.c", "abc\n");
  write("doc/a.md", "abc\n");
  write("src/b.c", "xyz\n");
  load();
  ScopeFilter filter;
  filter.exclude_globs.emplace_back("doc/");
  // Both abc files pass the content tiers; the glob then drops doc/a.md.
  EXPECT_EQ(plan("abc", "", filter), Paths{"src/a.c"});
  ScopeFilter classes_only;
  classes_only.include_classes = 0x8;  // no low bit: no filter
  // With no filter in effect, both files holding abc are kept.
  EXPECT_EQ(plan("abc", "", classes_only), (Paths{"doc/a.md", "src/a.c"}));
}

TEST_F(WarmPlanTest, PostingsThatCannotAnswerFallToEveryFile) {
  write("a.txt", "abc\n");
  write("b.txt", "12\n");
  load();
  WarmCorpus& corpus = *corpus_;
  // Unusable postings force tier none with every file, and the sieve alone narrows the result to
  // a.txt.
  corpus.postings.usable = false;
  EXPECT_EQ(plan("abc"), (Paths{"a.txt"}));
  EXPECT_EQ(traced(), "sorvik: warm tier=none candidates=2/2\nsorvik: warm sieve candidates=1/2\n");
  // Posting lists that do not decode: both lookups fail, no file is lost.
  corpus.postings.usable = true;
  // Keeps only the first byte of the blob, so the posting lookups fail and the plan falls back to
  // every file.
  corpus.postings.view.blob = corpus.postings.view.blob.first(1);
  EXPECT_EQ(plan("abc", "F"), (Paths{"a.txt", "b.txt"}));
  EXPECT_EQ(traced(), "sorvik: warm tier=none candidates=2/2\n");
}

TEST_F(WarmPlanTest, SieveNeedsACrestPerFile) {
  write("a.txt", "abc\n");
  write("b.txt", "1\n");
  load();
  // With one crest fewer than files, the sieve is skipped and b.txt passes even though it holds no
  // a-c byte.
  corpus_->kiln.crests.pop_back();
  EXPECT_EQ(plan("[a-c]+"), (Paths{"a.txt", "b.txt"}));
  EXPECT_EQ(traced(), "sorvik: warm tier=none candidates=2/2\n");
}

TEST_F(WarmPlanTest, EveryFileListThatCannotBeHadIsOutOfMemory) {
  // 1100 files give a large every-file candidate list for ab with F. With
  // FailLargeAllocations(4000) active, the planner must report OutOfMemory rather than return a
  // plan.
  for (int i = 0; i < 1100; ++i) write("f" + std::to_string(i), "x\n");
  load();
  std::unique_ptr<DriverPattern> compiled = driverPattern("ab", "F");
  ASSERT_NE(compiled, nullptr);
  testing::FailLargeAllocations fail(4000);
  Result<WarmPlan> planned = planWarmSearch(*corpus_, compiled->pattern, ScopeFilter{});
  EXPECT_EQ(planned.error(), Error::OutOfMemory);
}

TEST(CrestSieve, RejectsOnlyWhenNoAlternativeIsReached) {
  FileCrest crest;
  crest.lanes[3] = 4;
  crest.lanes[7] = 1;
  QueryCrest query;
  // A count of 0 means no alternatives, so nothing is rejected.
  EXPECT_FALSE(crestSieveRejects(query, crest));
  query.count = 1;
  query.alternatives[0][3] = 4;
  EXPECT_FALSE(crestSieveRejects(query, crest));
  query.alternatives[0][7] = 2;
  // Lane 7 asks for 2 but the file has 1; the only alternative is not reached, so the file is
  // rejected.
  EXPECT_TRUE(crestSieveRejects(query, crest));
  query.count = 2;
  query.alternatives[1][47] = 0;
  query.alternatives[1][7] = 1;
  // Alternative 1 asks for 1 on lane 7, which the file has, and 0 on lane 47, which asks for
  // nothing; reaching it is enough to keep the file.
  EXPECT_FALSE(crestSieveRejects(query, crest));

  // Every lane decides, high values included (the comparison is unsigned).
  std::mt19937 rng(3);
  const std::uint16_t values[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  for (int round = 0; round < 2000; ++round) {
    QueryCrest one;
    one.count = 1;
    FileCrest file;
    for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
      file.lanes[lane] = values[rng() % 7];
      // About one query lane in four is nonzero. A file should be rejected exactly when some query
      // lane exceeds the file's lane.
      one.alternatives[0][lane] = rng() % 4 == 0 ? values[rng() % 7] : 0;
    }
    bool exceeds = false;
    for (std::size_t lane = 0; lane < kCrestLanes; ++lane) exceeds |= one.alternatives[0][lane] > file.lanes[lane];
    ASSERT_EQ(crestSieveRejects(one, file), exceeds) << round;
  }
}

// Random corpora and patterns: every file the brute-force search finds a
// match in is among the plan's candidates, with and without each switch.
TEST_F(WarmPlanTest, NeverLeavesOutAFileWithAMatch) {
  // Literals enough that many patterns have cover clauses.
  const std::vector<std::string> atoms = {"abc", "ab", "c", "xyz", "yz", "bc", "q", "[a-c]", "[xy]", ".", "\\w",
                                          "\\d", "é", "\\s", "^", "$", "\\b", "0", "12", "345", "a_b", "abc"};
  const std::vector<std::string> pieces = {"abc", "ab", "c", "x", "yz", "xyz", "q", " ", "\n", "0", "12", "345",
                                           "é", "\xC3", "ABC", "a_b"};
  std::mt19937 rng(7);
  // Uniform over 0 to n-1, so n must be at least 1.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Runs of literals with gaps, some alternated: patterns the cover tier
  // answers.
  const std::vector<std::string> runs = {"abc", "xyz", "a_b", "345", "12", "bc", "(?:abc|xyz)", "(?:ab|q)", "c?",
                                         "[a-c]", "[xy]{2}", "é"};
  const std::vector<std::string> gaps = {".*", "\\w+", "\\s", "", "", "x*", "(?:ab)+", "(?:x*yz)+",
                                         "\\b", "^"};
  auto literalHeavy = [&] {
    std::string text;
    // 1 + pick(3) / 2 gives one branch for picks 0 and 1 and two branches for pick 2.
    for (std::size_t branch = 0, branches = 1 + pick(3) / 2; branch < branches; ++branch) {
      if (branch != 0) text += '|';
      // Each branch holds one to four run-and-gap pairs, and an empty gap joins two runs directly.
      for (std::size_t n = 1 + pick(4); n > 0; --n) text += runs[pick(runs.size())] + gaps[pick(gaps.size())];
    }
    return text;
  };
  const std::size_t corpora = testing::caseCount(6, 60);
  std::size_t matched = 0;
  std::size_t narrowed = 0;
  for (std::size_t round = 0; round < corpora; ++round) {
    // Each round writes 5 to 34 files, each with 0 to 11 pieces.
    const std::size_t files = 5 + pick(30);
    for (std::size_t f = 0; f < files; ++f) {
      std::string text;
      for (std::size_t n = pick(12); n > 0; --n) text += pieces[pick(pieces.size())];
      // Text with no pieces is written as "-", so no file is empty.
      write("r" + std::to_string(round) + "/f" + std::to_string(f), text.empty() ? "-" : text);
    }
    const std::string root = "r" + std::to_string(round);
    const std::string_view roots[] = {root};
    corpus_ = std::make_unique<WarmCorpus>();
    // Loads only this round's subtree, so files from earlier rounds stay out of the corpus.
    ASSERT_EQ(loadKiln(roots, *corpus_), Error::None);
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
      PatternMaker maker(static_cast<std::uint32_t>(round * 1000 + seed), atoms);
      // Even seeds use PatternMaker at depth 1 to 3; odd seeds use the literal-heavy patterns.
      const std::string text = seed % 2 == 0 ? maker.make(static_cast<int>(seed % 3) + 1) : literalHeavy();
      static const char* const kOptions[] = {"", "i", "u", "F", "P", "", "iu", "u"};
      const std::string options = kOptions[seed % 8];
      // may_fail lets patterns that do not compile under the chosen options be skipped.
      auto pattern = driverPattern(text, options, {}, /*may_fail=*/true);
      if (pattern == nullptr) continue;
      for (int switches = 0; switches < 4; ++switches) {
        // The switches are set directly on the loaded corpus's settings, so all four combinations
        // share one load.
        corpus_->project.settings.no_cover = (switches & 1) != 0;
        corpus_->project.settings.no_crest = (switches & 2) != 0;
        Result<WarmPlan> planned = planWarmSearch(*corpus_, pattern->pattern, ScopeFilter{});
        ASSERT_TRUE(planned.ok());
        const std::vector<std::uint32_t>& ids = planned->candidates;
        // The binary_search below needs ids in ascending order.
        ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        narrowed += ids.size() < corpus_->kiln.paths.size();
        for (std::uint32_t id = 0; id < corpus_->kiln.paths.size(); ++id) {
          // Brute force: every file the compiled pattern matches must appear among the candidates.
          if (!pattern->test(corpus_->kiln.contents[id])) continue;
          ++matched;
          EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id))
              << "/" << text << "/" << options << " switches " << switches << " matches "
              << corpus_->kiln.paths[id] << " [" << corpus_->kiln.contents[id] << "]";
        }
      }
    }
  }
  // The run means something only when patterns matched and plans narrowed.
  EXPECT_GT(matched, corpora * 40);
  // A round runs up to 160 plans (40 seeds times 4 switch settings), so this asks for more than
  // one narrowed plan in eight on average.
  EXPECT_GT(narrowed, corpora * 20);
}

// The same over a few megabytes of the system's C headers, with everyday
// patterns and literals cut from the files themselves.
TEST_F(WarmPlanTest, NeverLeavesOutAFileWithAMatchInARealTree) {
  // 32 MiB of headers for long runs, 3 MiB otherwise.
  const std::vector<std::string> headers = testing::systemHeaderFiles(testing::longTests() ? (32u << 20) : (3u << 20));
  if (headers.empty()) GTEST_SKIP() << "no system headers";
  for (std::size_t i = 0; i < headers.size(); ++i) write("h/" + std::to_string(i) + ".h", headers[i]);
  load();
  std::vector<std::pair<std::string, std::string>> patterns = {
      {"#include", "F"}, {"struct \\w+ \\{", ""}, {"int|long", ""}, {"__attribute__\\s*\\(\\(", ""},
      {"(?:unsigned|signed) (?:int|char)", ""}, {"[A-Z_]{12,}", ""}, {"0x[0-9a-fA-F]{8}", ""},
      {"define\\s+\\w+\\(", ""}, {"extern.*\\(void\\)", ""}, {"TYPEDEF", "i"}, {"const char ?\\*", "P"},
      {"\\bsize_t\\b", "u"}, {"(?i)errno", "P"}, {"[^\\x00-\\x7F]", "u"},
  };
  std::mt19937 rng(11);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto cut = [&] {
    const std::string& file = headers[pick(headers.size())];
    const std::size_t length = 3 + pick(6);
    // A file no longer than the cut falls back to "abc".
    if (file.size() <= length) return std::string("abc");
    // The start lies in 0 to size - length - 1, so the cut always fits inside the file.
    return file.substr(pick(file.size() - length), length);
  };
  for (int i = 0; i < 20; ++i) patterns.emplace_back(cut(), "F");
  // \Q...\E quotes each cut, so header text is matched literally under P.
  for (int i = 0; i < 10; ++i) patterns.emplace_back(std::string("\\Q") + cut() + "\\E.*\\Q" + cut() + "\\E", "P");
  std::size_t narrowed = 0;
  for (const auto& [text, options] : patterns) {
    auto pattern = driverPattern(text, options, {}, /*may_fail=*/true);
    if (pattern == nullptr) continue;
    std::vector<std::uint32_t> holding;
    // The ids are pushed in ascending order, which std::includes needs, together with the sorted
    // candidates.
    for (std::uint32_t id = 0; id < corpus_->kiln.paths.size(); ++id) {
      if (pattern->test(corpus_->kiln.contents[id])) holding.push_back(id);
    }
    for (int switches = 0; switches < 4; ++switches) {
      corpus_->project.settings.no_cover = (switches & 1) != 0;
      corpus_->project.settings.no_crest = (switches & 2) != 0;
      Result<WarmPlan> planned = planWarmSearch(*corpus_, pattern->pattern, ScopeFilter{});
      ASSERT_TRUE(planned.ok());
      const std::vector<std::uint32_t>& ids = planned->candidates;
      narrowed += ids.size() < corpus_->kiln.paths.size();
      EXPECT_TRUE(std::includes(ids.begin(), ids.end(), holding.begin(), holding.end()))
          << "/" << text << "/" << options << " switches " << switches;
    }
  }
  // Each pattern runs four plans, so this asks for more than one narrowed plan per pattern on
  // average.
  EXPECT_GT(narrowed, patterns.size());
}

}  // namespace
}  // namespace sorvik
