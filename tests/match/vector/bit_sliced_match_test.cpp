/*
 * Tests the bit-sliced matcher by running each program on every runnable vector path and through
 * bitSlicedMatch, and requiring the same answer each time. Programs come from three sources: built
 * by hand through SlicedProgramBuilder, drawn at random within the compiler's bounds, or compiled
 * from parsed patterns. The expected answer comes from referenceMatch, from a hand-written table,
 * or, for compiled patterns, from endsOf and treeMatches, which read the regex tree directly.
 * Buffer lengths sit around multiples of 128 and 1024, which the case names call chunks and
 * blocks.
 */
#include "match/vector/bit_sliced_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "match/vector/bit_sliced_kernels.h"
#include "regex/node_test_support.h"
#include "regex/vector/bit_sliced_compiler.h"
#include "support/bit_sliced_reference.h"
#include "support/finder_test_support.h"

namespace sorvik {
namespace {

using Kind = SlicedStepKind;
using testing::bytesOf;
using testing::ExactBuffer;
using testing::pathName;
using testing::referenceMatch;
using testing::runnablePaths;
using testing::SlicedProgramBuilder;

// Every path, read from a block of exactly the buffer's size.
void expectOnEveryPath(const BitSlicedProgram& program, std::span<const std::uint8_t> bytes, bool expected) {
  // The copy is made once and shared by every path and by the dispatching call below, so all of
  // them read the same bytes.
  ExactBuffer exact(bytes);
  for (VectorPath path : runnablePaths())
    ASSERT_EQ(bitSlicedMatchOnPath(path, program, exact.bytes()), expected) << pathName(path) << " n=" << bytes.size();
  // The dispatching entry point, which takes no path, must give the same answer as each explicit
  // path.
  ASSERT_EQ(bitSlicedMatch(program, exact.bytes()), expected);
}

// Adds each character as a one-byte range, so an empty string gives the empty set.
ByteSet setOf(std::string_view members) {
  ByteSet set{};
  for (char m : members) addByteRange(set, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m));
  return set;
}

// Plane j must hold bit j of every byte, with byte p at bit p. For example, a byte 0x05 at
// position 2 sets bit 2 in planes 0 and 2 and clears it in the other six.
TEST(BitSlicedMatch, TransposedPlanesHoldEachBytesBits) {
  std::mt19937 random(3);
  std::uint8_t chunk[128];
  for (std::uint8_t& b : chunk) b = static_cast<std::uint8_t>(random());
  ChunkBits planes[8];
  transposeBitPlanes(planes, chunk);
  for (unsigned j = 0; j < 8; ++j)
    for (unsigned p = 0; p < 128; ++p) ASSERT_EQ(static_cast<unsigned>((planes[j] >> p) & 1), (chunk[p] >> j) & 1u);
}

// Programs by hand for the cases the compiler never emits alone.
struct EdgeStep {
  Kind kind;
  char cls;  // 'w' ASCII word, 'n' newline, '*' every byte, '0' the zero byte, else that byte
  // Passed to builder.step as the step's repeat count.
  std::uint8_t repeat = 1;
};
struct EdgeCase {
  const char* name;
  std::vector<std::vector<EdgeStep>> alternatives;
  std::string buffer;
  bool expected;
};

// Each distinct cls character becomes one class, added the first time it appears. The index reused
// from the `classes` string is taken to equal the index addClass returned, so classes must be
// added in the same order they enter the string. For steps 'a', '0', 'a', the first 'a' gets 0,
// '0' gets 1, and the second 'a' finds 0 again.
BitSlicedProgram programOf(const std::vector<std::vector<EdgeStep>>& alternatives) {
  SlicedProgramBuilder builder;
  std::string classes;
  auto classIndex = [&](char cls) -> std::uint8_t {
    if (std::size_t at = classes.find(cls); at != std::string::npos) return static_cast<std::uint8_t>(at);
    classes += cls;
    ByteSet set{};
    if (cls == 'w') set = setOf("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    else if (cls == 'n') set = setOf("\n");
    else if (cls == '*') addByteRange(set, 0, 255);
    else if (cls == '0') addByteRange(set, 0, 0);
    else set = setOf(std::string(1, cls));
    return builder.addClass(set);
  };
  // Each inner vector becomes one alternative. An empty outer vector gives a program with no
  // alternatives, which the table expects never to match. {{}} gives one alternative with no
  // steps, which the table expects to match any buffer, the empty one included.
  for (const auto& steps : alternatives) {
    builder.startAlternative();
    for (const EdgeStep& s : steps) builder.step(s.kind, classIndex(s.cls), s.repeat);
  }
  return builder.program();
}

TEST(BitSlicedMatch, EdgesOfTheAnswer) {
  using namespace std::string_literals;
  // The `s` suffix keeps the zero byte in "a\0"s; a plain literal converted to a string would stop
  // before it.
  const EdgeCase cases[] = {
      {"empty: buffer start", {{{Kind::BufferStart, 'a'}}}, "", true},
      {"empty: buffer end", {{{Kind::BufferEnd, 'a'}}}, "", true},
      {"empty: line start", {{{Kind::LineStart, 'n'}}}, "", true},
      {"empty: line end", {{{Kind::LineEnd, 'n'}}}, "", true},
      {"empty: star", {{{Kind::Star, 'a'}}}, "", true},
      {"empty: consume", {{{Kind::Consume, 'a'}}}, "", false},
      {"empty: consume of every byte", {{{Kind::Consume, '*'}}}, "", false},
      {"empty: word boundary", {{{Kind::WordBoundary, 'w'}}}, "", false},
      {"empty: not a word boundary", {{{Kind::NotWordBoundary, 'w'}}}, "", true},
      {"empty: word start", {{{Kind::WordStart, 'w'}}}, "", false},
      {"three of every byte, two bytes", {{{Kind::Consume, '*', 3}}}, "ab", false},
      {"three of every byte, three bytes", {{{Kind::Consume, '*', 3}}}, "abc", true},
      {"zero byte class past the end", {{{Kind::Consume, 'a'}, {Kind::Consume, '0'}}}, "a", false},
      {"zero byte class inside", {{{Kind::Consume, 'a'}, {Kind::Consume, '0'}}}, "a\0"s, true},
      {"end half at n", {{{Kind::Consume, 'b'}, {Kind::EndHalf, 'w'}, {Kind::BufferEnd, 'a'}}}, "ab", true},
      {"line start at 0", {{{Kind::LineStart, 'n'}, {Kind::Consume, 'x'}}}, "xa", true},
      {"line start after newline", {{{Kind::LineStart, 'n'}, {Kind::Consume, 'x'}}}, "ax\nx", true},
      {"no line start mid line", {{{Kind::LineStart, 'n'}, {Kind::Consume, 'x'}}}, "ax", false},
      {"line end at n", {{{Kind::Consume, 'x'}, {Kind::LineEnd, 'n'}}}, "ax", true},
      {"line end before newline", {{{Kind::Consume, 'x'}, {Kind::LineEnd, 'n'}}}, "x\na", true},
      {"no line end mid line", {{{Kind::Consume, 'x'}, {Kind::LineEnd, 'n'}}}, "xa", false},
      {"word boundary at 0", {{{Kind::BufferStart, 'a'}, {Kind::WordBoundary, 'w'}}}, "a", true},
      {"no word boundary at 0", {{{Kind::BufferStart, 'a'}, {Kind::WordBoundary, 'w'}}}, " a", false},
      {"word boundary at n", {{{Kind::WordBoundary, 'w'}, {Kind::BufferEnd, 'a'}}}, " a", true},
      {"no word boundary at n", {{{Kind::WordBoundary, 'w'}, {Kind::BufferEnd, 'a'}}}, "a ", false},
      {"word start never at n", {{{Kind::WordStart, 'w'}, {Kind::BufferEnd, 'a'}}}, "a", false},
      {"word end at n", {{{Kind::WordEnd, 'w'}, {Kind::BufferEnd, 'a'}}}, "a", true},
      {"start half at 0", {{{Kind::BufferStart, 'a'}, {Kind::StartHalf, 'w'}}}, "a", true},
      {"start half after a word byte", {{{Kind::Consume, 'a'}, {Kind::StartHalf, 'w'}}}, "aa", false},
      {"not a word boundary between words", {{{Kind::Consume, 'a'}, {Kind::NotWordBoundary, 'w'}, {Kind::Consume, 'b'}}}, "ab", true},
      {"optional run", {{{Kind::Consume, 'x'}, {Kind::Optional, 'a', 3}, {Kind::Consume, 'y'}}}, "xaaay", true},
      {"optional run too long", {{{Kind::Consume, 'x'}, {Kind::Optional, 'a', 3}, {Kind::Consume, 'y'}}}, "xaaaay", false},
      {"no steps, empty buffer", {{}}, "", true},
      {"no steps", {{}}, "abc", true},
      {"second alternative", {{{Kind::Consume, 'q'}}, {{Kind::Consume, 'b'}}}, "abc", true},
      {"no alternatives, empty buffer", {}, "", false},
      {"no alternatives", {}, "abc", false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BitSlicedProgram program = programOf(c.alternatives);
    // The reference is held to the table as well, so a wrong reference fails here before the
    // vector paths are compared with it.
    ASSERT_EQ(referenceMatch(program, bytesOf(c.buffer)), c.expected);
    expectOnEveryPath(program, bytesOf(c.buffer), c.expected);
  }
}

// A buffer of '-' with texts laid at offsets, later ones over earlier.
struct BoundaryCase {
  const char* name;
  const char* pattern;
  std::size_t length;
  std::vector<std::pair<std::size_t, std::string>> texts;
  bool expected;
};

TEST(BitSlicedMatch, ChunkAndBlockBoundaries) {
  // The digit run covers 101..899, past several 128-byte steps. The broken case then puts '-' at
  // 600, inside the run.
  const std::string digits(799, '5');
  const BoundaryCase cases[] = {
      {"127 bytes, one final call", "wxyz", 127, {{123, "wxyz"}}, true},
      {"128 bytes, ends at byte 127, final call over 0 bytes", "xyz", 128, {{125, "xyz"}}, true},
      {"200 bytes, ends at byte 127", "xyz", 200, {{125, "xyz"}}, true},
      {"consume across 126..129", "wxyz", 300, {{126, "wxyz"}}, true},
      {"consume across 126..129 broken", "wxyz", 300, {{126, "wxyz"}, {128, "-"}}, false},
      {"1023 bytes, seven chunks and 127", "wxyz", 1023, {{1019, "wxyz"}}, true},
      {"1024 bytes, ends at byte 1023, final call over 0 bytes", "xyz", 1024, {{1021, "xyz"}}, true},
      {"1025 bytes, block then one byte", "xyz", 1025, {{1022, "xyz"}}, true},
      {"block into tail, 1022..1025", "wxyz", 1100, {{1022, "wxyz"}}, true},
      {"block into block, 1022..1025", "wxyz", 2100, {{1022, "wxyz"}}, true},
      {"2048 bytes, ends at byte 2047", "xyz", 2048, {{2045, "xyz"}}, true},
      {"2048 bytes, ends at byte 1023", "xyz", 2048, {{1021, "xyz"}}, true},
      {"star through chunks", "q[0-9]+z", 1500, {{100, "q"}, {101, digits}, {900, "z"}}, true},
      {"star through chunks broken", "q[0-9]+z", 1500, {{100, "q"}, {101, digits}, {900, "z"}, {600, "-"}}, false},
      {"star into the end", "q[0-9]*$", 1024, {{100, "q"}, {101, std::string(923, '7')}}, true},
      {"line start at chunk start", "^x", 300, {{127, "\n"}, {128, "x"}}, true},
      {"no line start at chunk start", "^x", 300, {{128, "x"}}, false},
      {"line start at block start", "^x", 1100, {{1023, "\n"}, {1024, "x"}}, true},
      {"no line start at block start", "^x", 1100, {{1024, "x"}}, false},
      {"line end at n", "x$", 1024, {{1023, "x"}}, true},
      {"buffer start", "\\Ax", 1024, {{0, "x"}}, true},
      {"no buffer start at chunk start", "\\Ax", 1024, {{128, "x"}}, false},
      {"buffer end", "x\\z", 1025, {{1024, "x"}}, true},
      {"no buffer end", "x\\z", 1025, {{1000, "x"}}, false},
      {"word byte before block start", "\\bx", 1100, {{1023, "a"}, {1024, "x"}}, false},
      {"no word byte before block start", "\\bx", 1100, {{1024, "x"}}, true},
  };
  ParsedPatterns parsed;
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BitSlicedProgram program = compileBitSliced(&parsed.parse(c.pattern, "m"), BitSlicedOptions{});
    // Every pattern in this table must compile to a program; a case that fails to build would
    // otherwise test nothing.
    ASSERT_EQ(program.status, BitSlicedStatus::Built);
    std::string buffer(c.length, '-');
    // Each text replaces exactly its own length at its offset. For example, {128, "-"} written
    // over "wxyz" at 126 turns the 'y' into '-'.
    for (const auto& [at, text] : c.texts) buffer.replace(at, text.size(), text);
    // A text reaching past the end would lengthen the buffer through replace; this catches that
    // mistake in the table.
    ASSERT_EQ(buffer.size(), c.length);
    ASSERT_EQ(referenceMatch(program, bytesOf(buffer)), c.expected);
    expectOnEveryPath(program, bytesOf(buffer), c.expected);
  }
}

#ifndef NDEBUG
TEST(BitSlicedMatchDeathTest, ProgramsPastTheCompilersBoundsStopDebugBuilds) {
  SlicedProgramBuilder builder;
  builder.addClass(setOf("a"));
  builder.startAlternative();
  builder.step(Kind::Consume, 0, 2);
  // Three copies of one valid program (class 'a', Consume repeated twice). Each copy has one field
  // moved out of range: a class index with only one class, a carry slot of 63, and a repeat count
  // of 0. Each must stop the run with a message naming withinCompilerBounds.
  BitSlicedProgram no_such_class = builder.program();
  no_such_class.sliced_steps[0].class_index = 1;
  BitSlicedProgram past_the_slots = builder.program();
  past_the_slots.sliced_steps[0].carry_slot = 63;
  BitSlicedProgram zero_repeat = builder.program();
  zero_repeat.sliced_steps[0].repeat_count = 0;
  for (const BitSlicedProgram* program : {&no_such_class, &past_the_slots, &zero_repeat})
    EXPECT_DEATH(bitSlicedMatch(*program, bytesOf("aa")), "withinCompilerBounds");
}
#endif

// Random programs within the compiler's bounds, over a small alphabet so
// that matches come and go.
constexpr char kAlphabet[] = "ab_ \n\x00\xff";

// Six outcomes: 0 gives every byte, 1 the empty set, 2 spaced single bytes plus some alphabet
// bytes, and 3 to 5 a random subset of the alphabet.
ByteSet randomSet(std::mt19937& random) {
  ByteSet set{};
  switch (random() % 6) {
    case 0: addByteRange(set, 0, 255); break;
    case 1: break;
    case 2:  // many runs: a circuit
      // Starts at 0..2 and steps by 2..6. For example, a start of 1 and a step of 3 add 1, 4, 7
      // and so on, giving many separate runs.
      for (unsigned b = random() % 3; b < 256; b += 2 + random() % 5) addByteRange(set, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
      for (char m : kAlphabet) if (random() % 2) addByteRange(set, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m));
      break;
    default:
      for (char m : kAlphabet) if (random() % 2) addByteRange(set, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m));
  }
  return set;
}

// Draws 1..kMaxSlicedClasses classes, each redrawn until classItemOf accepts it. Alternatives
// number 0 one time in eight, otherwise 1..kMaxSlicedAlternatives. Each alternative gets up to
// five steps, and the total stops at kMaxSlicedSteps.
BitSlicedProgram randomProgram(std::mt19937& random) {
  SlicedProgramBuilder builder;
  const unsigned classes = 1 + random() % kMaxSlicedClasses;
  for (unsigned k = 0; k < classes; ++k) {
    ByteSet set = randomSet(random);
    ClassItem item;
    while (!classItemOf(set, item)) set = randomSet(random);
    builder.addClass(set);
  }
  const unsigned alternatives = random() % 8 == 0 ? 0 : 1 + random() % kMaxSlicedAlternatives;
  for (unsigned a = 0; a < alternatives; ++a) {
    builder.startAlternative();
    const unsigned steps = random() % 6;
    for (unsigned s = 0; s < steps && builder.stepsUsed() < kMaxSlicedSteps; ++s) {
      // Casts 0..12 into Kind, so all 13 values must be valid step kinds.
      const auto kind = static_cast<Kind>(random() % 13);
      // One time in four the repeat is 1..32; otherwise it is 1..3.
      const std::uint8_t repeat = static_cast<std::uint8_t>(1 + (random() % 4 == 0 ? random() % 32 : random() % 3));
      // Charges a step as many carry slots as its repeat. The alternative ends once a step would
      // pass kMaxCarrySlots.
      if (builder.slotsUsed() + repeat > kMaxCarrySlots) break;
      builder.step(kind, static_cast<std::uint8_t>(random() % classes), repeat);
    }
  }
  return builder.program();
}

std::string randomBuffer(std::mt19937& random, std::size_t length) {
  std::string buffer(length, ' ');
  for (char& c : buffer) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return buffer;
}

// Each length from 0 to 2100 gets one fresh buffer. The 64 programs are used in turn by length
// modulo 64.
TEST(BitSlicedMatch, RandomProgramsAgreeWithTheReferenceAtEveryLength) {
  std::mt19937 random(11);
  std::vector<BitSlicedProgram> programs;
  for (int i = 0; i < 64; ++i) programs.push_back(randomProgram(random));
  unsigned matched = 0;
  for (std::size_t length = 0; length <= 2100; ++length) {
    const BitSlicedProgram& program = programs[length % programs.size()];
    const std::string buffer = randomBuffer(random, length);
    const bool expected = referenceMatch(program, bytesOf(buffer));
    matched += expected;
    expectOnEveryPath(program, bytesOf(buffer), expected);
  }
  // Both answers are common enough to be tested.
  EXPECT_GT(matched, 300u);
  // The bounds on the 2101 answers fail the test if either answer becomes rare.
  EXPECT_LT(matched, 1800u);
}

TEST(BitSlicedMatch, ProgramAtEveryBoundOverEveryByte) {
  // Six classes, two of them circuits of 16 gates; 24 steps in four
  // alternatives taking all 64 carry slots.
  std::mt19937 random(5);
  SlicedProgramBuilder builder;
  unsigned circuits = 0;
  // Tries up to 100000 random circuit sets and keeps the first two whose gate count reaches
  // kMaxCompiledGates.
  for (int trial = 0; trial < 100000 && circuits < 2; ++trial) {
    const ByteSet set = testing::randomCircuitSet(random);
    ClassItem item;
    if (classItemOf(set, item) && item.gate_count == kMaxCompiledGates) {
      builder.addClass(set);
      ++circuits;
    }
  }
  ASSERT_EQ(circuits, 2u);
  builder.addClass(setOf("ab"));
  ByteSet high{};
  addByteRange(high, 0x80, 0xFF);
  builder.addClass(high);
  builder.addClass(setOf("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"));
  builder.addClass(setOf("\n"));
  const Kind kinds[] = {Kind::Consume, Kind::Star, Kind::Optional, Kind::WordBoundary, Kind::LineStart, Kind::NotWordBoundary};
  // (a + s) % 6 runs through all six values as s does, so every alternative has one Consume and
  // one Optional at repeat 6 and four steps at 1. That is 4 × (6 + 6 + 4) = 64 slots, which the
  // assertions below check against kMaxCarrySlots.
  for (unsigned a = 0; a < 4; ++a) {
    builder.startAlternative();
    for (unsigned s = 0; s < 6; ++s) {
      const Kind kind = kinds[(a + s) % 6];
      const bool counted = kind == Kind::Consume || kind == Kind::Optional;
      builder.step(kind, static_cast<std::uint8_t>((a + s) % 6), counted ? 6 : 1);
    }
  }
  const BitSlicedProgram& program = builder.program();
  ASSERT_EQ(program.step_count, kMaxSlicedSteps);
  ASSERT_EQ(program.slot_count, kMaxCarrySlots);
  ASSERT_EQ(program.class_item_count, kMaxSlicedClasses);

  // Lengths on both sides of 128, 256, 1024, 1152 and 2048.
  for (std::size_t length : {0, 1, 126, 127, 128, 129, 255, 256, 1023, 1024, 1025, 1151, 1152, 2047, 2048, 2049}) {
    for (unsigned start = 0; start < 256; start += 51) {
      std::string buffer(length, ' ');
      // Byte i is start + 7i plus 0..2, modulo 256, so the longer buffers pass through the whole
      // byte range. The six starts 0, 51, …, 255 shift where each buffer begins.
      for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>((start + i * 7 + (random() % 3)) & 0xFF);
      expectOnEveryPath(program, bytesOf(buffer), referenceMatch(program, bytesOf(buffer)));
    }
  }
}

// What a pattern's tree means, read directly: the end positions of a
// match of `node` that starts at `at`, anchors and looks as the steps
// define them.
std::vector<char> endsOf(const RegexNode* node, std::string_view b, std::size_t at) {
  // Returns n + 1 flags, where flag q is set when a match starting at `at` can end at q. `word`
  // tests ASCII word bytes and treats every position at or past n as non-word.
  const std::size_t n = b.size();
  std::vector<char> ends(n + 1, 0);
  auto word = [&](std::size_t p) {
    if (p >= n) return false;
    const unsigned char c = static_cast<unsigned char>(b[p]);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  // Unions the end sets of child matches begun at every start flagged in `starts`.
  auto from = [&](const RegexNode* child, const std::vector<char>& starts) {
    std::vector<char> out(n + 1, 0);
    for (std::size_t p = 0; p <= n; ++p)
      if (starts[p]) {
        std::vector<char> e = endsOf(child, b, p);
        for (std::size_t q = 0; q <= n; ++q) out[q] |= e[q];
      }
    return out;
  };
  // Adds one more child match at a time until no new end appears. The set only grows and holds at
  // most n + 1 positions, so the loop ends.
  auto closure = [&](const RegexNode* child, std::vector<char> set) {
    for (bool grew = true; grew;) {
      grew = false;
      std::vector<char> more = from(child, set);
      for (std::size_t q = 0; q <= n; ++q)
        if (more[q] && !set[q]) set[q] = grew = true;
    }
    return set;
  };
  std::vector<char> self(n + 1, 0);
  self[at] = 1;
  switch (node->kind()) {
    case RegexNodeKind::Empty: return self;
    case RegexNodeKind::ByteSet:
      if (at < n && hasByte(node->set, static_cast<std::uint8_t>(b[at]))) ends[at + 1] = 1;
      return ends;
    // Holds at the buffer start or just after any newline, which is the multi-line reading.
    case RegexNodeKind::StartAnchor: return (at == 0 || b[at - 1] == '\n') ? self : ends;
    case RegexNodeKind::EndAnchor: return (at == n || b[at] == '\n') ? self : ends;
    case RegexNodeKind::BufferStart: return at == 0 ? self : ends;
    case RegexNodeKind::BufferEnd: return at == n ? self : ends;
    case RegexNodeKind::Look: {
      // The bit index is 2 × (word before) + (word at). For example, between 'a' and ' ' the index
      // is 2, so the look holds there only if bit 2 of node->look is set.
      const unsigned bit = 2u * (at > 0 && word(at - 1)) + word(at);
      return ((node->look >> bit) & 1) ? self : ends;
    }
    case RegexNodeKind::Concatenation: return from(node->pair.right, endsOf(node->pair.left, b, at));
    case RegexNodeKind::Alternation: {
      ends = endsOf(node->pair.left, b, at);
      std::vector<char> right = endsOf(node->pair.right, b, at);
      for (std::size_t q = 0; q <= n; ++q) ends[q] |= right[q];
      return ends;
    }
    // Star starts from the zero-repetition end `self`; Plus starts from one child match.
    case RegexNodeKind::Star: return closure(node->repeat.child, self);
    case RegexNodeKind::Plus: return closure(node->repeat.child, endsOf(node->repeat.child, b, at));
    case RegexNodeKind::Optional:
      ends = endsOf(node->repeat.child, b, at);
      ends[at] = 1;
      return ends;
    case RegexNodeKind::CaptureGroup: return endsOf(node->capture.child, b, at);
    case RegexNodeKind::CodePointClass: break;
  }
  // A code-point class, or any kind not handled above, fails the test instead of giving an answer.
  ADD_FAILURE() << "node out of the compiler's reach";
  return ends;
}

// An unanchored search: any start and any reachable end counts as a match.
bool treeMatches(const RegexNode* root, std::string_view b) {
  for (std::size_t at = 0; at <= b.size(); ++at)
    for (char end : endsOf(root, b, at))
      if (end) return true;
  return false;
}

// Half the patterns are parsed with "m" and half without. Only those that compile are sampled, and
// at least 250 of the 3000 must compile. Buffers are 0..23 bytes long, small enough for the
// recursive tree reading.
TEST(BitSlicedMatch, CompiledPatternsMeanWhatTheirTreeMeans) {
  std::mt19937 random(17);
  ParsedPatterns parsed;
  unsigned built = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string pattern = testing::randomSlicedPattern(random);
    const RegexNode& root = parsed.parse(pattern, random() % 2 ? "m" : "");
    const BitSlicedProgram program = compileBitSliced(&root, BitSlicedOptions{});
    if (program.status != BitSlicedStatus::Built) continue;
    ++built;
    for (int sample = 0; sample < 6; ++sample) {
      std::string buffer(random() % 24, ' ');
      for (char& c : buffer) c = "ab_ \n-"[random() % 6];
      SCOPED_TRACE(pattern + " over \"" + buffer + "\"");
      const bool expected = treeMatches(&root, buffer);
      ASSERT_EQ(referenceMatch(program, bytesOf(buffer)), expected);
      expectOnEveryPath(program, bytesOf(buffer), expected);
    }
  }
  EXPECT_GT(built, 250u);
}

}  // namespace
}  // namespace sorvik
