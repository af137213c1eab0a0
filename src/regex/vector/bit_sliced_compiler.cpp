/*
 * Compiles a parsed regex into a BitSlicedProgram, or into a refusal that carries a status.
 * compileBitSliced first rejects nested repetition with StarHeightWalk and splits the top-level
 * alternation with collectBranches. One BranchCompiler then appends each branch's steps to the
 * shared program and records the branch's first step and step count as an alternative. Byte
 * classes are interned once for the whole program, each as up to four byte ranges or, with more
 * runs, as a gate circuit from CircuitBuilder. Finally a weighted size from classCost and stepCost
 * is checked against kMaxProgramSize, and the summary counts are filled in.
 */
#include "regex/vector/bit_sliced_compiler.h"

#include <algorithm>

namespace sorvik {
namespace {

using Status = BitSlicedStatus;

// Counted per branch over class, anchor, look and repetition nodes. Concatenations, groups and
// empty nodes are free.
constexpr unsigned kMaxBranchNodes = 24;
// Bounds compileBranchNode's recursion, which goes one level deeper per concatenation or group.
constexpr unsigned kMaxBranchDepth = 64;
constexpr std::uint64_t kMaxProgramSize = 4096;
// The star-height walk shares nodes of bounded repetitions; a pattern that
// makes it visit more nodes than this is far past the 24-node cap anyway.
constexpr unsigned kStarHeightVisits = 1u << 16;
// A tree this deep is far past the branch limits; stopping there keeps the
// walk's recursion off the end of a small thread stack.
constexpr unsigned kStarHeightDepth = 1024;

// The step kind of each look code, at entry (code + 7) mod 16; 0 marks a
// code the parser does not make.
constexpr std::uint8_t kLookKinds[16] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 9, 11, 10, 12, 7, 0, 0};

bool sameSet(const ByteSet& a, const ByteSet& b) { return a == b; }

// Bytes 0 to 63 sit in word 0, so the newline is bit 10 there.
constexpr ByteSet kNewlineSet = {std::uint64_t{1} << '\n', 0, 0, 0};
// 0-9 in word 0; A-Z, '_' and a-z in word 1.
constexpr ByteSet kAsciiWordSet = {std::uint64_t{0x3FF} << '0',
                                   (std::uint64_t{0x3FFFFFF} << 1) | (std::uint64_t{1} << 31) | (std::uint64_t{0x3FFFFFF} << 33),
                                   0, 0};

const RegexNode* skipGroup(const RegexNode* node) {
  // Removes exactly one level of capture group.
  return node->kind() == RegexNodeKind::CaptureGroup ? node->capture.child : node;
}

// Star and plus nodes along the deepest path, or none when the walk runs
// out of visits.
struct StarHeightWalk {
  unsigned visits = 0;
  bool exhausted = false;

  unsigned depth = 0;

  // Tracks recursion depth around heightBelow. Past kStarHeightDepth the walk is marked exhausted
  // and every later call returns 0. The caller must therefore check exhausted before trusting the
  // height.
  unsigned starHeight(const RegexNode* node) {
    if (exhausted || depth >= kStarHeightDepth) {
      exhausted = true;
      return 0;
    }
    ++depth;
    const unsigned height = heightBelow(node);
    --depth;
    return height;
  }

  unsigned heightBelow(const RegexNode* node) {
    if (++visits > kStarHeightVisits) {
      exhausted = true;
      return 0;
    }
    switch (node->kind()) {
      case RegexNodeKind::Star:
      // For example, (a*)* gives 1 + (1 + 0) = 2 and is refused as nested, while a*b+ gives max(1,
      // 1) = 1.
      case RegexNodeKind::Plus: return 1 + starHeight(node->repeat.child);
      case RegexNodeKind::Optional: return starHeight(node->repeat.child);
      case RegexNodeKind::CaptureGroup: return starHeight(node->capture.child);
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation: {
        unsigned left = starHeight(node->pair.left);
        // Two is already out of reach; the right side cannot change that.
        if (left >= 2 || exhausted) return left;
        // Nodes shared by a bounded repetition are walked once per reference, which is why visits
        // are capped.
        return std::max(left, starHeight(node->pair.right));
      }
      default: return 0;
    }
  }
};

// Gates of a class circuit by Shannon expansion over bits 7..0.
struct CircuitBuilder {
  const ByteSet& set;
  ClassItem& item;
  unsigned gates = 0;  // made, also past the recorded ones

