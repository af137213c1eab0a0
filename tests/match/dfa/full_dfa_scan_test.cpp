// The full-DFA scans on the buffers where their line rules and the
// four-stream split can go wrong, and the assembly's numbering, tables,
// accelerator and keys.
#include <gtest/gtest.h>

#include <string>

#include "match/dfa/full_dfa_scan.h"
#include "match/dfa_test_support.h"
#include "match/literals/byte_model.h"

namespace sorvik {
namespace {

const FullDfa& fullDfaOf(const DfaPattern& pattern) {
  EXPECT_NE(pattern.regex->full_dfa, nullptr);
  return *pattern.regex->full_dfa;
}

// A long line must reach the DFA whole: its match needs both ends.
TEST(FullDfaScan, FourStreamsEqualOnePassAcrossChunks) {
  std::unique_ptr<DfaPattern> anchored = dfaPattern("^kq[a-y]*z$", false, {});
  std::unique_ptr<DfaPattern> bytes = dfaPattern("[a-y]q[a-y]*z", false, {});
  std::unique_ptr<DfaPattern> classes = dfaPattern("[a-y]q[a-y]*z|(a|b)*a(a|b){7}", false, {});
  ASSERT_TRUE(fullDfaOf(*bytes).has_byte_tables);
  ASSERT_FALSE(fullDfaOf(*classes).has_byte_tables || fullDfaOf(*classes).skip_usable);
  std::string long_line = "kq" + std::string(200000, 'k') + "z";
  std::string filler;
  while (filler.size() < 300000) filler += "some ordinary text\n";
  const std::string buffers[] = {
      long_line,
      filler + long_line + "\n" + filler,
      filler + "kq" + std::string(200000, 'k') + "\n" + filler,
      filler.substr(0, 65530) + long_line,
      std::string(65536, '\n') + "kqz",
      filler + "kq",
  };
  for (const DfaPattern* p : {anchored.get(), bytes.get(), classes.get()}) {
    for (const std::string& buffer : buffers) {
      const bool expected = const_cast<DfaPattern*>(p)->nfaLines(buffer);
      const FullDfa& full = fullDfaOf(*p);
      EXPECT_EQ(fullDfaScan(full, dfaBytes(buffer)), expected) << buffer.size();
      EXPECT_EQ(fullDfaScanOnePass(full, dfaBytes(buffer)), expected) << buffer.size();
    }
  }
}

struct LineCase {
  const char* pattern;
  const char* buffer;
  bool matches;
};

TEST(FullDfaScan, LineRules) {
  const LineCase kCases[] = {
      {"^$", "", false},          {"^$", "\n", true},         {"^$", "abc\n\nxyz", true},
      {"^$", "abc\nxyz\n", false}, {"x*", "\n\n", true},       {"x*", "", false},
      {"a$", "xa", true},          {"a$", "ax", false},        {"abc", "abc", true},
      {"abc", "abc\n", true},      {"[^\\n]*", "\n", true},    {"z+", "\n\n\n", false},
  };
  for (const LineCase& c : kCases) {
    std::unique_ptr<DfaPattern> pattern = dfaPattern(c.pattern, false, {});
    EXPECT_EQ(fullDfaScan(fullDfaOf(*pattern), dfaBytes(c.buffer)), c.matches) << c.pattern << " " << c.buffer;
    EXPECT_EQ(pattern->nfaLines(c.buffer), c.matches) << c.pattern << " " << c.buffer;
  }
  std::unique_ptr<DfaPattern> empty = dfaPattern("^$", false, {});
  EXPECT_TRUE(fullDfaIsMatch(fullDfaOf(*empty), {}));
  EXPECT_EQ(fullDfaTryMatch(fullDfaOf(*empty), {}).known, 1);
}

TEST(FullDfaScan, UnicodeWordsAnswerUnknownAtHighBytes) {
  std::unique_ptr<DfaPattern> unicode = dfaPattern("\\bab\\b", true, {});
  std::unique_ptr<DfaPattern> bytes = dfaPattern("\\bab\\b", false, {});
  const std::string window = "x \xc3\xa9 ab";
  EXPECT_FALSE(fullDfaTryMatch(fullDfaOf(*unicode), dfaBytes(window)).known);
  const DfaAnswer known = fullDfaTryMatch(fullDfaOf(*bytes), dfaBytes(window));
  EXPECT_TRUE(known.known);
  EXPECT_TRUE(known.matched);
  EXPECT_TRUE(fullDfaTryMatch(fullDfaOf(*bytes), dfaBytes("ab")).matched);
  EXPECT_FALSE(fullDfaTryMatch(fullDfaOf(*bytes), dfaBytes("abc")).matched);
}

// A chain DFA over classes {a, other}: state i goes to i+1 on 'a', else
// to the dead state; `accepting` marks states.
DfaTables chain(std::uint32_t states, std::vector<std::uint8_t> accepting) {
  DfaTables tables;
  for (std::uint32_t s = 0; s < states; ++s) {
    const std::uint32_t a = s + 1 < states ? s + 1 : s;
    tables.next.insert(tables.next.end(), {a, states - 1});
    tables.next_at_end.insert(tables.next_at_end.end(), {a, states - 1});
  }
  tables.accepting = std::move(accepting);
  tables.accepting.resize(states, 0);
  return tables;
}

ByteClassMap aAndOthers() {
  ByteClassMap classes;
  classes.count = 2;
  classes.class_of.fill(1);
  classes.class_of['a'] = 0;
  classes.representative[0] = 'a';
  classes.representative[1] = 255;
  return classes;
}

TEST(FullDfaAssembly, AcceptingStatesFirstAndPremultiplied) {
  DfaTables kept = chain(4, {1, 0, 0, 0});
  FullDfaOptions options;
  options.start = 1;
  Result<FullDfa> same = assembleFullDfa(aAndOthers(), kept, options, byteFrequency);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->transitions, (std::vector<std::uint32_t>{2, 6, 4, 6, 6, 6, 6, 6}));
  EXPECT_EQ(same->start_state, 2u);
  EXPECT_EQ(same->accept_threshold, 2u);

