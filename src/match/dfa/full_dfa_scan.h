// Is-match scans over a full DFA: a whole buffer line by line, one window
// taken as one line, and a window with a one-byte look-ahead for word
// boundaries. None allocates or fails; each reads only the DFA and the
// bytes, so one DFA serves every thread.
#pragma once

#include <cstdint>
#include <span>

#include "match/literals/skip_accelerator.h"
#include "match/scan_stop.h"
#include "regex/dfa/full_dfa.h"
#include "regex/literals/byte_set_finder.h"

namespace sorvik {

// matched is meaningful only when known; an unknown answer sends the
// caller on to its next engine.
struct DfaAnswer {
  std::uint8_t matched = 0;
  std::uint8_t known = 0;
};

inline constexpr DfaAnswer kDfaUnknown{0, 0};
inline DfaAnswer knownAnswer(bool matched) { return {static_cast<std::uint8_t>(matched), 1}; }

// The skip search's view of a compiled byte set.
SkipAccelerator skipAcceleratorOf(const ByteSetFinder& finder);

// Each scan below also comes with a stop: it charges the bytes it passes
// and answers no match once the stop is reached. Without one it runs the
// very loops it ran before there was any.

// Whether some line of the buffer matches. A line is a maximal run of
// bytes without '\n', matched on its own from the start state; the
// position after a final '\n' is no line. For DFAs that are not
// word-aware.
bool fullDfaScan(const FullDfa& dfa, std::span<const std::uint8_t> haystack);
bool fullDfaScan(const FullDfa& dfa, std::span<const std::uint8_t> haystack, ScanStop& stop);

// The same in one pass with no segments, for checking the four-stream
// pass against.
bool fullDfaScanOnePass(const FullDfa& dfa, std::span<const std::uint8_t> haystack);

// Whether the window, taken as one line, matches; '\n' bytes inside it are
// ordinary bytes. For DFAs that are not word-aware.
bool fullDfaIsMatch(const FullDfa& dfa, std::span<const std::uint8_t> window);
bool fullDfaIsMatch(const FullDfa& dfa, std::span<const std::uint8_t> window, ScanStop& stop);

// The window as one line with word boundaries decided one byte ahead; for
// word-aware DFAs. Unknown when Unicode word characters may decide and a
// byte from 0x80 is reached before a match or the dead state.
DfaAnswer fullDfaTryMatch(const FullDfa& dfa, std::span<const std::uint8_t> window);
DfaAnswer fullDfaTryMatch(const FullDfa& dfa, std::span<const std::uint8_t> window, ScanStop& stop);

}  // namespace sorvik
