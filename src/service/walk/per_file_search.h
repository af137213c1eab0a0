// The search of one walked file: opened, its first block read into the
// worker's buffer, binary files skipped and the path modes answered from
// that block when they can be, the rest loaded, preprocessed or decoded
// when the settings say so, byte-order marks handled, and the bytes handed
// to the searcher core or the JSON-lines printer. Kiln hits are searched
// from the kiln's memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "service/walk/file_searcher.h"
#include "service/walk/walk_worker.h"

namespace sorvik {

class PerFileSearcher final : public FileSearcher {
 public:
  // An open failure is warned about and sets the queue's error flag; a
  // file whose bytes cannot be had is passed over without a word.
  void searchPath(WalkWorkerState& worker, const Directory* dir, const FileToSearch& file) const override;
  bool searchKilnHit(WalkWorkerState& worker, const FileToSearch& file) const override;
};

// Searches bytes already in memory, shown as `printed_path`.
void searchReader(WalkWorkerState& worker, std::string_view printed_path, std::string_view bytes);

struct WholeBufferTest {
  std::uint64_t offset = 0;  // how far into the block (a UTF-8 mark counted) it looked
  bool matched = false;
};

// The early match test of a path mode over a first block: its complete
// lines (the whole block, in the multi-line mode, for a pattern that may
// match across a line end), by a conclusive literal pre-test or by the
// pattern. A pattern whose match could depend on the bytes after the
// block is never taken as matched.
WholeBufferTest searchWholeBuffer(WalkWorkerState& worker, std::string_view block);

}  // namespace sorvik
