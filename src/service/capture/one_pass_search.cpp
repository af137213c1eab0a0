/*
 * Finds the leftmost match from a start position by walking the program's one-pass tables, with
 * one table lookup per byte. Each attempt restarts from the next candidate start and resets the
 * slots and recorded-match state. The attempt returns at once on a final accepting state.
 * Otherwise it remembers the latest accepting position and returns that once the walk stops. The
 * tables' saved slots and saved_present flag are scratch inside the program, so calls on one
 * program must not overlap.
 */
#include "service/capture/one_pass_search.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "service/capture/capture_assertions.h"

namespace sorvik {
namespace {

// Writes `position` into the slot of each set bit, lowest bit first, clearing that bit each turn;
// a mask of 0b101 writes slots 0 and 2.
void setSlots(std::span<std::uint64_t> slots, std::uint64_t mask, std::uint64_t position) {
  for (; mask != 0; mask &= mask - 1) slots[std::countr_zero(mask)] = position;
}

}  // namespace

OnePassOutcome runOnePass(CaptureProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t start,
                          std::span<std::uint64_t> out) {
  OnePassTables& tables = program.one_pass;
  const std::span<std::uint64_t> slots = out.first(program.slot_count);
  const std::uint64_t end = bytes.size();
  if (start > end) return OnePassOutcome::NoMatch;
  // Steps add up across all attempts of this call; for 100 bytes the budget is 4·100+1024 = 1424.
  const std::uint64_t budget = 4 * end + 1024;
  std::uint64_t steps = 0;
  for (std::uint64_t s = start;; ++s) {
    if (tables.start_bytes_present) {
      const std::optional<std::uint64_t> found = skipToClassByte(tables.start_bytes, bytes, s);
      if (!found) return OnePassOutcome::NoMatch;
      s = *found;
    }
    std::fill(slots.begin(), slots.end(), kUnsetSlot);
    bool recorded = false;
    std::uint64_t recorded_at = 0;
    std::uint64_t recorded_mask = 0;
    tables.saved_present = 0;
    std::uint32_t state = 0;
    for (std::uint64_t p = s;; ++p) {
      const OnePassState& here = tables.states[state];
      // A state that accepts but can continue only records the match, so the walk may still find a
      // longer one.
      if (here.present && captureAssertionHolds(program, here.assertions, here.look, bytes, p)) {
        if (!here.continues) {
          setSlots(slots, here.slot_mask, p);
          return OnePassOutcome::Match;
        }
        recorded = true;
        recorded_at = p;
        recorded_mask = here.slot_mask;
        tables.saved_present = 0;
      }
      if (p == end) break;
      const std::uint16_t index = tables.index[std::size_t{state} * 256 + bytes[p]];
      if (index == 0) break;
      const OnePassTransition& step = tables.transitions[index];
      if (step.conditions != OnePassTransition::kNoConditions &&
          !captureAssertionHolds(program, step.assertions(), step.look(), bytes, p))
        break;
      // Before a later transition overwrites slots, the values belonging to the recorded match are
      // copied once into saved_slots.
      if (step.slot_mask != 0) {
        // The recorded match keeps the slots it was found with.
        if (recorded && !tables.saved_present) {
          std::copy(slots.begin(), slots.end(), tables.saved_slots.begin());
          tables.saved_present = 1;
        }
        setSlots(slots, step.slot_mask, p);
      }
      state = step.next_state;
      ++steps;
    }
    if (recorded) {
      // Restores the slots as they stood when the match was recorded, then stamps that match's own
      // slots at its position.
      if (tables.saved_present) std::copy_n(tables.saved_slots.begin(), slots.size(), slots.begin());
      setSlots(slots, recorded_mask, recorded_at);
      return OnePassOutcome::Match;
    }
    // The budget is checked only after an attempt fails, so one attempt can run past it.
    if (steps > budget) return OnePassOutcome::GaveUp;
    if (s >= end) return OnePassOutcome::NoMatch;
  }
}

}  // namespace sorvik
