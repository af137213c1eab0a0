// The walk-and-search workers: each lists directories from its own stack of
// jobs (depth first), shares with idle workers through the walk's queue, and
// turns every admitted file into a collected record, a path line or a search,
// as the walk's settings say.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/ignore_matcher.h"
#include "match/drivers/search_scratch.h"
#include "platform/dir_listing.h"
#include "service/walk/file_searcher.h"
#include "service/walk/search_settings.h"
#include "service/walk/walk_candidates.h"
#include "service/walk/walk_queue.h"

namespace sorvik {

struct WalkPool;

// Each worker's buffer for one file's bytes.
inline constexpr std::size_t kWalkSearchBufferBytes = 0x400000;

// A file set aside until the candidates are ready, or until the worker ends.
struct DeferredFile {
  DirStamp mtime;
  DirStamp ctime;
  std::string open_path;
  std::string path;  // its walk path
};

// An element of a worker's collected list: a listed file with its stamps
// (collect mode), a path line (collect-lines mode), or one file's output
// block handed over instead of written.
struct WalkFileRecord {
  DirStamp mtime;
  DirStamp ctime;
  std::string path;    // the printed path
  std::string output;  // empty in a path record
  std::uint64_t decoration = 0;
  std::uint8_t block_kind = 0;
};

// Totals of the JSON-lines printer, in its own order.
struct JsonTotals {
  std::uint64_t matches = 0;
  std::uint64_t matched_lines = 0;
  std::uint64_t searches_with_match = 0;
  std::uint64_t searches = 0;
  std::uint64_t bytes_printed = 0;
  std::uint64_t bytes_searched = 0;
};

// Kept when the settings' statistics switch is on.
struct SearchStatistics {
  std::uint64_t matches = 0;
  std::uint64_t matched_lines = 0;
  std::uint64_t files_searched = 0;
  std::uint64_t bytes_searched = 0;
};

struct WalkWorkerState {
  WalkQueue* queue = nullptr;
  const SearchSettings* settings = nullptr;
  WalkPool* pool = nullptr;                // none: the walk never grows
  const FileSearcher* searcher = nullptr;  // none: files to search are passed over

  // Frames this worker made; other workers' jobs may point into it until
  // the owner drops the state.
  IgnoreFrameStore frames;
  std::vector<DeferredFile> deferred;
  std::string output;                 // path lines not yet flushed
  std::uint64_t pending_records = 0;  // lines or blocks in `output`
  std::uint64_t decoration_bytes = 0;  // colour and link bytes in `output`
  std::vector<WalkFileRecord> collected;
  // The worker's buffer for one file's bytes while it runs.
  std::span<char> search_buffer;

  // Made on first use and kept for the worker's life: the searcher's and
  // the JSON-lines printer's.
  std::optional<SearchScratch> search_scratch;
  std::optional<SearchScratch> json_scratch;
  JsonTotals json_totals;
  SearchStatistics statistics;
  // Indexed by CandidateVerdict: files skipped as unchanged non-candidates,
  // searched as changed or without stamps, searched as unknown to the
  // index, searched as unchanged candidates.
  std::array<std::uint64_t, 4> candidate_counts{};

  // What ended this worker early (an allocation failure); the owner raises
  // it again after the join.
  std::exception_ptr failure;
};

// The thread body, also run by the owner for worker 0: walks until the queue
// is done or the walk stops. Nothing escapes it: a failure stops the walk
// and is kept in the state.
void walkSearchWorker(WalkWorkerState& worker) noexcept;

// Searches (or, as non-candidates, passes over) the deferred files once the
// candidates are ready, or all of them with `flush`, then forgets them.
void searchEntry(WalkWorkerState& worker, bool flush);

// The path with every '/' replaced by the separator.
std::string rewritePathSeparators(std::string_view path, std::string_view separator);

}  // namespace sorvik
