/*
 * This file tests a capture program's zero-width conditions at one byte position. Each assertion
 * bit that is set must hold, checked in turn as line start, line end, text start and text end. A
 * look other than kNoLook is then decided by the word context at that position.
 */
#include "service/capture/capture_assertions.h"

#include "match/drivers/word_boundary.h"

namespace sorvik {

bool captureAssertionHolds(const CaptureProgram& program, std::uint8_t assertions, std::uint8_t look,
                           std::span<const std::uint8_t> bytes, std::uint64_t position) {
  const std::uint64_t end = bytes.size();
  if (assertions & kAssertLineStart) {
    bool holds = position == 0;
    if (!holds && program.multi_line)
      holds = bytes[position - 1] == '\n' && !(program.no_line_start_at_end && position == end);
    if (!holds) return false;
  }
  if (assertions & kAssertLineEnd) {
    if (position != end && !(program.multi_line && bytes[position] == '\n')) return false;
  }
  if ((assertions & kAssertTextStart) && position != 0) return false;
  if ((assertions & kAssertTextEnd) && position != end) return false;
  if (look == kNoLook) return true;
  return lookPasses(look, wordContextAt(program.unicode_words != 0, bytes, position));
}

}  // namespace sorvik
