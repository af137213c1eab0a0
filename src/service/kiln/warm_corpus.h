// The warm corpus: the search service's whole state of the files under its
// roots. The kiln holds every file as loaded; beside it are the trigram
// postings of the kiln, a map from path to file id, the generation of the
// family tool's warm index at load time, the roots, the files the walk left
// out, and what requests and the reconcile walk keep between searches (the
// overlay of files re-read since the load, the pending paths, counters).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corpus/ignore_rules.h"
#include "platform/error.h"
#include "platform/threads.h"
#include "service/kiln/file_crest.h"
#include "service/kiln/kiln.h"
#include "service/kiln/kiln_walk.h"
#include "service/kiln/trigram_postings.h"
#include "warm/warm_index.h"

namespace sorvik {

// A file the reconcile walk re-read since the kiln was loaded.
struct OverlayEntry {
  std::string content;  // the file's current bytes; empty for a tombstone
  NulScan nul_scan;
  FileCrest crest;
  // The file disappeared, cannot be read or became empty: candidate
  // selection skips it.
  bool tombstone = false;
};

using StringSet = std::unordered_set<std::string, StringKeyHash, std::equal_to<>>;

// Paths reported changed but not yet re-read.
struct PendingPaths {
  StringSet paths;
  std::uint64_t limit = 4096;
  SpinLock lock;
  bool overflow = false;
  bool change_feed_active = false;
};

// Fields in their fixed order. Not movable (counters and locks live in it):
// loadKiln fills one in place, and a reload moves the kiln and what belongs
// with it field by field.
struct WarmCorpus {
  WarmCorpus() = default;
  WarmCorpus(const WarmCorpus&) = delete;
  WarmCorpus& operator=(const WarmCorpus&) = delete;

  Kiln kiln;
  std::int64_t time_budget_ns = 0;  // of the current request; 0 for none
  // Files whose modification and status-change times are both strictly
  // earlier are taken as unchanged since the corpus last caught up.
  std::int64_t reconciled_at_ns = 0;
  PendingPaths pending;
  KilnPostings postings;  // of the kiln's files, ids as in the kiln
  DocPathTable path_ids;  // kiln path -> file id, lowest id first
  std::string generation;  // "pair.gen" at load, trailing CR and LF dropped
  std::vector<std::string> roots;  // as given, in order
  std::unordered_map<std::string, OverlayEntry, StringKeyHash, std::equal_to<>> overlay;
  std::atomic<std::uint64_t> reload_epoch{0};
  bool change_feed = false;
  bool fresh = false;
  bool force_reconcile = false;
  std::atomic<std::uint64_t> incremental_reconciles{0};
  std::atomic<std::uint64_t> full_reconciles{0};
  StringSet rule_dirs;
  std::vector<ExcludedFile> excluded_files;
  std::atomic<std::uint64_t> deadline_hits{0};
  bool feed_seeded = false;
  bool rules_dirty = false;
};

// Loads a warm corpus over `roots` (relative to the current directory or
// absolute; none means the current directory) into `corpus`, which must be
// freshly made. The walk's error comes back unchanged; OutOfMemory when the
// corpus's storage cannot be had. After an error `corpus` holds nothing of
// the load: no memory and no mapping.
Error loadKiln(std::span<const std::string_view> roots, WarmCorpus& corpus);

// The kiln file id of a path exactly as the kiln holds it.
std::optional<std::uint32_t> kilnFileId(const WarmCorpus& corpus, std::string_view path);

// Forgets every overlay entry; the map keeps its room.
void clearOverlayMap(WarmCorpus& corpus);

}  // namespace sorvik
