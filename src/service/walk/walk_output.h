// Where the workers of one walk write: one shared record whose mutex keeps
// each block of output whole, under the process-wide output budget. Workers
// buffer path lines and write them in blocks of at least kWalkFlushBytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/futex.h"
#include "service/walk/search_settings.h"

namespace sorvik {

struct WalkQueue;
struct WalkWorkerState;

inline constexpr std::size_t kWalkFlushBytes = 65'536;

struct WalkOutput {
  WalkQueue* queue = nullptr;  // its stop flag
  std::string_view file_separator = "--";
  std::string_view file_separator_end = "\n";
  std::uint64_t separator_enable = 1;

  // Guarded by `mutex`, as is every write to standard output of the walk.
  FutexMutex mutex;
  std::uint64_t lines_written = 0;
  std::uint64_t binary_files = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t decoration_total = 0;  // colour and link bytes written so far
  bool blank_line = false;
  bool separator = false;
  bool first_block = true;
};

// Writes bytes under the output budget, with `mutex` held: after a write that
// arrived, the bytes are counted and a non-zero decoration joins the total,
// which becomes the budget's baseline. False when the budget refused the
// write or standard output failed; the caller then stops the walk.
bool writeWithinWalkBudget(WalkOutput& output, std::string_view bytes, std::uint64_t decoration);

// One more binary file passed over, under the output's mutex.
void countSearchedFile(WalkOutput& output);

// NUL when either NUL switch is on, else "\r\n" with the CRLF switch, else "\n".
std::string_view pathLineTerminator(const PrinterSettings& printer);

// One path line into the worker's buffer (coloured and linked as the settings
// say), or a record without stamps in collect-lines mode. A buffer of
// kWalkFlushBytes or more is flushed.
void emitPathLine(WalkWorkerState& worker, std::string_view path, std::string_view terminator);

// Writes the worker's buffer to standard output in one piece, unless the walk
// has stopped; a refused or failed write stops it. The buffer is emptied
// either way.
void flushWorkerOutput(WalkWorkerState& worker);

}  // namespace sorvik
