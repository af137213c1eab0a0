// Raw writes to the process's standard streams.
#pragma once

#include <span>
#include <string_view>

namespace sorvik {

// Writes every byte to the descriptor, retrying on EINTR and short writes.
// Returns the number of bytes that reached it (all of them on success).
std::size_t writeAll(int fd, std::string_view bytes);

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// Called once at start: a closed pipe becomes a failed write, not a signal.
void ignoreBrokenPipeSignal();

// Whether the descriptor is a terminal.
bool isTerminal(int fd);

}  // namespace sorvik