  // Gates past kMaxCircuitGates are counted but not stored, and all of them return the last stored
  // value. classItemOf compares the final count with kMaxCompiledGates.
  std::uint8_t gate(std::uint8_t left, std::uint8_t right, std::uint8_t op) {
    unsigned index = gates++;
    if (index < kMaxCircuitGates) item.gates[index] = CircuitGate{left, right, op};
    return static_cast<std::uint8_t>(kFirstGateValue + std::min(index, kMaxCircuitGates - 1));
  }

  std::uint8_t buildClassCircuit(int bit, unsigned prefix) {
    // prefix collects the bits chosen above. At bit -1 it is a whole byte, and the result is a
    // constant.
    if (bit < 0) return hasByte(set, static_cast<std::uint8_t>(prefix)) ? kTrueValue : kFalseValue;
    const std::uint8_t low = buildClassCircuit(bit - 1, prefix);
    const std::uint8_t high = buildClassCircuit(bit - 1, prefix | (1u << bit));
    const auto plane = static_cast<std::uint8_t>(kPlaneValue + bit);
    const auto not_plane = static_cast<std::uint8_t>(kNotPlaneValue + bit);
    // Equal halves mean this bit does not matter. For the set of all odd bytes, bit 0 yields the
    // plane itself for every prefix, each higher bit then sees equal halves, and no gate is
    // needed.
    if (low == high) return low;
    if (low == kFalseValue && high == kTrueValue) return plane;
    if (low == kTrueValue && high == kFalseValue) return not_plane;
    // When one half is a constant, a single gate suffices. Only two non-constant halves need the
    // three-gate select at the end.
    if (low == kFalseValue) return gate(plane, high, kGateAnd);
    if (low == kTrueValue) return gate(not_plane, high, kGateOr);
    if (high == kFalseValue) return gate(not_plane, low, kGateAnd);
    if (high == kTrueValue) return gate(plane, low, kGateOr);
    const std::uint8_t with_bit = gate(plane, high, kGateAnd);
    const std::uint8_t without_bit = gate(not_plane, low, kGateAnd);
    return gate(with_bit, without_bit, kGateOr);
  }
};

struct BranchCompiler {
  BitSlicedProgram& program;
  const BitSlicedOptions& options;
  // Index of this branch's first step in the shared step array. Steps before it belong to earlier
  // branches and are never merged into.
  unsigned branch_first_step = 0;
  // Bytes the branch must consume at the least. A value of 0 makes compileBitSliced refuse the
  // branch.
  unsigned min_length = 0;
  unsigned node_count = 0;
  // 256 + class index after a class operation, 0 after an anchor or look:
  // only a class operation may grow by merging.
  std::uint16_t last_marker = 0;

  void startBranch() {
    // startBranch must run before each branch so that merging, min_length and the node limit all
    // restart.
    branch_first_step = program.step_count;
    min_length = 0;
    node_count = 0;
    last_marker = 0;
  }

  Status internClass(const ByteSet& set, std::uint8_t& index) {
    // Classes are matched by byte set across all branches, so a set used twice takes one item.
    for (unsigned k = 0; k < program.class_item_count; ++k) {
      if (sameSet(program.class_sets[k], set)) {
        index = static_cast<std::uint8_t>(k);
        return Status::Built;
      }
    }
    if (program.class_item_count >= kMaxSlicedClasses) return Status::TooLarge;
    ClassItem item;
    // classItemOf fails when the circuit needs too many gates.
    if (!classItemOf(set, item)) return Status::TooLarge;
    index = program.class_item_count++;
    program.class_items[index] = item;
    // The set is kept beside its item so later calls can compare against it.
    program.class_sets[index] = set;
    return Status::Built;
  }

  // The previous step, when it is a class step of this branch on `index`.
  SlicedStep* mergeableStep(std::uint8_t index, SlicedStepKind kind) {
    // The marker stops merging across an anchor or look, even when the step before that is on the
    // same class.
    if (program.step_count == branch_first_step || last_marker != 256 + index) return nullptr;
    SlicedStep& step = program.sliced_steps[program.step_count - 1];
    return step.step_kind == kind && step.class_index == index ? &step : nullptr;
  }

  Status addStep(SlicedStepKind kind, std::uint8_t index, unsigned slots) {
    if (program.step_count >= kMaxSlicedSteps) return Status::TooLarge;
    if (program.slot_count + slots > kMaxCarrySlots) return Status::TooLarge;
    // Only the consuming kinds start with repeat_count 1. Anchors and looks get 0.
    const bool counted = kind == SlicedStepKind::Consume || kind == SlicedStepKind::Optional || kind == SlicedStepKind::Star;
    // Each step records the first of its slots, and slots are handed out in step order.
    program.sliced_steps[program.step_count++] =
        SlicedStep{kind, index, static_cast<std::uint8_t>(counted ? 1 : 0), static_cast<std::uint8_t>(program.slot_count)};
    program.slot_count = static_cast<std::uint8_t>(program.slot_count + slots);
    return Status::Built;
  }

