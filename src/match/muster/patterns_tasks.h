// The `patterns` verb's files to read, cut into contiguous slices, one per
// worker thread, and the workers' hits merged in slice order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "match/muster/patterns_worker.h"
#include "platform/threads.h"

namespace sorvik {

// Below 64 files one task; else one per processor, never more than files.
std::size_t patternsTaskCount(std::size_t files, std::size_t processors);

// [begin, end) of each of `tasks` slices over `files` entries: ceil(files /
// tasks) each, the last ones shorter or empty.
std::vector<std::pair<std::size_t, std::size_t>> patternsTaskSlices(std::size_t files, std::size_t tasks);

// Starts a worker thread; a thread that does not start comes back not
// joinable. Tests pass one that refuses.
using WorkerThreadStart = std::function<Thread(std::function<void()>)>;

// The workers' memory: each one's read size, and the bytes all of them may
// hold together in buffers grown for longer lines. Tests lower both.
struct PatternsMemory {
  std::size_t read_bytes = kPatternsReadBytes;
  std::size_t line_budget = kPatternsLineBudgetBytes;
};

struct PatternsRun {
  std::vector<PatternHit> hits;  // task 0's first, each in its worker's order
  Error error = Error::None;     // some worker could not finish (see PatternsTask::error)
  std::size_t tasks = 0;
  std::size_t line_peak = 0;     // most bytes held within the line budget at once
};

// Runs the workers over `read_list` (indexes into `files`). When a thread
// cannot start, its task and every later one run on the calling thread.
PatternsRun runPatternsTasks(std::span<const CollectedFile> files, std::span<const std::uint32_t> read_list,
                             const Muster& muster, std::size_t processors = processorCount(),
                             const WorkerThreadStart& start = Thread::start, PatternsMemory memory = {});

// Lists the files to read, handing each to the sink as it is found.
using PatternsWalk = std::function<CollectFlags(const CollectedFileSink&)>;

// Reads every file `walk` lists while the walk goes on: once 64 files are
// listed, worker threads take them in batches, and the calling thread joins
// them when the walk is over. The files are kept in `files` (the hits point
// into it); `walked` is the walk's own outcome. Hits come out in no fixed
// order across workers.
PatternsRun runPatternsWhileWalking(const PatternsWalk& walk, CollectFlags& walked, std::deque<CollectedFile>& files,
                                    const Muster& muster, std::size_t processors = processorCount(),
                                    const WorkerThreadStart& start = Thread::start, PatternsMemory memory = {});

}  // namespace sorvik
