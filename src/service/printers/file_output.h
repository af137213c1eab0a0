// A searched file's output leaves its private buffer in one piece: written
// to standard output under the walk's output lock, so that no two files'
// blocks interleave, or appended to the worker's collected list. The
// writer keeps the process-wide output budget (colour and link bytes
// exempt) and stops the whole walk once the budget is spent or a write
// fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/walk/walk_output.h"
#include "service/walk/walk_worker.h"

namespace sorvik {

enum class BlockKind : std::uint8_t {
  FileResult = 0,  // a file's results: file separators may precede it; counted
  PlainText = 1,   // leftover output of a file without matches: no separators, not counted
  Counted = 2,     // counted, without separators (a binary file's lines and warning)
  Undecorated = 3,  // counted, without separators or decoration (JSON lines)
};

// With the collect-lines switch, a record of the path, the text, its
// decoration and kind joins the worker's collected list; otherwise the
// block is written to the settings' walk output.
void handOffFileOutput(WalkWorkerState& worker, BlockKind kind, std::string_view path, std::string text,
                       std::uint64_t decoration);

// Writes one block, with whatever separates it from the previous one,
// under the output's lock and the budget. Nothing once the walk has
// stopped; a refused or failed write stops it.
void writeSharedOutput(WalkOutput& output, BlockKind kind, std::string_view text, std::uint64_t decoration);

// A file with no bytes to search: its path line in files-without-match
// mode, and one more file searched for the statistics.
void listPathHook(WalkWorkerState& worker, std::string_view path);

}  // namespace sorvik
