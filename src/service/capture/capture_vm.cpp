#include "service/capture/capture_vm.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "service/capture/capture_assertions.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A fresh thread's slots: nothing set yet.
const std::array<std::uint64_t, kMaxCaptureSlots> kUnsetSlots = [] {
  std::array<std::uint64_t, kMaxCaptureSlots> slots;
  slots.fill(kUnsetSlot);
  return slots;
}();

class CaptureVm {
 public:
  CaptureVm(CaptureProgram& program, Bytes bytes)
      : program_(program), scratch_(program.vm), bytes_(bytes), slot_count_(program.slot_count) {}

  // A new generation: every instruction may be reached once more.
  void advance() {
    if (++scratch_.generation == 0) {
      std::fill_n(scratch_.marks.get(), program_.instructions.size(), 0u);
      scratch_.generation = 1;
    }
  }

  // Adds the closure of `entry` at `position` to `list`, the thread
  // reaching it with the slots in `work`: depth first, first targets
  // before second, each instruction once per generation. A save changes
  // one working slot and has it put back once its branch is explored.
  // Everything after a match is outranked by it, so the closure stops
  // there, possibly leaving `work` changed.
  void captureEpsilonClosure(CaptureThreads& list, std::uint32_t entry, std::uint64_t* work,
                             std::uint64_t position) {
    CaptureClosureEntry* stack = scratch_.stack.get();
    std::uint32_t* marks = scratch_.marks.get();
    const std::uint32_t generation = scratch_.generation;
    std::size_t depth = 0;
    stack[depth++] = {entry};
    while (depth > 0) {
      // Field by field: a whole-entry load would wait on the narrower
      // stores that pushed it.
      const CaptureClosureEntry& top = stack[--depth];
      if (top.slot != CaptureClosureEntry::kNoRestore) {
        work[top.slot] = top.value;
        continue;
      }
      // Along one path, a second target or a restore waiting on the stack.
      for (std::uint32_t id = top.instruction; marks[id] != generation;) {
        marks[id] = generation;
        const CaptureInstruction& in = program_.instructions[id];
        if (in.op == CaptureOp::ByteSet || in.op == CaptureOp::Match) {
          list.ids[list.count++] = id;
          copySlots(list.slots.get() + std::uint64_t{id} * slot_count_, work);
          if (in.op == CaptureOp::Match) return;
          break;
        }
        if (in.op == CaptureOp::Split) {
          stack[depth++] = {in.second()};
        } else if (in.op == CaptureOp::Save) {
          stack[depth++] = {0, in.first(), work[in.first()]};
          work[in.first()] = position;
          id = in.second();
          continue;
        } else if (!captureAssertionHolds(program_, assertionOf(in.op),
                                          in.op == CaptureOp::Look ? in.second() : kNoLook, bytes_, position)) {
          break;
        }
        id = in.first();
      }
    }
  }

  // A new thread at `position`, its slots unset.
  void startClosure(CaptureThreads& list, std::uint64_t position) {
    std::uint64_t work[kMaxCaptureSlots];
    copySlots(work, kUnsetSlots.data());
    captureEpsilonClosure(list, scratch_.start, work, position);
  }

  void copySlots(std::uint64_t* to, const std::uint64_t* from) const {
    for (std::uint64_t i = 0; i < slot_count_; ++i) to[i] = from[i];
  }

  // The first match thread of the list hands its slots to the caller and
  // cuts every thread after it.
  bool checkMatch(CaptureThreads& list, std::span<std::uint64_t> out) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const std::uint32_t id = list.ids[i];
      if (program_.instructions[id].op != CaptureOp::Match) continue;
      copySlots(out.data(), list.slots.get() + std::uint64_t{id} * slot_count_);
      list.count = i;
      return true;
    }
    return false;
  }

  bool run(std::uint64_t start, std::span<std::uint64_t> out) {
    std::fill(out.begin(), out.end(), kUnsetSlot);
    const std::uint64_t end = bytes_.size();
    if (start > end) return false;
    CaptureThreads* current = &scratch_.current;
    CaptureThreads* next = &scratch_.next;
    advance();
    current->count = 0;
    startClosure(*current, start);
    bool matched = checkMatch(*current, out);
    // The list holds only threads that start at the position.
    bool fresh = true;
    for (std::uint64_t p = start; p < end; ++p) {
      if (matched && current->count == 0) return true;
      if (fresh && !matched && scratch_.start_bytes_present && !hasByte(scratch_.start_bytes.byte_set, bytes_[p])) {
        // No thread takes this byte: only a later start can match.
        const std::optional<std::uint64_t> found = skipToClassByte(scratch_.start_bytes, bytes_, p + 1);
        if (!found) return false;
        p = *found;
        advance();
        current->count = 0;
        startClosure(*current, p);
      }
      advance();
      next->count = 0;
      const std::uint8_t byte = bytes_[p];
      // A thread's row is its closure's working copy: the row is not
      // read again once the thread has stepped.
      for (std::uint32_t i = 0; i < current->count; ++i) {
        const std::uint32_t id = current->ids[i];
        const CaptureInstruction& in = program_.instructions[id];
        if (in.op == CaptureOp::ByteSet && hasByte(in.set, byte))
          captureEpsilonClosure(*next, in.next, current->slots.get() + std::uint64_t{id} * slot_count_, p + 1);
      }
      fresh = next->count == 0;
      // A match starting here ranks below every thread already running.
      if (!matched) startClosure(*next, p + 1);
      std::swap(current, next);
      if (checkMatch(*current, out)) matched = true;
    }
    return matched;
  }

 private:
  CaptureProgram& program_;
  CaptureVmScratch& scratch_;
  Bytes bytes_;
  std::uint64_t slot_count_;
};

}  // namespace

bool runCaptureVm(CaptureProgram& program, Bytes bytes, std::uint64_t start, std::span<std::uint64_t> slots) {
  return CaptureVm(program, bytes).run(start, slots.first(program.slot_count));
}

}  // namespace sorvik
