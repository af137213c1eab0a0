// The zero-width conditions of a capture program at one position: line
// and text anchors as the program's flags read them, and word looks.
// Both own engines test their conditions here.
#pragma once

#include <cstdint>
#include <span>

#include "service/capture/capture_program.h"

namespace sorvik {

// The assertion bit of an anchor instruction; 0 for every other kind.
constexpr std::uint8_t assertionOf(CaptureOp op) {
  switch (op) {
    case CaptureOp::LineStart: return kAssertLineStart;
    case CaptureOp::LineEnd: return kAssertLineEnd;
    case CaptureOp::TextStart: return kAssertTextStart;
    case CaptureOp::TextEnd: return kAssertTextEnd;
    default: return 0;
  }
}

// Whether every assertion bit (kAssert...) holds at `position` and, unless
// `look` is kNoLook, the word context there passes the look mask. A look
// that would pass for two non-word neighbours fails when its outcome
// depends on a neighbour that is not valid UTF-8 (Unicode mode only).
// `position` is at most the length of `bytes`.
bool captureAssertionHolds(const CaptureProgram& program, std::uint8_t assertions, std::uint8_t look,
                           std::span<const std::uint8_t> bytes, std::uint64_t position);

}  // namespace sorvik