  DfaTables moved = chain(3, {0, 0, 1});
  options.start = 0;
  options.dead = 2;
  Result<FullDfa> renumbered = assembleFullDfa(aAndOthers(), moved, options, byteFrequency);
  ASSERT_TRUE(renumbered);
  // Old 2 becomes 0, old 0 and 1 become 1 and 2.
  EXPECT_EQ(renumbered->transitions, (std::vector<std::uint32_t>{0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(renumbered->start_state, 2u);
  EXPECT_EQ(renumbered->dead_state, 0u);
}

TEST(FullDfaAssembly, ByteTablesUpToEightyStates) {
  for (std::uint32_t states : {80u, 81u}) {
    DfaTables tables = chain(states, {});
    tables.accepting[states - 2] = 1;
    FullDfaOptions options;
    options.no_accelerator = 0;
    Result<FullDfa> dfa = assembleFullDfa(aAndOthers(), tables, options, byteFrequency);
    ASSERT_TRUE(dfa);
    // 'a' leaves the start state, but 'a' is too common to skip to.
    EXPECT_FALSE(dfa->skip_usable);
    EXPECT_EQ(dfa->has_byte_tables, states == 80) << states;
  }
  DfaTables anchored = chain(10, {});
  FullDfaOptions options;
  options.anchored = 1;
  Result<FullDfa> dfa = assembleFullDfa(aAndOthers(), anchored, options, byteFrequency);
  EXPECT_FALSE(dfa->has_byte_tables);
  EXPECT_FALSE(dfa->skip_usable);
}

struct AcceleratorCase {
  const char* pattern;
  bool usable;
};

TEST(FullDfaAssembly, StartStateAccelerator) {
  const AcceleratorCase kCases[] = {
      {"Q[0-9]+Z", true},      // one rare escape byte
      {"[A-H]xy", true},       // eight
      {"[A-I]xy", false},      // nine
      {"^Qxy", false},         // anchored at line starts
      {"\\bQxy", false},       // word-aware
      {"[\\x00-\\xff]", false},  // every byte leaves
  };
  for (const AcceleratorCase& c : kCases) {
    std::unique_ptr<DfaPattern> pattern = dfaPattern(c.pattern, false, {});
    EXPECT_EQ(fullDfaOf(*pattern).skip_usable != 0, c.usable) << c.pattern;
  }
  std::unique_ptr<DfaPattern> empty_line = dfaPattern("^$|Qz", false, {});
  EXPECT_TRUE(hasByte(fullDfaOf(*empty_line).skip.set, '\n'));
}

// A state's reach keys are the OR of the keys of the accepting states it
// reaches through any table; one that reaches none has 0.
TEST(FullDfaAssembly, ReachKeys) {
  DfaTables tables;
  // 0 -a-> 1 (accepting, key 1); 0 -other-> 2 (accepting at end only, key 4); 3 reaches nothing.
  tables.next = {1, 3, 1, 1, 3, 3, 3, 3};
  tables.next_at_end = {1, 2, 1, 1, 2, 2, 3, 3};
  tables.accepting = {0, 1, 1, 0};
  tables.keys = {0, 1, 4, 0};
  FullDfaOptions options;
  options.no_accelerator = 1;
  Result<FullDfa> dfa = assembleFullDfa(aAndOthers(), tables, options, byteFrequency);
  ASSERT_TRUE(dfa);
  EXPECT_EQ(dfa->match_keys, (std::vector<std::uint64_t>{1, 4}));
  // New order: old 1, old 2, old 0, old 3.
  EXPECT_EQ(dfa->reach_keys, (std::vector<std::uint64_t>{1, 4, 5, 0}));
}

}  // namespace
}  // namespace sorvik
