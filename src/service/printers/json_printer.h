// The searcher's JSON-lines output mode. Instead of the searcher core, the
// printer runs one file's search itself — binary handling, lines, context
// and maximum count — and describes the file as JSON lines: "begin", one
// "match" or "context" message per printed line (or group of lines in the
// whole-buffer mode), and "end" with the file's statistics. A file without
// a match yields no message. The messages of a file are built in memory
// and handed over as one block, so files never interleave.
#pragma once

#include <string_view>

#include "service/walk/walk_worker.h"

namespace sorvik {

// Searches and prints `data`, shown as `path`, with the worker's settings,
// and adds to the worker's JSON totals. A file whose search scratch cannot
// be made is passed over without a trace.
void printJson(WalkWorkerState& worker, std::string_view path, std::string_view data);

}  // namespace sorvik
