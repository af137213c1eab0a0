// One worker of the `patterns` verb: reads its slice of the walked files one
// at a time into one reused buffer, lets the pattern set admit or skip each
// file, and attributes every line of an admitted file to the patterns that
// match it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "corpus/root_collector.h"
#include "match/muster/line_budget.h"
#include "match/muster/muster.h"
#include "platform/error.h"

namespace sorvik {

// One row of the verb: a line of a file and one pattern that matches it.
struct PatternHit {
  std::string_view path;  // the file's display path, borrowed from the file table
  std::uint32_t pattern_id = 0;
  std::uint32_t line = 0;  // 1-based
};

// Bytes a worker reads at once; longer files are read in pieces, the last
// partial line carried into the next piece. A worker's buffer grows to what
// its files need up to this size, and past it only for a longer line, as
// far as the run's line budget lets it.
inline constexpr std::size_t kPatternsReadBytes = std::size_t{4} << 20;
// A NUL among a file's first bytes marks it binary, and it is skipped.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

struct PatternsTask {
  std::span<const CollectedFile> files;      // shared, read-only
  std::span<const std::uint32_t> slice;      // indexes into `files`: this task's files
  const Muster* muster = nullptr;            // shared, read-only
  // Shared by the run's workers: buffers grown past the read size for long
  // lines are held on it. None: they grow freely.
  LineBudget* line_budget = nullptr;
  std::vector<PatternHit> hits;              // written by this task's worker only
  // OutOfMemory, or a shortage of descriptors, when the worker could not
  // finish: its hits are incomplete.
  Error error = Error::None;
};

// Hits come out by slice order, then line, then pattern id. A file that
// cannot be opened or read (also after some bytes) yields no hit at all and
// a "spared" line under the fault lens; one that cannot be opened for a
// shortage of descriptors or memory ends the worker (isWalkShortage).
void patternsWorker(PatternsTask& task, std::size_t read_bytes = kPatternsReadBytes);

// The next file for a worker, or null when none is left.
using PatternsFileSource = std::function<const CollectedFile*()>;
// The same over the files `next` hands out, in that order (`task.files` and
// `task.slice` unused).
void patternsWorker(PatternsTask& task, const PatternsFileSource& next, std::size_t read_bytes = kPatternsReadBytes);

}  // namespace sorvik
