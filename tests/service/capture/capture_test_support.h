// Capture programs of one pattern on each engine, and their answers as
// text ("0-3 1-2 -" : group 0, group 1, an unset group 2; "none" when
// nothing matches), for the capture engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "regex/pcre/pcre2_pattern.h"
#include "regex/syntax/regex_flags.h"
#include "service/capture/capture_builder.h"
#include "service/capture/capture_search.h"

namespace sorvik::testing_capture {

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string groupsText(bool found, std::span<const std::uint64_t> slots) {
  if (!found) return "none";
  std::string text;
  for (std::size_t g = 0; 2 * g + 1 < slots.size(); ++g) {
    if (g > 0) text += ' ';
    if (slots[2 * g] == kUnsetSlot && slots[2 * g + 1] == kUnsetSlot) {
      text += '-';
    } else {
      text += std::to_string(static_cast<std::int64_t>(slots[2 * g])) + '-' +
              std::to_string(static_cast<std::int64_t>(slots[2 * g + 1]));
    }
  }
  return text;
}

// captureSearch's answer as text.
inline std::string search(CaptureProgram& program, std::string_view text, std::uint64_t start = 0) {
  std::vector<std::uint64_t> slots(program.slot_count, 0x5A5A5A5A);
  const bool found = captureSearch(program, bytesOf(text), start, slots);
  return groupsText(found, slots);
}

// The own engines' program, or null (with a failure) when it is refused.
inline std::unique_ptr<CaptureProgram> ownProgram(std::string_view pattern, const RegexFlags& flags = {},
                                                  bool no_line_start_at_end = false) {
  Result<std::unique_ptr<CaptureProgram>> program = buildRegexCaptureProgram(pattern, flags, no_line_start_at_end);
  if (!program) {
    ADD_FAILURE() << "no capture program for " << pattern << ": " << errorName(program.error());
    return nullptr;
  }
  return std::move(*program);
}

// A PCRE2 program together with the code it borrows.
struct Pcre2Program {
  Pcre2Pattern code;
  std::unique_ptr<CaptureProgram> program;
};

inline Pcre2Program pcre2Program(std::string_view pattern, bool unicode = false) {
  Pcre2Program made;
  Result<Pcre2Pattern> code = compilePcre2Pattern(pattern, {.ignore_case = 0, .unicode = static_cast<std::uint8_t>(unicode), .word = 0});
  if (!code) {
    ADD_FAILURE() << "PCRE2 refuses " << pattern;
    return made;
  }
  made.code = std::move(*code);
  Result<std::unique_ptr<CaptureProgram>> program = buildPcre2CaptureProgram(made.code, {});
  if (!program) {
    ADD_FAILURE() << "no PCRE2 capture program for " << pattern;
    return made;
  }
  made.program = std::move(*program);
  return made;
}

}  // namespace sorvik::testing_capture
