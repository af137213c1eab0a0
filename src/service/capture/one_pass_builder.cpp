#include "service/capture/one_pass_builder.h"

#include <limits>
#include <vector>

#include "service/capture/capture_assertions.h"

namespace sorvik {
namespace {

constexpr std::size_t kMaxTransitions = std::numeric_limits<std::uint16_t>::max();

// The conditions gathered along one path of a closure.
struct Path {
  std::uint32_t instruction = 0;
  std::uint64_t slot_mask = 0;
  std::uint8_t assertions = 0;
  std::uint8_t look = kNoLook;
};

class OnePassBuilder {
 public:
  OnePassBuilder(std::span<const CaptureInstruction> instructions, std::uint64_t slot_count)
      : instructions_(instructions),
        state_of_(instructions.size(), kNoState),
        visit_marks_(instructions.size(), 0),
        visit_paths_(instructions.size()),
        work_left_(kOnePassWorkPerInstruction * instructions.size() + kOnePassWorkFloor) {
    tables_.slot_count = slot_count;
    tables_.transitions.emplace_back();  // index 0 means dead
  }

  std::optional<OnePassTables> build(std::uint32_t start) {
    if (!stateFor(start)) return std::nullopt;
    for (std::size_t state = 0; state < entries_.size(); ++state)
      if (!buildState(static_cast<std::uint32_t>(state))) return std::nullopt;
    chooseStartBytes();
    return std::move(tables_);
  }

 private:
  static constexpr std::uint32_t kNoState = 0xFFFFFFFF;

  // The state entered at `entry`, made on first request; none past the cap.
  std::optional<std::uint16_t> stateFor(std::uint32_t entry) {
    if (state_of_[entry] == kNoState) {
      if (entries_.size() >= kMaxOnePassStates) return std::nullopt;
      state_of_[entry] = static_cast<std::uint32_t>(entries_.size());
      entries_.push_back(entry);
      tables_.states.emplace_back();
      tables_.index.resize(tables_.index.size() + 256, 0);
    }
    return static_cast<std::uint16_t>(state_of_[entry]);
  }

  // Walks the closure of the state's entry in priority order. False when
  // the state is not deterministic.
  bool buildState(std::uint32_t state) {
    ++visit_generation_;
    std::vector<Path>& stack = stack_;
    stack.assign(1, Path{entries_[state]});
    bool transitions_before = false;  // before the match, in priority order
    bool transitions_after = false;
    bool matched = false;
    bool conditional_match = false;
    while (!stack.empty()) {
      const Path path = stack.back();
      stack.pop_back();
      if (work_left_-- == 0) return false;
      const std::uint32_t id = path.instruction;
      if (visit_marks_[id] == visit_generation_) {
        // Reached before: the thread machine drops this path only if the
        // first one surely got there whenever this one would.
        const Path& first = visit_paths_[id];
        if ((first.assertions & ~path.assertions) != 0) return false;
        if (first.look != kNoLook && first.look != path.look) return false;
        continue;
      }
      visit_marks_[id] = visit_generation_;
      visit_paths_[id] = path;
      const CaptureInstruction& in = instructions_[id];
      switch (in.op) {
        case CaptureOp::ByteSet:
          if (!addTransition(state, in, path)) return false;
          (matched ? transitions_after : transitions_before) = true;
          break;
        case CaptureOp::Match: {
          OnePassState& record = tables_.states[state];
          record = {path.slot_mask, path.assertions, path.look, 1, transitions_before ? 1u : 0u};
          matched = true;
          conditional_match = path.assertions != 0 || path.look != kNoLook;
          // An unconditional match outranks every path after it.
          if (!conditional_match) stack.clear();
          break;
        }
        case CaptureOp::Split:
          stack.push_back({in.second(), path.slot_mask, path.assertions, path.look});
          stack.push_back({in.first(), path.slot_mask, path.assertions, path.look});
          break;
        case CaptureOp::Save:
          stack.push_back({in.second(), path.slot_mask | (std::uint64_t{1} << in.first()), path.assertions, path.look});
          break;
        case CaptureOp::Look:
          // Two different looks on one path cannot share one mask.
          if (path.look != kNoLook && path.look != in.second()) return false;
          stack.push_back({in.first(), path.slot_mask, path.assertions, static_cast<std::uint8_t>(in.second())});
          break;
        case CaptureOp::LineStart:
        case CaptureOp::LineEnd:
        case CaptureOp::TextStart:
        case CaptureOp::TextEnd:
          stack.push_back(
              {in.first(), path.slot_mask, static_cast<std::uint8_t>(path.assertions | assertionOf(in.op)), path.look});
          break;
      }
    }
    // A match that may not hold, between transitions it outranks and
    // transitions that outrank it: one table cannot tell them apart.
    return !(conditional_match && transitions_before && transitions_after);
  }

  bool addTransition(std::uint32_t state, const CaptureInstruction& in, const Path& path) {
    const std::optional<std::uint16_t> next = stateFor(in.next);
    if (!next || tables_.transitions.size() >= kMaxTransitions) return false;
    const auto index = static_cast<std::uint16_t>(tables_.transitions.size());
    tables_.transitions.push_back(
        {path.slot_mask, path.assertions | (std::uint64_t{path.look} << 8), *next});
    std::uint16_t* row = tables_.index.data() + std::size_t{state} * 256;
    for (unsigned byte = 0; byte < 256; ++byte) {
      if (!hasByte(in.set, static_cast<std::uint8_t>(byte))) continue;
      if (row[byte] != 0) return false;  // two paths consume this byte
      row[byte] = index;
    }
    return true;
  }

  // Attempts need only begin where state 0 can consume the byte, unless
  // it can match without one.
  void chooseStartBytes() {
    if (tables_.states[0].present) return;
    ByteSet set{};
    for (unsigned byte = 0; byte < 256; ++byte)
      if (tables_.index[byte] != 0) set[byte / 64] |= std::uint64_t{1} << (byte % 64);
    if (holdsEveryByte(set)) return;
    tables_.start_bytes = makeSkipAccelerator(set);
    tables_.start_bytes_present = 1;
  }

  std::span<const CaptureInstruction> instructions_;
  OnePassTables tables_;
  std::vector<std::uint32_t> state_of_;
  std::vector<std::uint32_t> entries_;
  std::vector<std::uint32_t> visit_marks_;
  std::vector<Path> visit_paths_;
  std::uint32_t visit_generation_ = 0;
  std::uint64_t work_left_;
  std::vector<Path> stack_;
};

}  // namespace

std::optional<OnePassTables> buildOnePassTables(std::span<const CaptureInstruction> instructions,
                                                std::uint32_t start, std::uint64_t slot_count) {
  return OnePassBuilder(instructions, slot_count).build(start);
}

}  // namespace sorvik
