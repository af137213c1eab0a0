// The loaded corpus and the parallel load that builds it: worker threads
// share one queue of directory jobs, read admitted files into their own
// arenas, and the result is sorted by path and compacted into one block.
// Also the two work splits that parallel passes over a corpus use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/text_arena.h"
#include "platform/result.h"

namespace sorvik {

// Paths and texts of the admitted files; the i-th path belongs to the i-th
// text. Every text is 1 to 4,194,303 bytes with no NUL byte in its first
// 8 KiB. Entries are sorted by path bytes whichever load built them, so the
// answers built on them never depend on the road. Nothing is de-duplicated.
struct LoadedCorpus {
  std::vector<std::string_view> texts;
  std::vector<std::string_view> paths;
  std::uint64_t total_bytes = 0;
  // The first thing the walk passed over for a reason other than the tree's
  // own (an I/O error, say), or None: such an answer holds only for this
  // run, and nothing may be saved from it.
  Error walk_fault = Error::None;
  TextArena arena;  // owns the bytes unless worker arenas are present
  bool has_worker_arenas = false;
  std::vector<TextArena> worker_arenas;  // an uncompacted parallel load's
};

// Releases every byte of the corpus and leaves it empty.
void deinitLoadedCorpus(LoadedCorpus& corpus);

// Loads every admitted file under the roots. Parallel unless
// VOKA_NO_PARALLEL_LOAD is on; running out of descriptors, the parallel load
// tries again with one worker. Any failure of the parallel attempt falls
// back to the serial load, which opens one root at a time, and whose errors
// are the only ones returned: among them a shortage of descriptors or memory
// it meets too, as the answer would otherwise shrink with the machine's
// limits.
Result<LoadedCorpus> loadCorpus(std::span<const std::string_view> roots);
// The same under the ROOT arguments, or under the corpus roots when there is
// none (resolveCorpusRoots, whose error is returned).
Result<LoadedCorpus> loadCorpusUnder(std::span<const std::string_view> roots);

// Orders the entries by path bytes (stable: the copies of overlapping roots
// keep their order).
void sortCorpusByPath(LoadedCorpus& corpus);

// VOKA_WORKERS when it parses and is not 0, else min(processors, 8).
std::uint32_t loadWorkerCount();

// Moves every text into one block in corpus order and every path into the
// same new arena. Skipped under VOKA_NO_COMPACT or for an empty corpus; an
// exhausted heap leaves the corpus as it was (a "spared" note under the
// fault lens).
void compactCorpus(LoadedCorpus& corpus);

// "loadpar: reserved R MiB · doc bytes D MiB · bookkeeping B MiB\n".
std::string formatLoadParallelTrace(double reserved_mib, double doc_mib, double bookkeeping_mib);

}  // namespace sorvik
