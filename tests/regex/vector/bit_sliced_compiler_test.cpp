/*
 * Tests compileBitSliced, which turns a parsed node tree into a program of steps over a small
 * table of byte classes or returns a refusal status, and classItemOf, which picks a recipe for one
 * byte set. The table test renders built programs as text and compares them with expected strings.
 * Other tests check the size figure against bitSlicedSize and its ceiling. They also check that
 * every class recipe, gate circuits included, admits exactly its set's bytes, and that overly
 * deep, wide or shared trees end as TooLarge.
 */
#include "regex/vector/bit_sliced_compiler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "regex/node_test_support.h"
#include "support/bit_sliced_reference.h"

namespace sorvik {
namespace {

using Status = BitSlicedStatus;
using testing::itemHolds;
using testing::stepsText;

// One row of the table; steps and classes are checked only when status is Built.
struct CompileCase {
  const char* pattern;
  const char* flags;       // parser flags by letter (node_test_support.h)
  bool line_window;
  Status status;
  // Read as kind, class index, count after x and first slot after @: "aab" gives C0x2@0 C1x1@2,
  // the two a's filling slots 0 and 1.
  const char* steps;       // stepsText of a built program
  const char* classes;     // the class sets in index order, byteSetText joined by blanks
};

// Joins byteSetText of each class in index order with single blanks; the index matches the number
// in the step text, as "ab|cd" shows with C2 for 'c'.
std::string classesText(const BitSlicedProgram& program) {
  std::string text;
  for (unsigned k = 0; k < program.class_item_count; ++k) {
    if (k > 0) text += " ";
    text += byteSetText(program.class_sets[k]);
  }
  return text;
}

TEST(BitSlicedCompiler, PatternsAndTheirPrograms) {
  const CompileCase cases[] = {
      {"ab|cd", "", false, Status::Built, "C0x1@0 C1x1@1 | C2x1@2 C3x1@3", "'a' 'b' 'c' 'd'"},
      {"[a-z]+x", "", false, Status::Built, "C0x1@0 S0@1 C1x1@2", "[a-z] 'x'"},
      {"aab", "", false, Status::Built, "C0x2@0 C1x1@2", "'a' 'b'"},
      {"a{2,4}", "", false, Status::Built, "C0x2@0 O0x2@2", "'a'"},
      {"x{0,3}y", "", false, Status::Built, "O0x3@0 C1x1@3", "'x' 'y'"},
      {"a?a?b", "", false, Status::Built, "O0x2@0 C1x1@2", "'a' 'b'"},
      {"a*a*b", "", false, Status::Built, "S0@0 C1x1@1", "'a' 'b'"},
      {"a+a", "", false, Status::Built, "C0x1@0 S0@1 C0x1@2", "'a'"},
      // An anchor stops a run from growing across it.
      {"a\\Ba", "", false, Status::Built, "C0x1@0 B1@1 C0x1@2", "'a' [0-9A-Z_a-z]"},
      {"^ab$", "", false, Status::Built, "^0@0 C1x1@1 C2x1@2 $0", "'\\x0a' 'a' 'b'"},
      {"\\Aa\\z", "m", false, Status::Built, "\\A C0x1@0 \\z", "'a'"},
      {"\\bfoo", "", false, Status::Built, "b0@0 C1x1@1 C2x2@2", "[0-9A-Z_a-z] 'f' 'o'"},
      {"\\<a\\>|\\b{start-half}b\\b{end-half}", "", false, Status::Built,
       "<0@0 C1x1@1 >0@2 | sh0@3 C2x1@4 eh0@5", "[0-9A-Z_a-z] 'a' 'b'"},
      // Runs do not merge across alternatives.
      {"ab|bc", "", false, Status::Built, "C0x1@0 C1x1@1 | C1x1@2 C2x1@3", "'a' 'b' 'c'"},
      {"(a+)+", "", false, Status::NestedRepetition, "", ""},
      {"(a*b)*c", "", false, Status::NestedRepetition, "", ""},
      {"a|b|c|d|e", "", false, Status::TooLarge, "", ""},
      {"x?", "", false, Status::MatchesEmpty, "", ""},
      {"a*", "", false, Status::MatchesEmpty, "", ""},
      {"a|", "", false, Status::MatchesEmpty, "", ""},
      {"\\b", "", false, Status::MatchesEmpty, "", ""},
      {"\\p{L}", "u", false, Status::CodePointClass, "", ""},
      {"a\\p{L}+", "u", false, Status::CodePointClass, "", ""},
      {"\\bfoo", "u", false, Status::UnicodeWordLook, "", ""},
      {"(ab)?c", "", false, Status::UnsupportedRepetition, "", ""},
      {"(ab)+", "", false, Status::UnsupportedRepetition, "", ""},
      {"a(b|c)", "", false, Status::InnerAlternation, "", ""},
      {"a\\nb", "", false, Status::NewlineClass, "", ""},
      {"a\\nb", "", true, Status::Built, "C0x1@0 C1x1@1 C2x1@2", "'a' '\\x0a' 'b'"},
      {"abcdefg", "", false, Status::TooLarge, "", ""},  // a seventh class
      {"aaaaaaaaaaaaaaaaaaaaaaaa", "", false, Status::Built, "C0x24@0", "'a'"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaa", "", false, Status::TooLarge, "", ""},  // a 25th node
      // 33 occurrences: a run holds 32, the next starts a step.
      {"ba{1,34}", "", false, Status::Built, "C0x1@0 C1x1@1 O1x32@2 O1x1@34", "'b' 'a'"},
      {"a{0,40}b{0,40}c", "", false, Status::TooLarge, "", ""},  // 81 slots
  };
  ParsedPatterns parsed;
  for (const CompileCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    BitSlicedOptions options;
    options.line_window = c.line_window;
    // The compiler gets the same Unicode mode the parser used; rows with "u" expect the
    // CodePointClass or UnicodeWordLook refusals.
    options.unicode = std::string_view(c.flags).find('u') != std::string_view::npos;
    const BitSlicedProgram program = compileBitSliced(&parsed.parse(c.pattern, c.flags), options);
    EXPECT_EQ(program.status, c.status);
    // A refused compile has no steps or classes to compare.
    if (c.status != Status::Built) continue;
    EXPECT_EQ(program.present, 1);
    EXPECT_EQ(stepsText(program), c.steps);
    EXPECT_EQ(classesText(program), c.classes);
  }
}

TEST(BitSlicedCompiler, SizeByTheFormulaAndItsCeiling) {
  struct SizeCase {
    const char* pattern;
    Status status;
    std::uint64_t size;
  };
  // 832 base; classes 64 one byte, 272 one range, 1112 four ranges;
  // steps 40 per occurrence, 56 a star, 16 an anchor or look.
  const SizeCase cases[] = {
      {"[a-z]+x", Status::Built, 832 + 272 + 64 + 40 + 56 + 40},
      {"^a", Status::Built, 832 + 64 + 64 + 16 + 40},
      {"[aceg][ikmo]{1,25}", Status::Built, 4096},
      {"[aceg][ikmo]{1,26}", Status::CostTooHigh, 0},
  };
  ParsedPatterns parsed;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    const BitSlicedProgram program = compileBitSliced(&parsed.parse(c.pattern), BitSlicedOptions{});
    EXPECT_EQ(program.status, c.status);
    if (c.status == Status::Built) {
      EXPECT_EQ(program.size, c.size);
      EXPECT_EQ(bitSlicedSize(program), c.size);
    }
  }
  const BitSlicedProgram plain = compileBitSliced(&parsed.parse("[aceg]x+"), BitSlicedOptions{});
  // Cost of the ops alone: one occurrence each for [aceg] and x plus one star; the base and class
  // costs are not in it.
  EXPECT_EQ(plain.op_cost, 40 + 40 + 56);
  EXPECT_EQ(plain.plain_classes, 2);
  EXPECT_EQ(plain.gated_classes, 0);
  EXPECT_EQ(plain.slot_count, 3);
}

TEST(BitSlicedCompiler, RecipeKindsByRuns) {
  struct RecipeCase {
    std::vector<std::pair<int, int>> runs;
    ClassItemKind kind;
  };
  // The kind follows the number of disjoint runs: none, the full byte range, one single byte, one
  // range, two to four ranges, and a circuit once five runs appear.
  const RecipeCase cases[] = {
      {{}, ClassItemKind::NoByte},
      {{{0, 255}}, ClassItemKind::AnyByte},
      {{{0, 0}}, ClassItemKind::OneByte},
      {{{255, 255}}, ClassItemKind::OneByte},
      {{{0, 254}}, ClassItemKind::OneRange},
      {{{1, 3}, {9, 9}}, ClassItemKind::TwoRanges},
      {{{0, 3}, {9, 9}, {200, 255}}, ClassItemKind::ThreeRanges},
      {{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}, ClassItemKind::FourRanges},
      {{{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}}, ClassItemKind::Circuit},
  };
  for (const RecipeCase& c : cases) {
    ByteSet set{};
    for (auto [lo, hi] : c.runs) addByteRange(set, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi));
    ClassItem item;
    ASSERT_TRUE(classItemOf(set, item));
    EXPECT_EQ(item.item_kind, c.kind) << byteSetText(set);
    // Each of the 256 bytes is tested, so the recipe must agree with hasByte everywhere, not only
    // at run edges.
    for (unsigned b = 0; b < 256; ++b)
      ASSERT_EQ(itemHolds(item, static_cast<std::uint8_t>(b)), hasByte(set, static_cast<std::uint8_t>(b)))
          << byteSetText(set) << " byte " << b;
  }
}

TEST(BitSlicedCompiler, CircuitsHoldTheirSetAndAreCapped) {
  ByteSet even{};
  // The evens are exactly the bytes with bit 0 clear, so the expected circuit is the negation of
  // plane 0 with no gates at all.
  for (unsigned b = 0; b < 256; b += 2) addByteRange(even, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  ClassItem item;
  ASSERT_TRUE(classItemOf(even, item));
  EXPECT_EQ(item.item_kind, ClassItemKind::Circuit);
  EXPECT_EQ(item.gate_count, 0);
  EXPECT_EQ(item.root_value, kNotPlaneValue + 0);

  // Random structured sets: whatever the compiler keeps is the set
  // exactly, with gate operands that name earlier gates only.
  std::mt19937 random(7);
  // The closing expectations demand that some sets are kept, some refused and some land exactly on
  // kMaxCompiledGates, so the random sets must reach both sides of the cap.
  unsigned kept = 0, refused = 0, at_cap = 0;
  for (int trial = 0; trial < 8000; ++trial) {
    const ByteSet set = testing::randomCircuitSet(random);
    if (!classItemOf(set, item)) {
      ++refused;
      continue;
    }
    ++kept;
    at_cap += item.gate_count == kMaxCompiledGates;
    ASSERT_LE(item.gate_count, kMaxCompiledGates);
    for (unsigned g = 0; g < item.gate_count; ++g) {
      // Each operand lies below kFirstGateValue + g, so gate g reads only earlier gates or
      // non-gate values, and evaluating gates in index order never reads an unset one.
      ASSERT_LT(item.gates[g].left_value, kFirstGateValue + g);
      ASSERT_LT(item.gates[g].right_value, kFirstGateValue + g);
    }
    for (unsigned b = 0; b < 256; ++b)
      ASSERT_EQ(itemHolds(item, static_cast<std::uint8_t>(b)), hasByte(set, static_cast<std::uint8_t>(b)))
          << byteSetText(set) << " byte " << b;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(at_cap, 0u);

  // Bytes of even bit parity need far more than 16 gates.
  NodeGraph graph;
  RegexNode* parity = graph.leaf(RegexNodeKind::ByteSet);
  // '\n' has even parity but is left out so the refusal comes from the gate count and not from a
  // newline in the class, which the table shows refused as NewlineClass.
  for (unsigned b = 0; b < 256; ++b)
    if (std::popcount(b) % 2 == 0 && b != '\n') addByteRange(parity->set, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  EXPECT_FALSE(classItemOf(parity->set, item));
  EXPECT_EQ(compileBitSliced(parity, BitSlicedOptions{}).status, Status::TooLarge);

  // The odd bytes hold no '\n': the class is plane 0 itself.
  RegexNode* odds = graph.leaf(RegexNodeKind::ByteSet);
  // Odd bytes are those with bit 0 set, and '\n' is even, so no newline refusal applies.
  for (unsigned b = 1; b < 256; b += 2) addByteRange(odds->set, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  const BitSlicedProgram program = compileBitSliced(odds, BitSlicedOptions{});
  EXPECT_EQ(program.status, Status::Built);
  EXPECT_EQ(program.gated_classes, 1);
  EXPECT_EQ(program.class_items[0].root_value, kPlaneValue + 0);
}

TEST(BitSlicedCompiler, DeepAndWideTreesAreRefusedNotWalked) {
  NodeGraph graph;
  // Nesting past 64 levels within the node cap: groups around one byte.
  RegexNode* node = graph.bytes("a");
  // Seventy capture levels around a single byte.
  for (int i = 0; i < 70; ++i) node = graph.capture(node, 1);
  RegexNode* deep = graph.cat(graph.bytes("b"), node);
  EXPECT_EQ(compileBitSliced(deep, BitSlicedOptions{}).status, Status::TooLarge);

  // A thousand alternatives: counting stops at the fifth.
  std::vector<RegexNode*> operands;
  // The table already refuses five alternatives with TooLarge.
  for (int i = 0; i < 1000; ++i) operands.push_back(graph.bytes("a"));
  EXPECT_EQ(compileBitSliced(graph.chain(RegexNodeKind::Alternation, operands, false), BitSlicedOptions{}).status,
            Status::TooLarge);

  // A shared atom repeated to a vast tree is refused without walking it.
  RegexNode* wide = graph.bytes("a");
  // Each cat takes the same node twice, so the graph holds 41 cat nodes and one leaf, while the
  // tree they describe has 2^40 leaves.
  for (int i = 0; i < 40; ++i) wide = graph.cat(wide, wide);
  EXPECT_EQ(compileBitSliced(wide, BitSlicedOptions{}).status, Status::TooLarge);
}

}  // namespace
}  // namespace sorvik
