// Capture programs from patterns. An own-engine pattern is parsed again
// and compiled into thread-machine instructions with a save before and
// after each group (slots 0 and 1 around the whole pattern), its
// code-point classes split into UTF-8 byte sequences; one-pass tables are
// added when the program is one-pass. A PCRE2 pattern keeps its code and
// gets match data and a match context of its own.
//
// A pattern with more than 64 slots (more than 31 groups of its own) gets
// no capture program, and neither does one whose thread-machine scratch
// would pass kCaptureScratchBudget: both are TooLarge, and the printers
// then replace nothing. Allocation failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "regex/pcre/pcre2_limits.h"
#include "regex/pcre/pcre2_pattern.h"
#include "regex/syntax/regex_flags.h"
#include "service/capture/capture_program.h"

namespace sorvik {

// Instructions, thread lists with their slot rows, marks and the closure
// stack of one program together stay below this many bytes.
inline constexpr std::uint64_t kCaptureScratchBudget = std::uint64_t{128} << 20;

// The program of a compiled pattern, read as its compile read it: the own
// engine's text and flags (a plain fixed string escaped first), or PCRE2's
// code, which the program borrows: the pattern must outlive the program.
Result<std::unique_ptr<CaptureProgram>> buildCaptureProgram(const CompiledPattern& pattern);

// The own engines' program of `text`: multi-line anchors follow the
// flags' multi_line byte, word characters their unicode byte. Errors: the
// parser's, and TooLarge.
Result<std::unique_ptr<CaptureProgram>> buildRegexCaptureProgram(std::string_view text, const RegexFlags& flags,
                                                                 bool no_line_start_at_end = false);

// PCRE2's program for compiled code, its matches run under `limits`.
Result<std::unique_ptr<CaptureProgram>> buildPcre2CaptureProgram(const Pcre2Pattern& pattern,
                                                                 const Pcre2Limits& limits);

}  // namespace sorvik