  // One more occurrence in a Consume or Optional run: merged into the
  // previous step while its run has room, else a step of its own.
  Status addOccurrence(SlicedStepKind kind, std::uint8_t index) {
    SlicedStep* previous = mergeableStep(index, kind);
    // For example, "aa" makes one Consume step with repeat_count 2 and two slots, and "a?a?"
    // likewise makes one Optional step.
    if (previous != nullptr && previous->repeat_count < kMaxStepRepeat) {
      if (program.slot_count >= kMaxCarrySlots) return Status::TooLarge;
      // The previous step took the last slots, so its next one is free.
      ++previous->repeat_count;
      ++program.slot_count;
      return Status::Built;
    }
    return addStep(kind, index, 1);
  }

  // min 0 or 1, max 1 or unbounded.
  Status addClassRun(const ByteSet& set, unsigned min, bool unbounded) {
    // A class holding the newline is accepted only in line-window mode.
    if (hasByte(set, '\n') && !options.line_window) return Status::NewlineClass;
    std::uint8_t index = 0;
    if (Status s = internClass(set, index); s != Status::Built) return s;
    min_length += min;
    if (min == 1) {
      if (Status s = addOccurrence(SlicedStepKind::Consume, index); s != Status::Built) return s;
    }
    // a+ becomes Consume followed by Star. A Star right after a Star on the same class, as in
    // a*a*, adds no step, since a*a* matches the same as a*.
    if (unbounded) {
      if (mergeableStep(index, SlicedStepKind::Star) == nullptr) {
        if (Status s = addStep(SlicedStepKind::Star, index, 1); s != Status::Built) return s;
      }
    } else if (min == 0) {
      if (Status s = addOccurrence(SlicedStepKind::Optional, index); s != Status::Built) return s;
    }
    // Set after the steps are added so that the next run on the same class may merge into them.
    last_marker = static_cast<std::uint16_t>(256 + index);
    return Status::Built;
  }

  Status addAnchor(SlicedStepKind kind, const ByteSet* set, unsigned slots) {
    std::uint8_t index = 0;
    if (set != nullptr) {
      if (Status s = internClass(*set, index); s != Status::Built) return s;
    }
    // A step with no set still records class index 0.
    if (Status s = addStep(kind, index, slots); s != Status::Built) return s;
    last_marker = 0;
    return Status::Built;
  }

  // The parser's form of a bounded repetition: opt(cat(x, opt(cat(x, ...)))).
  Status compileOptionalChain(const RegexNode* node, const ByteSet* previous) {
    node = skipGroup(node);
    if (node->kind() == RegexNodeKind::ByteSet) {
      // Every level must use the set of the level above. A three-level chain such as a{0,3}
      // becomes one Optional step with repeat_count 3 by merging in addOccurrence.
      if (previous != nullptr && !sameSet(*previous, node->set)) return Status::UnsupportedRepetition;
      return addClassRun(node->set, 0, false);
    }
    if (node->kind() != RegexNodeKind::Concatenation) return Status::UnsupportedRepetition;
    const RegexNode* first = skipGroup(node->pair.left);
    const RegexNode* rest = node->pair.right;
    if (first->kind() != RegexNodeKind::ByteSet || rest->kind() != RegexNodeKind::Optional) {
      return Status::UnsupportedRepetition;
    }
    if (previous != nullptr && !sameSet(*previous, first->set)) return Status::UnsupportedRepetition;
    if (Status s = addClassRun(first->set, 0, false); s != Status::Built) return s;
    // The chain's recursion is not counted by depth or node_count. Each level takes a carry slot,
    // though, so kMaxCarrySlots ends a long chain with TooLarge.
    return compileOptionalChain(rest->repeat.child, &first->set);
  }

  Status compileRepeat(const RegexNode* node, unsigned min, bool unbounded) {
    switch (node->kind()) {
      case RegexNodeKind::ByteSet: return addClassRun(node->set, min, unbounded);
      case RegexNodeKind::CodePointClass: return Status::CodePointClass;
      case RegexNodeKind::CaptureGroup: return compileRepeat(node->capture.child, min, unbounded);
      case RegexNodeKind::Concatenation:
        // Only a bounded optional concatenation is accepted, and only in the parser's chain form.
        if (min == 0 && !unbounded) return compileOptionalChain(node, nullptr);
        return Status::UnsupportedRepetition;
      default: return Status::UnsupportedRepetition;
    }
  }

