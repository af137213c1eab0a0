// Raw writes to the process's standard streams.
#pragma once

#include <span>
#include <string_view>

#include "platform/error.h"

namespace sorvik {

struct WriteOutcome {
  std::size_t written = 0;    // bytes that reached the descriptor
  Error error = Error::None;  // why the write stopped short, when it did
};

// Writes every byte to the descriptor, retrying on EINTR and short writes.
WriteOutcome writeAll(int fd, std::string_view bytes);

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// Called once at start: a closed pipe becomes a failed write, not a signal.
void ignoreBrokenPipeSignal();

// Whether the descriptor is a terminal.
bool isTerminal(int fd);

}  // namespace sorvik
