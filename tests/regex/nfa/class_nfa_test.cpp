/*
 * Tests compileNodeToNfa, which lowers a parsed regex tree into NFA states appended to an
 * NfaBuilder and interns each class's ranges in the builder's class table. Each test first puts
 * the Match state at id 0, passes 0 as the whole pattern's continuation, and reads back the
 * returned start id. nfaText prints states in id order, so the expectations show continuations
 * being built before the atoms that lead to them. Other tests cover refusals (word boundaries,
 * buffer anchors over a whole buffer, high bytes), interning, the limit of 512 classes, the state
 * cap and very long chains.
 */
#include "regex/nfa/class_nfa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/code_point_patterns.h"
#include "regex/node_test_support.h"

namespace sorvik {
namespace {

// The states as text, "id:kind..." with the entry marked by '>':
//   step<class>-><next>  split-><next>,<second>  ^-><next>  $-><next>  match
std::string nfaText(const NfaBuilder& builder, std::uint32_t start) {
  std::string text;
  for (std::uint32_t id = 0; id < builder.states.size(); ++id) {
    const NfaState& s = builder.states[id];
    if (!text.empty()) text += ' ';
    text += (id == start ? ">" : "") + std::to_string(id) + ':';
    switch (s.stateKind()) {
      // A class step keeps its class table index in `second`, so "step1" means class entry 1, not
      // a successor.
      case NfaStateKind::ClassStep: text += "step" + std::to_string(s.second) + "->" + std::to_string(s.next); break;
      case NfaStateKind::Split: text += "split->" + std::to_string(s.next) + "," + std::to_string(s.second); break;
      case NfaStateKind::LineStart: text += "^->" + std::to_string(s.next); break;
      case NfaStateKind::LineEnd: text += "$->" + std::to_string(s.next); break;
      case NfaStateKind::Match: text += "match"; break;
    }
  }
  return text;
}

// The NFA text of the pattern, or the error's name.
std::string compiled(ParsedPatterns& patterns, std::string_view pattern, std::string_view flags = "u") {
  NfaBuilder builder;
  // Id 0 must already be the match state, since 0 is passed below as the continuation of the whole
  // pattern.
  builder.states.push_back({0, 0, static_cast<std::uint8_t>(NfaStateKind::Match)});
  Result<std::uint32_t> start = compileNodeToNfa(builder, patterns.parse(pattern, flags), 0);
  if (!start) return std::string(errorName(start.error()));
  return nfaText(builder, *start);
}

TEST(ClassNfa, CompilesEachNodeKind) {
  ParsedPatterns patterns;
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ">0:match"},
      {"[a-z]x[a-z]", "0:match 1:step0->0 2:step1->1 >3:step0->2"},
      {"(a|b)", "0:match 1:step0->0 2:step1->0 >3:split->1,2"},
      {"^ab$", "0:match 1:$->0 2:step0->1 3:step1->2 >4:^->3"},
      {"a*", "0:match >1:split->2,0 2:step0->1"},
      {"a*?", "0:match >1:split->0,2 2:step0->1"},
      {"a+", "0:match 1:split->2,0 >2:step0->1"},
      {"a??", "0:match 1:step0->0 >2:split->0,1"},
      {"\\p{Greek}?x", "0:match 1:step0->0 2:step1->1 >3:split->2,1"},
      {"\\babc", "WordContext"},
      {"a\\Bb", "WordContext"},
  };
  // In "[a-z]x[a-z]" the last atom becomes state 1 pointing at the match and the first atom, state
  // 3, is the entry; both [a-z] atoms print as class 0 because equal ranges are interned once.
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(compiled(patterns, pattern), expected) << pattern;
  // Over a whole buffer \A and \z are buffer anchors; over a line, line anchors.
  EXPECT_EQ(compiled(patterns, "\\Aabc", "um"), "BufferAnchor");
  EXPECT_EQ(compiled(patterns, "abc\\z", "um"), "BufferAnchor");
  // Without the m flag, \A compiles to a line-start state ahead of the step for "a".
  EXPECT_EQ(compiled(patterns, "\\Aa", "u"), "0:match 1:step0->0 >2:^->1");
}

