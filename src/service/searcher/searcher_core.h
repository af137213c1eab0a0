// The searcher of a searching walk, for one file's bytes already in
// memory: cheap whole-buffer literal pre-tests first, then binary
// detection, the path-only modes by one is-match test, and otherwise the
// line printer, the whole-buffer printer or the candidate loop. What the
// file yields is gathered in its own buffer and handed over in one piece.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "match/drivers/search_scratch.h"
#include "regex/compiled_pattern.h"
#include "service/walk/search_settings.h"
#include "service/walk/walk_worker.h"

namespace sorvik {

// Searches `data`, shown as `path`, with the worker's settings; the
// results go to the worker's output, counters and collected list. A caller
// that tested the start of the file while loading passes how far it has
// looked for a NUL (`nul_scan_from`) and how far the pre-tests need not
// look again (`pretest_from`); a reader passes 0 and 0.
void searchBuffer(WalkWorkerState& worker, std::string_view path, std::string_view data,
                  std::uint64_t nul_scan_from, std::uint64_t pretest_from);

// The worker's scratch for the settings' pattern, made on first use and
// kept for the worker's life; none when it cannot be made.
SearchScratch* workerSearchScratch(WalkWorkerState& worker);

// Whether the pattern matches the buffer taken as one text; an empty
// buffer never does.
bool bufferHasMatch(const CompiledPattern& pattern, SearchScratch& scratch, std::span<const std::uint8_t> data);

// Whether a match may hold a line feed, which, with the multi-line switch,
// makes the buffer searched as a whole.
bool patternMayMatchLineFeed(const CompiledPattern& pattern);

// The multi-line switch is on and the pattern may match a line feed.
bool wholeBufferMode(const PrinterSettings& printer, const CompiledPattern& pattern);

// What a file the pre-tests proved to hold no match yields: its path in
// the files-without-match mode (unless it is binary, which is counted
// instead), and its bytes for the statistics.
void finishWithoutMatch(WalkWorkerState& worker, std::string_view path, std::string_view data,
                        std::uint64_t nul_scan_from);

}  // namespace sorvik
