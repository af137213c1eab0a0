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
#include "platform/reader_writer_lock.h"
#include "platform/threads.h"
#include "service/kiln/corpus_anchor.h"
#include "service/kiln/corpus_project.h"
#include "service/kiln/corpus_roots.h"
#include "service/kiln/file_crest.h"
#include "service/kiln/kiln.h"
#include "service/kiln/kiln_walk.h"
#include "service/kiln/trigram_postings.h"
#include "warm/warm_index.h"

namespace sorvik {

// A file the reconcile walk re-read since the kiln was loaded, or the
// tombstone of one that is gone.
struct OverlayEntry {
  std::string content;  // the file's current bytes, never empty; empty in a tombstone
  NulScan nul_scan;
  FileCrest crest;
  // The file disappeared, cannot be read or became empty: candidate
  // selection skips it, and it is no longer part of the corpus.
  bool tombstone = false;
  // With `tombstone`: the file is there but empty once its mark is handled.
  // Searched for nothing, yet known, so that a reconcile re-reads it only
  // when its times say it changed (as the kiln's empty files).
  bool empty = false;
};

using StringSet = std::unordered_set<std::string, StringKeyHash, std::equal_to<>>;
using OverlayMap = std::unordered_map<std::string, OverlayEntry, StringKeyHash, std::equal_to<>>;

// Paths a source of change events reported and the reconcile walk has not
// yet looked at. The source inserts under `lock`, sets `overflow` whenever it
// had to drop a path and keeps `change_feed_active` set while it watches.
struct PendingPaths {
  SpinLock lock;
  StringSet paths;
  std::uint64_t limit = 4096;
  bool overflow = false;
  bool change_feed_active = false;
};

// What one drain took out of the pending set.
struct PendingDrain {
  std::vector<std::string> paths;
  bool overflow = false;  // the record of changes is not complete
  bool change_feed_active = false;
};

// Takes every pending path out under the lock and clears the overflow flag.
// When the list cannot be had the paths are dropped and the drain counts as
// overflowed. Never throws.
PendingDrain drainPendingPaths(PendingPaths& pending);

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
  std::vector<std::string> roots;  // as given, in order, a root naming what an earlier one names dropped
  CorpusRoots root_set;            // the same roots resolved, as the load resolved them
  // Where the roots and every path of the corpus are relative to; set by
  // serviceOpen, which then runs whatever the corpus does on disk there.
  CorpusAnchor anchor;
  // Resolved by the load, where it ran; kept for the corpus's life.
  CorpusProject project;
  OverlayMap overlay;
  // Held shared by every request from admission to its last result line;
  // taken exclusively to reconcile or to rebuild `excluded_files`.
  ReaderWriterLock lock;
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
  // The ignore rules may have changed since `excluded_files` was made.
  bool rules_dirty = false;
  // Rebuilds of `excluded_files` by the scope check.
  std::atomic<std::uint64_t> excluded_rebuilds{0};
  // Files the reconcile walk and the change feed read again.
  std::atomic<std::uint64_t> rereads{0};
};

// Loads a warm corpus over `roots` (relative to the current directory or
// absolute; none means the current directory) into `corpus`, which must be
// freshly made. The corpus's project is resolved first, from the current
// directory (resolveCorpusProject). The roots are resolved leniently
// (resolveCorpusRoots): one that does not exist is walked, and warned about,
// as given. The walk's error comes back unchanged; OutOfMemory when the
// corpus's storage cannot be had. After an error `corpus` holds nothing of
// the load.
Error loadKiln(std::span<const std::string_view> roots, WarmCorpus& corpus);

// loadKiln over roots resolved already, which the corpus keeps; each file
// reached through nested roots is held once.
Error loadResolvedKiln(CorpusRoots roots, WarmCorpus& corpus);

// loadResolvedKiln for a project resolved already (a reload keeps the one
// its corpus was opened with).
Error loadKilnForProject(CorpusRoots roots, const CorpusProject& project, WarmCorpus& corpus);

// The corpus's roots as the walks take them.
std::vector<std::string_view> corpusRootViews(const WarmCorpus& corpus);

// The kiln file id of a path exactly as the kiln holds it.
std::optional<std::uint32_t> kilnFileId(const WarmCorpus& corpus, std::string_view path);

// Forgets every overlay entry; the map keeps its room.
void clearOverlayMap(WarmCorpus& corpus);

}  // namespace sorvik
