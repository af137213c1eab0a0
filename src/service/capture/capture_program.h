// The capture program of one pattern: what the capture engine needs to find
// the leftmost match at or after a position together with the offsets of
// its capture groups. It holds one of three engines: one-pass tables that
// fall back to a thread machine, the thread machine alone, or PCRE2.
//
// Capture slots: group g owns slot 2g (start) and 2g + 1 (end), group 0 is
// the whole match; a slot is a byte offset into the searched bytes, and an
// unset slot holds all ones. At most 64 slots (32 groups, group 0
// included): the one-pass tables keep one bit per slot in a u64.
//
// Every search changes the record (thread lists, visit marks, the
// generation, the saved slots, the give-up counter), so one program serves
// one thread at a time. Built by capture_builder.h, searched through
// capture_search.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "match/literals/skip_accelerator.h"
#include "match/pcre/pcre2_scratch.h"
#include "regex/pcre/pcre2_pattern.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/group_names.h"

namespace sorvik {

inline constexpr std::uint64_t kUnsetSlot = ~std::uint64_t{0};
inline constexpr std::uint64_t kMaxCaptureSlots = 64;

// What an instruction does in the closure at position p.
enum class CaptureOp : std::uint8_t {
  ByteSet = 0,    // a thread: consumes one byte of `set` and goes on at `next`
  Split = 1,      // first() before second(): the first target has priority
  Save = 2,       // slot first() = p, then second() with the changed slots
  LineStart = 3,  // on to first() where a line starts
  LineEnd = 4,    // on to first() where a line ends
  TextStart = 5,  // on to first() at p = 0
  TextEnd = 6,    // on to first() at the end of the bytes
  Look = 7,       // on to first() where the word context passes look mask second()
  Match = 8,      // a thread that reports a match
};

struct CaptureInstruction {
  union {
    ByteSet set{};                   // ByteSet
    std::uint32_t operands[2];       // every other kind, as CaptureOp says
  };
  std::uint32_t next = 0;  // ByteSet: where a consumed byte leads
  CaptureOp op = CaptureOp::Match;

  std::uint32_t first() const { return operands[0]; }
  std::uint32_t second() const { return operands[1]; }
};

// One list of the thread machine: instruction ids in priority order, and
// for every instruction id a row of slot_count slots (an instruction is in
// a list at most once per generation).
struct CaptureThreads {
  std::unique_ptr<std::uint32_t[]> ids;
  std::uint32_t count = 0;
  std::unique_ptr<std::uint64_t[]> slots;
};

// A pending step of a closure: explore `instruction`, or, when `slot` is
// not kNoRestore, put `value` back into that slot once the branch that
// changed it is done.
struct CaptureClosureEntry {
  static constexpr std::uint32_t kNoRestore = 0xFFFFFFFF;
  std::uint32_t instruction = 0;
  std::uint32_t slot = kNoRestore;
  std::uint64_t value = 0;
};

// The thread machine's working memory, sized by the program when it is
// built so that no search allocates.
struct CaptureVmScratch {
  CaptureThreads current;
  CaptureThreads next;
  // The generation in which each instruction was last reached.
  std::unique_ptr<std::uint32_t[]> marks;
  // Two entries per instruction visited, plus the entry itself.
  std::unique_ptr<CaptureClosureEntry[]> stack;
  std::uint32_t start = 0;
  std::uint32_t generation = 0;
  // The bytes the threads of the start instruction's closure can consume,
  // when that closure cannot match without one: while no other thread
  // runs, the machine moves straight to the next such byte.
  SkipAccelerator start_bytes;
  std::uint8_t start_bytes_present = 0;
};

// Assertion bits of the one-pass records; each means what the instruction
// of the same name means.
inline constexpr std::uint8_t kAssertLineStart = 1;
inline constexpr std::uint8_t kAssertLineEnd = 2;
inline constexpr std::uint8_t kAssertTextStart = 4;
inline constexpr std::uint8_t kAssertTextEnd = 8;
// A look mask with all four bits set asks nothing of the word context.
inline constexpr std::uint8_t kNoLook = 0x0F;

// What a one-pass state does when it is reached: whether (and under which
// conditions) the pattern can match here, with the slots to set to the
// position when it does.
struct OnePassState {
  std::uint64_t slot_mask = 0;
  std::uint8_t assertions = 0;
  std::uint8_t look = kNoLook;
  std::uint8_t present = 0;
  // Transitions outrank the match: it is recorded and the search goes on
  // (the last match recorded wins). 0: the match is taken at once.
  std::uint32_t continues = 0;
};

// One transition: the slots set to the position before the byte is
// consumed, the conditions that must hold there (assertion bits in the low
// byte, the look mask in the next), and the state after the byte.
struct OnePassTransition {
  static constexpr std::uint64_t kNoConditions = std::uint64_t{kNoLook} << 8;
  std::uint64_t slot_mask = 0;
  std::uint64_t conditions = kNoConditions;
  std::uint16_t next_state = 0;

  std::uint8_t assertions() const { return static_cast<std::uint8_t>(conditions); }
  std::uint8_t look() const { return static_cast<std::uint8_t>(conditions >> 8); }
};

// The deterministic form of a program in which, from every state, each
// byte can be consumed along one path at most.
struct OnePassTables {
  std::vector<std::uint16_t> index;  // state × 256 + byte → transition; 0 = dead
  std::vector<OnePassState> states;  // state 0 is where every attempt begins
  std::vector<OnePassTransition> transitions;  // entry 0 is never used
  // The bytes state 0 can consume, when it cannot match without one: an
  // attempt only begins at such a byte.
  SkipAccelerator start_bytes;
  std::uint8_t start_bytes_present = 0;
  // The slots of the recorded match while later transitions change them.
  std::array<std::uint64_t, kMaxCaptureSlots> saved_slots{};
  std::uint8_t saved_present = 0;
  std::uint64_t slot_count = 0;
};

enum class CaptureEngine : std::uint8_t {
  OnePass = 0,        // the one-pass tables, the thread machine when they give up
  ThreadMachine = 1,  // the program is not one-pass
  Pcre2 = 2,
};

// PCRE2's part: the code belongs to the compiled pattern, which must
// outlive the program; match data and match context are the program's own.
struct CapturePcre2 {
  const pcre2_real_code_8* code = nullptr;
  Pcre2Scratch scratch;
  std::uint32_t ovector_entries = 0;  // two per group
};

struct CaptureProgram {
  // The own engines: the thread machine's instructions, Match first.
  std::vector<CaptureInstruction> instructions;
  std::uint64_t slot_count = 0;
  GroupNames group_names;
  CaptureVmScratch vm;

  std::uint8_t unicode_words = 0;  // word characters are Unicode \w
  std::uint8_t multi_line = 0;     // line anchors also hold at line feeds inside the bytes
  // With multi_line: the position after a line feed that ends the bytes
  // is no line start.
  std::uint8_t no_line_start_at_end = 0;

  OnePassTables one_pass;
  // Attempts that ran over their budget; after 16 the one-pass tables are
  // never tried again for this program.
  std::uint32_t give_ups = 0;
  std::uint8_t one_pass_disabled = 0;

  CaptureEngine engine = CaptureEngine::ThreadMachine;
  CapturePcre2 pcre2;
};

}  // namespace sorvik