  Status compileBranchNode(const RegexNode* node, unsigned depth) {
    if (depth > kMaxBranchDepth) return Status::TooLarge;
    switch (node->kind()) {
      case RegexNodeKind::Empty: return Status::Built;
      case RegexNodeKind::Concatenation:
        if (Status s = compileBranchNode(node->pair.left, depth + 1); s != Status::Built) return s;
        return compileBranchNode(node->pair.right, depth + 1);
      case RegexNodeKind::CaptureGroup: return compileBranchNode(node->capture.child, depth + 1);
      case RegexNodeKind::Alternation: return Status::InnerAlternation;
      default: break;
    }
    // Structural nodes have already returned above; every other node is charged here.
    if (++node_count > kMaxBranchNodes) return Status::TooLarge;
    switch (node->kind()) {
      case RegexNodeKind::ByteSet: return addClassRun(node->set, 1, false);
      case RegexNodeKind::CodePointClass: return Status::CodePointClass;
      case RegexNodeKind::StartAnchor: return addAnchor(SlicedStepKind::LineStart, &kNewlineSet, 1);
      case RegexNodeKind::EndAnchor: return addAnchor(SlicedStepKind::LineEnd, &kNewlineSet, 0);
      case RegexNodeKind::BufferStart: return addAnchor(SlicedStepKind::BufferStart, nullptr, 0);
      case RegexNodeKind::BufferEnd: return addAnchor(SlicedStepKind::BufferEnd, nullptr, 0);
      case RegexNodeKind::Look: {
        if (options.unicode) return Status::UnicodeWordLook;
        // Only the low four bits of the look code choose the table entry.
        const std::uint8_t kind = kLookKinds[((node->look & 0x0F) + 7) % 16];
        // A truth table the parser never makes has no step.
        if (kind == 0) return Status::UnsupportedRepetition;
        // Looks test word bytes, so they intern the ASCII word set and take one slot.
        return addAnchor(static_cast<SlicedStepKind>(kind), &kAsciiWordSet, 1);
      }
      case RegexNodeKind::Star: return compileRepeat(node->repeat.child, 0, true);
      case RegexNodeKind::Plus: return compileRepeat(node->repeat.child, 1, true);
      case RegexNodeKind::Optional: return compileRepeat(node->repeat.child, 0, false);
      default: return Status::UnsupportedRepetition;
    }
  }
};

// Groups are followed and alternations split; counting stops at five.
void collectBranches(const RegexNode* node, const RegexNode* branches[], unsigned& count) {
  while (node->kind() == RegexNodeKind::CaptureGroup) node = node->capture.child;
  // count may end one above kMaxSlicedAlternatives, which compileBitSliced refuses. Only the first
  // kMaxSlicedAlternatives branches are stored.
  if (count > kMaxSlicedAlternatives) return;
  if (node->kind() == RegexNodeKind::Alternation) {
    collectBranches(node->pair.left, branches, count);
    collectBranches(node->pair.right, branches, count);
    return;
  }
  if (count < kMaxSlicedAlternatives) branches[count] = node;
  ++count;
}

// Fixed weight for each class form. A circuit costs 8 per gate, so a 20-gate class costs 160.
std::uint64_t classCost(const ClassItem& item) {
  switch (item.item_kind) {
    case ClassItemKind::NoByte:
    case ClassItemKind::AnyByte: return 0;
    case ClassItemKind::OneByte: return 64;
    case ClassItemKind::OneRange: return 272;
    case ClassItemKind::TwoRanges: return 552;
    case ClassItemKind::ThreeRanges: return 832;
    case ClassItemKind::FourRanges: return 1112;
    case ClassItemKind::Circuit: return 8u * item.gate_count;
  }
  return 0;
}

std::uint64_t stepCost(const SlicedStep& step) {
  switch (step.step_kind) {
    case SlicedStepKind::Consume:
    // Each merged occurrence costs 40, so a step with repeat_count 3 costs 120.
    case SlicedStepKind::Optional: return 40u * step.repeat_count;
    case SlicedStepKind::Star: return 56;
    default: return 16;
  }
}

// A refused program carries nothing but its status.
BitSlicedProgram refused(Status status) {
  BitSlicedProgram program;
  program.status = status;
  return program;
}

}  // namespace

