// The slow reading of a bit-sliced program that the matcher must agree
// with: one accumulator over the positions 0..n per alternative, each step
// applied position by position as the answer is defined. Also a builder of
// programs by hand and a text of a program's steps for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "regex/vector/bit_sliced_compiler.h"
#include "regex/vector/bit_sliced_program.h"

namespace sorvik::testing {

// Membership by the item's own recipe, not by the compiler's byte set.
inline bool itemHolds(const ClassItem& item, std::uint8_t x) {
  auto in = [&](unsigned r) { return item.range_pairs[r][0] <= x && x <= item.range_pairs[r][1]; };
  switch (item.item_kind) {
    case ClassItemKind::NoByte: return false;
    case ClassItemKind::AnyByte: return true;
    case ClassItemKind::OneByte: return x == item.range_pairs[0][0];
    case ClassItemKind::OneRange:
    case ClassItemKind::TwoRanges:
    case ClassItemKind::ThreeRanges:
    case ClassItemKind::FourRanges: {
      const unsigned count = static_cast<unsigned>(item.item_kind) - 2;
      for (unsigned r = 0; r < count; ++r)
        if (in(r)) return true;
      return false;
    }
    case ClassItemKind::Circuit: {
      bool values[kFirstGateValue + kMaxCircuitGates] = {};
      for (unsigned j = 0; j < 8; ++j) {
        values[j] = (x >> j) & 1;
        values[kNotPlaneValue + j] = !values[j];
      }
      values[kTrueValue] = true;
      for (unsigned g = 0; g < item.gate_count; ++g) {
        const CircuitGate& gate = item.gates[g];
        const bool l = values[gate.left_value], r = values[gate.right_value];
        values[kFirstGateValue + g] = gate.gate_op == kGateAnd ? (l && r) : (l || r);
      }
      return values[item.root_value];
    }
  }
  return false;
}

inline bool referenceMatch(const BitSlicedProgram& program, std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  for (unsigned a = 0; a < program.alternative_count; ++a) {
    std::vector<char> acc(n + 1, 1);
    const SlicedAlternative& alt = program.alternatives[a];
    for (unsigned i = alt.first_step; i < alt.first_step + alt.step_count; ++i) {
      const SlicedStep& step = program.sliced_steps[i];
      const ClassItem& item = program.class_items[step.class_index];
      auto c = [&](std::size_t p) { return p < n && itemHolds(item, bytes[p]); };
      std::vector<char> next(acc);
      switch (step.step_kind) {
        case SlicedStepKind::Consume:
        case SlicedStepKind::Optional:
          for (unsigned r = 0; r < step.repeat_count; ++r) {
            std::vector<char> moved(n + 1, 0);
            for (std::size_t p = 1; p <= n; ++p) moved[p] = acc[p - 1] && c(p - 1);
            for (std::size_t p = 0; p <= n; ++p)
              acc[p] = step.step_kind == SlicedStepKind::Consume ? moved[p] : (acc[p] || moved[p]);
          }
          next = acc;
          break;
        case SlicedStepKind::Star:
          for (std::size_t p = 1; p <= n; ++p) next[p] = acc[p] || (next[p - 1] && c(p - 1));
          break;
        default:
          for (std::size_t p = 0; p <= n; ++p) {
            const bool before = p > 0 && c(p - 1);
            const bool at = c(p);
            bool holds = true;
            switch (step.step_kind) {
              case SlicedStepKind::LineStart: holds = p == 0 || before; break;
              case SlicedStepKind::LineEnd: holds = p == n || at; break;
              case SlicedStepKind::BufferStart: holds = p == 0; break;
              case SlicedStepKind::BufferEnd: holds = p == n; break;
              case SlicedStepKind::WordBoundary: holds = before != at; break;
              case SlicedStepKind::NotWordBoundary: holds = before == at; break;
              case SlicedStepKind::WordStart: holds = !before && at; break;
              case SlicedStepKind::WordEnd: holds = before && !at; break;
              case SlicedStepKind::StartHalf: holds = !before; break;
              case SlicedStepKind::EndHalf: holds = !at; break;
              default: break;
            }
            next[p] = acc[p] && holds;
          }
          break;
      }
      acc = next;
    }
    for (char bit : acc)
      if (bit) return true;
  }
  return false;
}

// A set of structure a circuit can follow: membership decided by a few
// high bits and a few low bits. Random ones need anywhere up to and past
// the compiler's 16 gates.
template <class Random>
ByteSet randomCircuitSet(Random& random) {
  ByteSet set{};
  const unsigned shape = random() % 3;
  const unsigned f = static_cast<unsigned>(random()), g = static_cast<unsigned>(random() % 16), half = random() % 2;
  for (unsigned b = 0; b < 256; ++b) {
    bool in = false;
    if (shape == 0) in = ((f >> (b >> 4)) & 1) && (b & 0xF) < (half ? 8u : 16u);
    if (shape == 1) in = (f >> (b >> 3)) & 1;
    if (shape == 2) in = ((f >> (b >> 5)) & 1) && ((g >> (b & 3)) & 1);
    if (in) addByteRange(set, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  }
  return set;
}

// A pattern of one to three branches of byte classes, anchors and looks
// under every quantifier, many of them in the compiler's reach.
template <class Random>
std::string randomSlicedPattern(Random& random) {
  static const char* const kAtoms[] = {"a", "b", "[ab]", "[^a]", ".", "_", "[a-c_]", "\\w", "\\b", "\\B", "\\<", "\\>",
                                       "^", "$", "\\A", "\\z", "(ab)", "(a)", "\\b{start-half}", "\\b{end-half}"};
  static const char* const kQuantifiers[] = {"", "", "", "?", "*", "+", "{2}", "{1,3}", "{0,2}", "??", "+?"};
  std::string pattern;
  const unsigned branches = 1 + random() % 3;
  for (unsigned br = 0; br < branches; ++br) {
    if (br > 0) pattern += "|";
    const unsigned length = 1 + random() % 4;
    for (unsigned i = 0; i < length; ++i) {
      pattern += kAtoms[random() % std::size(kAtoms)];
      pattern += kQuantifiers[random() % std::size(kQuantifiers)];
    }
  }
  return pattern;
}

// Programs by hand: classes from byte sets, alternatives of steps whose
// carry slots are handed out in order.
class SlicedProgramBuilder {
 public:
  std::uint8_t addClass(const ByteSet& set) {
    ClassItem item;
    if (!classItemOf(set, item)) ADD_FAILURE() << "class out of the compiler's reach";
    const std::uint8_t index = program_.class_item_count++;
    program_.class_items[index] = item;
    program_.class_sets[index] = set;
    return index;
  }
  std::uint8_t addClass(std::string_view members) {
    ByteSet set{};
    for (char m : members) addByteRange(set, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m));
    return addClass(set);
  }
  void startAlternative() {
    SlicedAlternative& alt = program_.alternatives[program_.alternative_count++];
    alt.first_step = program_.step_count;
    alt.step_count = 0;
  }
  void step(SlicedStepKind kind, std::uint8_t class_index = 0, std::uint8_t repeat = 1) {
    const bool counted = kind == SlicedStepKind::Consume || kind == SlicedStepKind::Optional;
    const bool slotless = kind == SlicedStepKind::LineEnd || kind == SlicedStepKind::BufferStart ||
                          kind == SlicedStepKind::BufferEnd;
    const std::uint8_t run = counted ? repeat : kind == SlicedStepKind::Star ? 1 : 0;
    program_.sliced_steps[program_.step_count++] = SlicedStep{kind, class_index, run, program_.slot_count};
    program_.slot_count = static_cast<std::uint8_t>(program_.slot_count + (counted ? repeat : slotless ? 0 : 1));
    ++program_.alternatives[program_.alternative_count - 1].step_count;
  }
  const BitSlicedProgram& program() const { return program_; }
  std::uint8_t slotsUsed() const { return program_.slot_count; }
  std::uint8_t stepsUsed() const { return program_.step_count; }

 private:
  BitSlicedProgram program_;
};

// "C0x2@0" consume of class 0 twice from slot 0; O optional, S star, then
// ^ $ \A \z and the looks b B < > sh eh with their class and slot;
// alternatives joined by " | ".
inline std::string stepsText(const BitSlicedProgram& program) {
  static const char* const kNames[] = {"C", "O", "S", "^", "$", "\\A", "\\z", "b", "B", "<", ">", "sh", "eh"};
  std::string text;
  for (unsigned a = 0; a < program.alternative_count; ++a) {
    if (a > 0) text += " |";
    const SlicedAlternative& alt = program.alternatives[a];
    for (unsigned i = alt.first_step; i < alt.first_step + alt.step_count; ++i) {
      const SlicedStep& step = program.sliced_steps[i];
      text += (text.empty() ? "" : " ") + std::string(kNames[static_cast<unsigned>(step.step_kind)]);
      if (step.step_kind == SlicedStepKind::BufferStart || step.step_kind == SlicedStepKind::BufferEnd) continue;
      text += std::to_string(step.class_index);
      if (step.step_kind == SlicedStepKind::Consume || step.step_kind == SlicedStepKind::Optional)
        text += "x" + std::to_string(step.repeat_count);
      if (step.step_kind != SlicedStepKind::LineEnd) text += "@" + std::to_string(step.carry_slot);
    }
  }
  return text;
}

}  // namespace sorvik::testing
