/*
 * Tests buildNfaProgram and compileInstructionProgram, which lower a regex tree into a byte-level
 * instruction list whose instruction 0 is Match. The printers show byte sets as hex runs and each
 * instruction with its successors. The expectations show alternatives of plain byte sets merging
 * into one set, code point classes becoming UTF-8 byte sequences joined by splits, and ids growing
 * away from the match so that only loop splits point to higher ids. Other tests cover class
 * templates shared between uses, classes with no scalar values, the instruction cap, and trees too
 * deep for recursion.
 */
#include "regex/nfa/instruction_program.h"

#include <gtest/gtest.h>

#include <string>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

std::string setText(const ByteSet& set) {
  std::string out = "[";
  char buffer[16];
  // Walks the 256 byte values and gathers each maximal run of members; for example members 0x61,
  // 0x62 and 0x63 print as "[61-63]", and a lone 0x78 as "[78]".
  for (unsigned b = 0; b < 256;) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) {
      ++b;
      continue;
    }
    unsigned e = b;
    while (e + 1 < 256 && hasByte(set, static_cast<std::uint8_t>(e + 1))) ++e;
    if (out.size() > 1) out += ' ';
    if (e == b) std::snprintf(buffer, sizeof buffer, "%02x", b);
    else std::snprintf(buffer, sizeof buffer, "%02x-%02x", b, e);
    out += buffer;
    b = e + 1;
  }
  return out + "]";
}

// "start=2 | 1:[62]>0 2:[61]>1"; instruction 0 is checked, not printed.
std::string programText(const NfaProgram& program) {
  // Asserting inside the printer means every printed program is also checked to keep Match at id
  // 0.
  EXPECT_EQ(program.instructions.at(0).kind(), InstructionKind::Match);
  std::string out = "start=" + std::to_string(program.start) + " |";
  for (std::size_t id = 1; id < program.size(); ++id) {
    const NfaInstruction& in = program.instructions[id];
    const std::string next = std::to_string(in.next);
    out += " " + std::to_string(id) + ":";
    switch (in.kind()) {
      case InstructionKind::ByteSet: out += setText(in.set) + ">" + next; break;
      case InstructionKind::Split: out += "split(" + next + "," + std::to_string(in.second) + ")"; break;
      case InstructionKind::LineStart: out += "^>" + next; break;
      case InstructionKind::LineEnd: out += "$>" + next; break;
      case InstructionKind::Look: out += "look" + std::to_string(in.look) + ">" + next; break;
      case InstructionKind::BufferStart: out += "\\A>" + next; break;
      case InstructionKind::BufferEnd: out += "\\z>" + next; break;
      case InstructionKind::Match: out += "MATCH"; break;
    }
  }
  return out;
}

std::string compiled(const RegexNode& root) {
  Result<NfaProgram> program = buildNfaProgram(root);
  if (!program) return std::string(errorName(program.error()));
  return programText(*program);
}

TEST(InstructionProgram, ShapesOfSmallPatterns) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* program;
  };
  // "a|b|c" becomes one set [61-63]; "a+" enters at its step (2), which loops through split 1,
  // while "a*" enters at the split; each lazy form swaps the split's targets so the exit is tried
  // first.
  const Case cases[] = {
      {"", "", "start=0 |"},
      {"a|b|c", "", "start=1 | 1:[61-63]>0"},
      {"(a|b)", "", "start=1 | 1:[61-62]>0"},
      {"(?:a|(b|c))|d", "", "start=1 | 1:[61-64]>0"},
      {"ab", "", "start=2 | 1:[62]>0 2:[61]>1"},
      {"a*", "", "start=1 | 1:split(2,0) 2:[61]>1"},
      {"a*?", "", "start=1 | 1:split(0,2) 2:[61]>1"},
      {"a+", "", "start=2 | 1:split(2,0) 2:[61]>1"},
      {"a+?", "", "start=2 | 1:split(0,2) 2:[61]>1"},
      {"(ab)*c", "", "start=2 | 1:[63]>0 2:split(4,1) 3:[62]>2 4:[61]>3"},
      {"a?", "", "start=2 | 1:[61]>0 2:split(1,0)"},
      {"a??", "", "start=2 | 1:[61]>0 2:split(0,1)"},
      {"ab|c", "", "start=4 | 1:[62]>0 2:[61]>1 3:[63]>0 4:split(2,3)"},
      {"^a$", "", "start=3 | 1:$>0 2:[61]>1 3:^>2"},
      {"\\ba\\B", "", "start=3 | 1:look9>0 2:[61]>1 3:look6>2"},
      {"[\\x{80}-\\x{7ff}]", "u", "start=2 | 1:[80-bf]>0 2:[c2-df]>1"},
  };
  for (const Case& c : cases) {
    // Each case parses into a fresh ParsedPatterns, so no tree outlives its check.
    ParsedPatterns parsed;
    EXPECT_EQ(compiled(parsed.parse(c.pattern, c.flags)), c.program) << c.pattern;
  }
}

// Ids only point downwards but for the loop edges.
TEST(InstructionProgram, OnlyLoopSplitsPointUpwards) {
  ParsedPatterns parsed;
  Result<NfaProgram> program = buildNfaProgram(parsed.parse("x(ab)*c"));
  ASSERT_TRUE(program.ok());
  for (std::size_t id = 0; id < program->size(); ++id) {
    const NfaInstruction& in = program->instructions[id];
    if (in.kind() == InstructionKind::Match) continue;
    // Every successor must be a real instruction id, whatever its kind.
    EXPECT_LT(in.next, program->size());
    if (in.kind() == InstructionKind::Split) {
      EXPECT_LT(in.second, program->size());
    } else {
      // Any non-split instruction points to a lower id, so a forward walk over successors ends
      // unless it passes through a split.
      EXPECT_LT(in.next, id) << "only a loop split may point upwards";
    }
  }
}