bool classItemOf(const ByteSet& set, ClassItem& item) {
  // The item is reset so that fields from an earlier use do not carry over.
  item = ClassItem();
  unsigned runs = 0;
  for (unsigned b = 0; b < 256;) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) {
      ++b;
      continue;
    }
    unsigned end = b;
    while (end < 255 && hasByte(set, static_cast<std::uint8_t>(end + 1))) ++end;
    // Runs past the fourth are counted but not stored, because a circuit is built instead.
    if (runs < 4) {
      item.range_pairs[runs][0] = static_cast<std::uint8_t>(b);
      item.range_pairs[runs][1] = static_cast<std::uint8_t>(end);
    }
    ++runs;
    b = end + 1;
  }
  if (runs <= 4) {
    static constexpr ClassItemKind kByRuns[] = {ClassItemKind::NoByte, ClassItemKind::OneRange, ClassItemKind::TwoRanges,
                                                ClassItemKind::ThreeRanges, ClassItemKind::FourRanges};
    item.item_kind = kByRuns[runs];
    // [a-z] is one run, 97..122, and becomes OneRange. A single full run 0..255 becomes AnyByte, a
    // one-byte run becomes OneByte, and an empty set gets NoByte from the table.
    if (runs == 1 && item.range_pairs[0][0] == 0 && item.range_pairs[0][1] == 255) item.item_kind = ClassItemKind::AnyByte;
    if (runs == 1 && item.range_pairs[0][0] == item.range_pairs[0][1]) item.item_kind = ClassItemKind::OneByte;
    return true;
  }
  // Cleared again so the range pairs written above do not remain in a circuit item.
  item = ClassItem();
  item.item_kind = ClassItemKind::Circuit;
  CircuitBuilder builder{set, item};
  const std::uint8_t root = builder.buildClassCircuit(7, 0);
  if (builder.gates > kMaxCompiledGates) return false;
  item.gate_count = static_cast<std::uint8_t>(builder.gates);
  item.root_value = root;
  return true;
}

std::uint64_t bitSlicedSize(const BitSlicedProgram& program) {
  // 832 is the base charge. One OneByte class plus one Consume step with repeat_count 2 gives 832
  // + 64 + 80 = 976.
  std::uint64_t size = 832;
  for (unsigned k = 0; k < program.class_item_count; ++k) size += classCost(program.class_items[k]);
  for (unsigned i = 0; i < program.step_count; ++i) size += stepCost(program.sliced_steps[i]);
  return size;
}

BitSlicedProgram compileBitSliced(const RegexNode* root, const BitSlicedOptions& options) {
  StarHeightWalk walk;
  const unsigned height = walk.starHeight(root);
  // exhausted is checked first, since height may be too low once the walk has been cut short.
  if (walk.exhausted) return refused(Status::TooLarge);
  if (height >= 2) return refused(Status::NestedRepetition);

  const RegexNode* branches[kMaxSlicedAlternatives] = {};
  unsigned branch_count = 0;
  collectBranches(root, branches, branch_count);
  // A count above the limit means collectBranches dropped branches.
  if (branch_count < 1 || branch_count > kMaxSlicedAlternatives) return refused(Status::TooLarge);

  BitSlicedProgram program;
  program.line_window = options.line_window ? 1 : 0;
  program.unicode = options.unicode ? 1 : 0;
  BranchCompiler compiler{program, options};
  for (unsigned i = 0; i < branch_count; ++i) {
    compiler.startBranch();
    if (Status s = compiler.compileBranchNode(branches[i], 0); s != Status::Built) return refused(s);
    const unsigned emitted = program.step_count - compiler.branch_first_step;
    // A branch that can match empty, such as a? or ^ alone, has min_length 0 and refuses the whole
    // program.
    if (compiler.min_length < 1 || emitted == 0) return refused(Status::MatchesEmpty);
    // The first step and step count are stored in 8 bits each.
    program.alternatives[i] = SlicedAlternative{static_cast<std::uint8_t>(compiler.branch_first_step),
                                                static_cast<std::uint8_t>(emitted)};
  }
  program.alternative_count = static_cast<std::uint8_t>(branch_count);

  program.size = bitSlicedSize(program);
  if (program.size > kMaxProgramSize) return refused(Status::CostTooHigh);
  std::uint64_t op_cost = 0;
  // op_cost sums only the steps, leaving out the classes and the base charge, and is clamped to 16
  // bits.
  for (unsigned i = 0; i < program.step_count; ++i) op_cost += stepCost(program.sliced_steps[i]);
  program.op_cost = static_cast<std::uint16_t>(std::min<std::uint64_t>(op_cost, 65535));
  for (unsigned k = 0; k < program.class_item_count; ++k) {
    if (program.class_items[k].item_kind == ClassItemKind::Circuit) ++program.gated_classes;
    else ++program.plain_classes;
  }
  // present is set only after every check has passed.
  program.present = 1;
  return program;
}

}  // namespace sorvik
