// Binary files: the NUL byte that makes a buffer binary, and how much of
// it a streaming reader would have searched before seeing that NUL, so
// that a buffer read whole answers as one read in pieces does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik {

// The streaming reader's buffer, and the bytes a whole-buffer pattern may
// see before a NUL makes the file binary.
inline constexpr std::uint64_t kStreamingReadBytes = 65'536;

// The first NUL at or after `from` that makes the data binary; with
// `whole_buffer` (a pattern that needs the whole buffer) one at or beyond
// min(length, kStreamingReadBytes) does not count.
std::optional<std::uint64_t> binaryNulOffset(std::string_view data, std::uint64_t from, bool whole_buffer);

// Where the reader stops when the NUL at `nul` shows up: the end of the
// last whole line it read before the read that held the NUL. Its first
// read takes at most 3 bytes, each later one fills its 64 KiB buffer
// behind the unfinished line, which doubles when a line fills it.
std::uint64_t streamingCut(std::string_view data, std::uint64_t nul);

}  // namespace sorvik
