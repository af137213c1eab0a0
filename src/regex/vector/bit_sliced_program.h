// The bit-sliced program: a pattern reduced to at most four alternatives,
// each a straight sequence of steps over at most six byte classes. The
// compiler (bit_sliced_compiler.h) writes it, the matcher
// (match/vector/bit_sliced_match.h) reads the front part; both go by this one
// record, so a class's recipe is the matcher's class item and an operation
// of the compiler is the matcher's step.
#pragma once

#include <cstdint>

#include "regex/syntax/byte_set.h"

namespace sorvik {

inline constexpr unsigned kMaxSlicedClasses = 6;
inline constexpr unsigned kMaxSlicedSteps = 24;
inline constexpr unsigned kMaxSlicedAlternatives = 4;
inline constexpr unsigned kMaxCarrySlots = 64;
inline constexpr unsigned kMaxCircuitGates = 40;    // room in a class item
inline constexpr unsigned kMaxCompiledGates = 16;   // what the compiler keeps
inline constexpr unsigned kMaxStepRepeat = 32;

// How a class item decides membership; the numbers are the recipe kinds.
enum class ClassItemKind : std::uint8_t {
  NoByte = 0,
  AnyByte = 1,
  OneByte = 2,      // lo of the first pair
  OneRange = 3,     // the first pair, inclusive
  TwoRanges = 4,
  ThreeRanges = 5,
  FourRanges = 6,
  Circuit = 7,      // gates over the bit planes, answer in root_value
};

// Operand and root values of a circuit: plane j is bit j of the byte.
inline constexpr std::uint8_t kPlaneValue = 0;         // 0..7
inline constexpr std::uint8_t kNotPlaneValue = 8;      // 8..15, complement of plane v - 8
inline constexpr std::uint8_t kFalseValue = 16;
inline constexpr std::uint8_t kTrueValue = 17;
inline constexpr std::uint8_t kFirstGateValue = 18;    // 18 + g, output of gate g

inline constexpr std::uint8_t kGateOr = 0;
inline constexpr std::uint8_t kGateAnd = 1;

struct CircuitGate {
  std::uint8_t left_value = 0;
  std::uint8_t right_value = 0;
  std::uint8_t gate_op = kGateOr;
};

struct ClassItem {
  CircuitGate gates[kMaxCircuitGates] = {};
  std::uint8_t gate_count = 0;
  std::uint8_t root_value = kFalseValue;
  ClassItemKind item_kind = ClassItemKind::NoByte;
  std::uint8_t range_pairs[4][2] = {};  // inclusive (lo, hi); the range kinds' count of them
};

// What a step does to the accumulator of positions; the numbers are the
// compiler's operation kinds. Word steps test the ASCII word class.
enum class SlicedStepKind : std::uint8_t {
  Consume = 0,          // repeat_count occurrences of the class
  Optional = 1,         // up to repeat_count occurrences
  Star = 2,             // any number of occurrences
  LineStart = 3,        // position 0 or after a byte of the class ('\n')
  LineEnd = 4,          // the end, or before a byte of the class
  BufferStart = 5,
  BufferEnd = 6,
  WordBoundary = 7,
  NotWordBoundary = 8,
  WordStart = 9,
  WordEnd = 10,
  StartHalf = 11,       // no word byte before
  EndHalf = 12,         // no word byte at
};

struct SlicedStep {
  SlicedStepKind step_kind = SlicedStepKind::Consume;
  std::uint8_t class_index = 0;   // ignored by BufferStart and BufferEnd
  std::uint8_t repeat_count = 0;  // 1..32 for Consume and Optional, 1 for Star, else 0
  std::uint8_t carry_slot = 0;    // first carry slot the step owns
};
static_assert(sizeof(SlicedStep) == 4);

struct SlicedAlternative {
  std::uint8_t first_step = 0;
  std::uint8_t step_count = 0;
};

// Why the compiler left a pattern out; Built when it did not.
enum class BitSlicedStatus : std::uint8_t {
  Built = 0,
  MatchesEmpty = 1,          // a branch can match the empty string or emits no operation
  NestedRepetition = 2,
  CodePointClass = 3,
  UnicodeWordLook = 4,
  UnsupportedRepetition = 5,
  InnerAlternation = 6,
  NewlineClass = 7,          // a class holding '\n' outside line-window mode
  TooLarge = 8,
  CostTooHigh = 9,
};

struct BitSlicedProgram {
  // Read by the matcher.
  ClassItem class_items[kMaxSlicedClasses] = {};
  std::uint8_t class_item_count = 0;
  SlicedStep sliced_steps[kMaxSlicedSteps] = {};
  SlicedAlternative alternatives[kMaxSlicedAlternatives] = {};
  std::uint8_t alternative_count = 0;

  // The compiler's bookkeeping; the matcher reads none of it.
  BitSlicedStatus status = BitSlicedStatus::Built;
  ByteSet class_sets[kMaxSlicedClasses] = {};  // shares equal classes
  std::uint8_t step_count = 0;                 // steps in use, all alternatives
  std::uint8_t slot_count = 0;                 // carry slots in use
  std::uint8_t line_window = 0;                // classes may hold '\n'
  std::uint8_t unicode = 0;                    // word looks are refused
  std::uint64_t size = 0;                      // estimated circuit size
  std::uint16_t op_cost = 0;                   // the steps' part of it, held to 65535
  std::uint8_t plain_classes = 0;              // items with a range recipe
  std::uint8_t gated_classes = 0;              // items with a circuit
  std::uint8_t present = 0;                    // built and kept
};

}  // namespace sorvik