TEST(ClassNfa, RefusesByteSetsAboveAscii) {
  ParsedPatterns patterns;
  // In byte mode (no flags) a byte above 0x7f is refused, while a set that stays within 0x00 to
  // 0x7f compiles to a single step.
  EXPECT_EQ(compiled(patterns, "a\\xe9", ""), "HighByteClass");
  EXPECT_EQ(compiled(patterns, "[\\x00-\\x7f]", ""), "0:match >1:step0->0");
}

TEST(ClassNfa, EmptyByteSetIsAnEmptyClass) {
  NodeGraph graph;
  NfaBuilder builder;
  builder.states.push_back({0, 0, static_cast<std::uint8_t>(NfaStateKind::Match)});
  Result<std::uint32_t> start = compileNodeToNfa(builder, *graph.bytes(""), 0);
  ASSERT_TRUE(start.ok());
  // An empty byte set still gets a step state; its class, entry 0, simply has no ranges.
  EXPECT_EQ(nfaText(builder, *start), "0:match >1:step0->0");
  EXPECT_TRUE(builder.class_table.classes[0].empty());
}

TEST(ClassNfa, InternsClassesByTheirRanges) {
  NfaClassTable table;
  const std::vector<CodePointRange> az = {{'a', 'z'}}, az_e9 = {{'a', 'z'}, {0xE9, 0xE9}};
  // Interning the same ranges again returns the existing index; adding one range makes a distinct
  // class.
  EXPECT_EQ(*internClass(table, az), 0);
  EXPECT_EQ(*internClass(table, az_e9), 1);
  EXPECT_EQ(*internClass(table, az), 0);
  ASSERT_EQ(table.classes.size(), 2u);
  EXPECT_EQ(table.classes[1], az_e9);
}

// Alternatives of one distinct code point each: 512 classes compile, 513
// do not, and the failed intern leaves the table as it was.
TEST(ClassNfa, AllowsFiveHundredTwelveClasses) {
  ParsedPatterns patterns;
  for (unsigned count : {512u, 513u}) {
    NfaBuilder builder;
    builder.states.push_back({0, 0, static_cast<std::uint8_t>(NfaStateKind::Match)});
    Result<std::uint32_t> start = compileNodeToNfa(builder, patterns.parse(distinctClassAlternatives(count), "u"), 0);
    EXPECT_EQ(start.ok(), count == 512) << count;
    if (!start) {
      EXPECT_EQ(start.error(), Error::Oversized);
    }
    // The table holds 512 classes in both runs, so the refused 513th intern added nothing.
    EXPECT_EQ(builder.class_table.classes.size(), 512u);
  }
}

TEST(ClassNfa, LongChainsCompileWithoutDeepRecursion) {
  NodeGraph graph;
  std::vector<RegexNode*> operands;
  for (int i = 0; i < 200000; ++i) operands.push_back(graph.bytes("ab"));
  for (bool left_nested : {false, true}) {
    NfaBuilder builder;
    builder.states.push_back({0, 0, static_cast<std::uint8_t>(NfaStateKind::Match)});
    Result<std::uint32_t> start =
        compileNodeToNfa(builder, *graph.chain(RegexNodeKind::Concatenation, operands, left_nested), 0);
    ASSERT_TRUE(start.ok());
    // Match plus one step per operand gives 200001 states in both nestings; all operands have
    // equal ranges and share one class.
    EXPECT_EQ(builder.states.size(), 200001u);
  }
}

TEST(ClassNfa, StopsAtTheStateCap) {
  // Three nested bounded repetitions share their atoms: 10^9 steps unfolded.
  ParsedPatterns patterns;
  // Past the state cap the error is TooLarge, unlike Oversized for too many classes.
  EXPECT_EQ(compiled(patterns, "((\\p{Greek}{1000}){1000}){1000}"), "TooLarge");
}

}  // namespace
}  // namespace sorvik
