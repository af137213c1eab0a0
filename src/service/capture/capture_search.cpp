/*
 * Sends a capture search to the engine the program was built with. For PCRE2, it runs the borrowed
 * code with the program's own match data and copies the offset vector into the slots. A one-pass
 * program tries its tables first and falls back to the thread machine when they give up; once the
 * give-ups reach the limit, the tables are switched off. All other programs go straight to the
 * thread machine. Group names resolve through the program's name list, or through PCRE2's name
 * table using a NUL-terminated stack copy.
 */
#include "service/capture/capture_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <string_view>

#include "service/capture/capture_vm.h"
#include "service/capture/one_pass_search.h"

namespace sorvik {
namespace {

// After this many give-ups the one-pass tables are left for good.
constexpr std::uint32_t kOnePassGiveUps = 16;

// The stack buffer in captureGroupNumber holds this many bytes plus the terminating NUL.
constexpr std::size_t kMaxPcre2NameBytes = 127;

bool pcre2Search(CaptureProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t start,
                 std::span<std::uint64_t> slots) {
  if (start > bytes.size()) return false;
  CapturePcre2& pcre2 = program.pcre2;
  // An empty span may have no address, which PCRE2 refuses.
  const auto* subject = bytes.data() != nullptr ? bytes.data() : reinterpret_cast<const std::uint8_t*>("");
  const int rc = pcre2_match(pcre2.code, subject, bytes.size(), start, 0, pcre2.scratch.matchData(),
                             pcre2.scratch.matchContext());
  if (rc < 0) {
    // Any other negative code, such as a hit limit, is counted in the scratch and still reported
    // as no match.
    if (rc != PCRE2_ERROR_NOMATCH) pcre2.scratch.countMatchError();
    return false;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(pcre2.scratch.matchData());
  // Slots past ovector_entries get kUnsetSlot: with 4 slots and 2 entries, slots 2 and 3 stay
  // unset.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i < pcre2.ovector_entries ? ovector[i] : kUnsetSlot;
  return true;
}

}  // namespace

bool captureSearch(CaptureProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t start,
                   std::span<std::uint64_t> slots) {
  if (slots.size() < program.slot_count) return false;
  // Only the program's own slots are written; any extra caller slots are left untouched.
  slots = slots.first(program.slot_count);
  switch (program.engine) {
    case CaptureEngine::Pcre2: return pcre2Search(program, bytes, start, slots);
    case CaptureEngine::OnePass:
      if (!program.one_pass_disabled) {
        const OnePassOutcome outcome = runOnePass(program, bytes, start, slots);
        if (outcome != OnePassOutcome::GaveUp) return outcome == OnePassOutcome::Match;
        // The attempt that reaches the limit still falls through to the thread machine below, so
        // it gets an answer.
        if (++program.give_ups >= kOnePassGiveUps) program.one_pass_disabled = 1;
      }
      return runCaptureVm(program, bytes, start, slots);
    case CaptureEngine::ThreadMachine: break;
  }
  return runCaptureVm(program, bytes, start, slots);
}

std::optional<std::uint32_t> captureGroupIndex(std::span<const NamedGroup> names, std::string_view name) {
  for (const NamedGroup& entry : names)
    if (entry.name == name) return entry.index;
  return std::nullopt;
}

std::optional<std::uint32_t> captureGroupNumber(const CaptureProgram& program, std::string_view name) {
  if (program.engine != CaptureEngine::Pcre2) return captureGroupIndex(program.group_names, name);
  if (name.size() > kMaxPcre2NameBytes) return std::nullopt;
  // PCRE2 reads the name up to its NUL; one inside the name names nothing.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  char terminated[kMaxPcre2NameBytes + 1];
  std::memcpy(terminated, name.data(), name.size());
  terminated[name.size()] = '\0';
  const int number =
      pcre2_substring_number_from_name(program.pcre2.code, reinterpret_cast<PCRE2_SPTR>(terminated));
  if (number < 0) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

}  // namespace sorvik