TEST(InstructionProgram, ClassCompiledOnceAndInstantiatedPerUse) {
  ParsedPatterns parsed;
  const RegexNode& root = parsed.parse("[\\x{e0}-\\x{10ff}]x[\\x{e0}-\\x{10ff}]", "u");
  ProgramBuilder builder;
  // As in buildNfaProgram's output, the Match instruction has to be at id 0 before compiling with
  // continuation 0.
  builder.instructions.emplace_back().kind_byte = static_cast<std::uint8_t>(InstructionKind::Match);
  Result<std::uint32_t> start = compileInstructionProgram(builder, root, 0);
  ASSERT_TRUE(start.ok());
  // The class appears twice but its byte template is built once; each use then gets its own copy
  // of the instructions.
  EXPECT_EQ(builder.templatesBuilt(), 1u);
  // [C3][A0-BF] | [C4-DF][80-BF] | [E0][A0-BF][80-BF] | [E1][80-83][80-BF],
  // the last byte's range shared, once for each use, around the x.
  NfaProgram program{builder.instructions, *start};
  EXPECT_EQ(programText(program),
            "start=23 | 1:[a0-bf]>0 2:[c3]>1 3:[80-bf]>0 4:[c4-df]>3 5:split(2,4) 6:[a0-bf]>3 7:[e0]>6 "
            "8:split(5,7) 9:[80-83]>3 10:[e1]>9 11:split(8,10) 12:[78]>11 13:[a0-bf]>12 14:[c3]>13 "
            "15:[80-bf]>12 16:[c4-df]>15 17:split(14,16) 18:[a0-bf]>15 19:[e0]>18 20:split(17,19) "
            "21:[80-83]>15 22:[e1]>21 23:split(20,22)");
  // The class templates are released once the instructions have been read.
  builder.deinitClassTemplates();
}

TEST(InstructionProgram, ClassWithoutScalarValuesNeverMatches) {
  // No ranges, all surrogates, or only part of the surrogates: none holds a scalar value, so each
  // compiles to one empty set that matches no byte.
  for (std::vector<CodePointRange> ranges : {std::vector<CodePointRange>{}, {{0xD800, 0xDFFF}}, {{0xD900, 0xDA00}}}) {
    NodeGraph graph;
    EXPECT_EQ(compiled(*graph.codePoints(ranges)), "start=1 | 1:[]>0");
  }
}

TEST(InstructionProgram, RefusesAProgramPastTheCapAtOnce) {
  ParsedPatterns parsed;
  for (const char* pattern : {"((a{1000}){1000}){1000}", "(((a|bc){1000}){1000}){1000}", "(\\w{1000}){1000}",
                              "\\w{1000}", "\\w{146}", "\\p{L}{500}\\p{N}{500}", "(ABCDEFG){1000}{1000}",
                              "((0}){1000}){1000}"}) {
    Result<NfaProgram> program = buildNfaProgram(parsed.parse(pattern, "u"));
    ASSERT_FALSE(program.ok()) << pattern;
    EXPECT_EQ(program.error(), Error::TooLarge) << pattern;
  }
  // Unicode word characters 145 times fit, just.
  Result<NfaProgram> words = buildNfaProgram(parsed.parse("\\w{145}", "u"));
  ASSERT_TRUE(words.ok());
  // 145 copies use more than 99% of kMaxProgramInstructions, which is why \w{146} in the list
  // above is refused.
  EXPECT_GT(words->size() * 100, kMaxProgramInstructions * 99);
}

// A tree deeper than a call stack holds: chains of 120,000.
TEST(InstructionProgram, DeepTreesCompileWithoutRecursion) {
  NodeGraph graph;
  std::vector<RegexNode*> operands;
  for (int i = 0; i < 120000; ++i) operands.push_back(graph.bytes(i % 2 ? "a" : "b"));
  for (bool left : {true, false}) {
    Result<NfaProgram> concatenated = buildNfaProgram(*graph.chain(RegexNodeKind::Concatenation, operands, left));
    ASSERT_TRUE(concatenated.ok());
    // Concatenation gives one instruction per operand plus the match: 120000 + 1.
    EXPECT_EQ(concatenated->size(), 120001u);
    Result<NfaProgram> alternated = buildNfaProgram(*graph.chain(RegexNodeKind::Alternation, operands, left));
    ASSERT_TRUE(alternated.ok());
    // An alternation made only of byte sets merges into one set, so the program is the match plus
    // a single set.
    EXPECT_EQ(alternated->size(), 2u);
  }
  operands.push_back(graph.leaf(RegexNodeKind::StartAnchor));
  // Right-nested, no level is a set alternation: one split per level.
  Result<NfaProgram> mixed = buildNfaProgram(*graph.chain(RegexNodeKind::Alternation, operands, false));
  ASSERT_TRUE(mixed.ok());
  // The match, 120000 sets plus the anchor, and one split for each of the 120000 pairs; every
  // level holds the anchor in its right side, so none merges into a set.
  EXPECT_EQ(mixed->size(), 1u + 120001u + 120000u);
}

}  // namespace
}  // namespace sorvik
