#include "service/kiln/reconcile.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/diagnostics.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "platform/number_text.h"
#include "platform/thread_stacks.h"
#include "platform/threads.h"
#include "service/kiln/change_feed.h"
#include "service/kiln/kiln_walk.h"
#include "service/kiln/overlay.h"
#include "service/walk/collect_walk.h"

namespace sorvik {
namespace {

// The deadline is looked at once per this many listed files.
constexpr std::size_t kDeadlineStride = 1'024;

// A file the full walk listed, with the times its directory listing gave
// (absent when the walk could not list with times).
struct ListedFile {
  DirStamp mtime;
  DirStamp ctime;
  std::string path;  // as the kiln spells it
};

// What a listing of the roots found; not usable when something could not
// be walked (the walk has warned about it). The workers leave the kiln's
// unchanged files out of `files` and count them in `listed` only.
struct Listing {
  std::vector<ListedFile> files;
  std::uint64_t listed = 0;
  bool usable = true;
};

// The files a walk listed: the kiln's by id, the others by path. The kiln's
// are marked by the walkers themselves, side by side.
struct WalkedFiles {
  explicit WalkedFiles(std::size_t kiln_files) : kiln(new std::atomic<std::uint8_t>[kiln_files]()) {}
  std::unique_ptr<std::atomic<std::uint8_t>[]> kiln;  // by kiln id, at the lowest id of a path the kiln holds twice
  std::unordered_set<std::string_view> others;
};

// What the walkers read of the corpus while they list it; the corpus lock
// is held exclusively around the walk, so nothing changes it meanwhile.
struct WalkerMarks {
  const WarmCorpus& corpus;
  WalkedFiles& walked;
  std::atomic<std::uint64_t> listed{0};
};

// Run by every walker for each admitted file: a kiln file that is still what
// the corpus holds is marked as walked and needs no place in the listing,
// which then holds only what the re-read must look at.
bool keepForReread(void* context, std::string_view path, DirStamp mtime, DirStamp ctime) {
  WalkerMarks& marks = *static_cast<WalkerMarks*>(context);
  marks.listed.fetch_add(1, std::memory_order_relaxed);
  const std::optional<std::uint32_t> id = kilnFileId(marks.corpus, path);
  if (!id) return true;
  marks.walked.kiln[*id].store(1, std::memory_order_relaxed);
  return !unchangedSinceReconcile(marks.corpus, path, id, mtime, ctime);
}

// Loads the corpus afresh and moves in what belongs to the kiln; the
// pending paths, the lock, the counters and the flags but `fresh` stay.
Error reloadCorpus(WarmCorpus& corpus) {
  auto fresh = std::make_unique<WarmCorpus>();
  // The roots as they were resolved when the corpus was opened.
  SORVIK_TRY(loadKilnForProject(corpus.root_set, corpus.project, *fresh));
  clearOverlayMap(corpus);
  corpus.kiln = std::move(fresh->kiln);
  corpus.reconciled_at_ns = fresh->reconciled_at_ns;
  corpus.postings = std::move(fresh->postings);
  corpus.path_ids = std::move(fresh->path_ids);
  corpus.generation = std::move(fresh->generation);
  corpus.roots = std::move(fresh->roots);
  corpus.root_set = std::move(fresh->root_set);
  corpus.overlay = std::move(fresh->overlay);
  corpus.rule_dirs = std::move(fresh->rule_dirs);
  corpus.excluded_files = std::move(fresh->excluded_files);
  corpus.rules_dirty = fresh->rules_dirty;
  corpus.reload_epoch.fetch_add(1);
  corpus.fresh = false;
  return Error::None;
}

bool rootsOpenAsDirectories(const WarmCorpus& corpus) {
  return std::all_of(corpus.roots.begin(), corpus.roots.end(),
                     [](const std::string& root) { return Directory::open(root).ok(); });
}

// The corpus walk of the kiln, for roots that are not all directories: no
// times, so every listed file is queried.
Result<Listing> listByCorpusWalk(const WarmCorpus& corpus) {
  auto walk = walkCorpusRoots(corpusRootViews(corpus), corpus.project, false);
  if (!walk) return walk.error();
  keepEachFileOnce(corpus.root_set, walk->paths);
  Listing listing;
  listing.usable = !walk->had_error;
  listing.listed = walk->paths.size();
  listing.files.reserve(walk->paths.size());
  for (std::string& path : walk->paths) listing.files.push_back(ListedFile{DirStamp{}, DirStamp{}, std::move(path)});
  return listing;
}

// The walk-and-search workers, collecting every admitted file with the
// times of its directory entry but the kiln's unchanged ones.
Result<Listing> listByWorkers(WarmCorpus& corpus, WalkedFiles& walked) {
  const std::vector<std::string_view> roots = corpusRootViews(corpus);
  const IgnoreMatcher matcher = buildIgnoreMatcher(corpusWalkOptions(corpus.project), roots);
  const std::optional<IgnoreRuleSet> explicit_rules = topLevelIgnoreRules(matcher);
  std::vector<WalkJob> jobs;
  if (roots.empty()) jobs.push_back(makeWalkRootJob("."));
  for (std::string_view root : roots) jobs.push_back(makeWalkRootJob(root));

  const std::uint64_t corpus_files = corpus.kiln.paths.size() + corpus.overlay.size();
  WalkerMarks marks{corpus, walked};
  // Under roots inside one another a file is walked under two spellings, and
  // which one stays is known only once both are listed: then every file is
  // listed, and the re-read loop marks what was walked.
  const CollectFilter filter =
      corpus.root_set.nested ? CollectFilter{} : CollectFilter{keepForReread, &marks};
  auto walk = runCollectWalk(jobs, matcher, explicit_rules ? &*explicit_rules : nullptr,
                             reconcileWalkers(corpus.project.settings, corpus_files), filter, &processThreadStacks());
  if (!walk) return walk.error();
  const std::vector<WalkFileRecord>& files = walk->files;
  const std::vector<bool> repeated =
      repeatedFiles(corpus.root_set, files.size(), [&](std::size_t i) { return std::string_view(files[i].path); });
  Listing listing;
  listing.usable = !walk->error_seen;
  listing.listed = corpus.root_set.nested ? walk->files.size() : marks.listed.load();
  listing.files.reserve(walk->files.size());
  for (std::size_t i = 0; i < walk->files.size(); ++i) {
    WalkFileRecord& record = walk->files[i];
    if (!repeated[i]) listing.files.push_back(ListedFile{record.mtime, record.ctime, std::move(record.path)});
  }
  return listing;
}

bool walkedKilnFile(const WarmCorpus& corpus, const WalkedFiles& walked, std::uint32_t id) {
  if (walked.kiln[id] != 0) return true;
  const std::optional<std::uint32_t> first = kilnFileId(corpus, corpus.kiln.paths[id]);
  return first && *first != id && walked.kiln[*first] != 0;
}

void printReconcileProgress(double walk_ms, std::uint64_t files, double reread_ms) {
  writeDiagnostic(reconcileProgressLine(walk_ms, files, reread_ms));
}

// Lists the roots, re-reads what changed and tombstones what is gone.
Result<bool> fullWalk(WarmCorpus& corpus, std::uint64_t deadline_ns, bool& budget_expired) {
  const bool trace = lensOn(lens::kReconcile);
  const std::uint64_t walk_start = trace ? monotonicNs() : 0;
  // Kiln files are marked by id, which their re-read looks up anyway: one
  // probe a file instead of a set of every path.
  WalkedFiles walked(corpus.kiln.paths.size());
  auto listing = rootsOpenAsDirectories(corpus) ? listByWorkers(corpus, walked) : listByCorpusWalk(corpus);
  if (!listing) return listing.error();
  if (!listing->usable) return false;
  const std::vector<ListedFile>& listed = listing->files;

  const std::uint64_t reread_start = trace ? monotonicNs() : 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i % kDeadlineStride == 0 && deadline_ns != 0 && monotonicNs() >= deadline_ns) {
      budget_expired = true;
      corpus.deadline_hits.fetch_add(1);
      return false;
    }
    const ListedFile& file = listed[i];
    const std::optional<std::uint32_t> id = kilnFileId(corpus, file.path);
    if (id) walked.kiln[*id] = 1;
    else walked.others.insert(file.path);
    SORVIK_TRY(rereadChangedFile(corpus, file.path, id, file.mtime, file.ctime));
  }
  if (trace) printReconcileProgress(msBetween(walk_start, reread_start), listing->listed,
                                    msBetween(reread_start, monotonicNs()));

  // The paths view the kiln and the overlay's keys, which a tombstone put
  // under an existing key leaves in place.
  std::vector<std::string_view> removed;
  FileSetCursor cursor(corpus);
  while (auto path = nextUnflaggedFile(cursor)) {
    const bool listed_again =
        cursor.kiln_id ? walkedKilnFile(corpus, walked, *cursor.kiln_id) : walked.others.contains(*path);
    if (!listed_again) removed.push_back(*path);
  }
  for (std::string_view path : removed) SORVIK_TRY(putTombstone(corpus, path));
  // An emptied kiln file is marked by its id, and an unchanged one left the
  // listing on a walker, so the kiln's files are asked by id.
  SORVIK_TRY(forgetUnlistedEmptyFiles(corpus, [&](std::string_view path) {
    const std::optional<std::uint32_t> id = kilnFileId(corpus, path);
    return id ? walkedKilnFile(corpus, walked, *id) : walked.others.contains(path);
  }));
  corpus.rules_dirty = true;
  return true;
}

Result<bool> reconcile(WarmCorpus& corpus, std::uint64_t deadline_ns, bool& budget_expired) {
  if (readPairGen(corpus.project.pair_gen_path) != corpus.generation) {
    const Error reload = reloadCorpus(corpus);
    if (reload == Error::OutOfMemory) return reload;
    if (failed(reload)) return false;
  }
  if (corpus.change_feed && !corpus.force_reconcile && corpus.fresh) return true;

  // The coarse clock less a tick: no file written from now on can carry an
  // earlier time, so a file rewritten right after the walk is re-read next
  // time even when the clock that stamps files lags this one.
  const std::int64_t start_stamp = fileTimeFloorNs();
  const std::uint64_t epoch = corpus.reload_epoch.load();
  const PendingDrain drain = drainPendingPaths(corpus.pending);

  bool settled = false;
  if (corpus.change_feed && !corpus.force_reconcile && corpus.feed_seeded && drain.change_feed_active &&
      !drain.overflow) {
    auto pass = changeFeedPass(corpus, drain.paths);
    if (!pass) return pass.error();
    if (*pass == ChangeFeedOutcome::Settled) {
      corpus.incremental_reconciles.fetch_add(1);
      corpus.rules_dirty = true;
      settled = true;
    }
  }
  if (!settled) {
    auto walked = fullWalk(corpus, deadline_ns, budget_expired);
    if (!walked || !*walked) return walked;
    if (corpus.change_feed) corpus.feed_seeded = true;
    corpus.full_reconciles.fetch_add(1);
  }

  corpus.reconciled_at_ns = start_stamp;
  if (corpus.change_feed && !corpus.force_reconcile && corpus.reload_epoch.load() == epoch) corpus.fresh = true;
  return true;
}

}  // namespace

Result<bool> reconcileFull(WarmCorpus& corpus, std::uint64_t deadline_ns, bool& budget_expired) noexcept {
  try {
    Result<bool> usable = false;
    // Where the corpus was opened, whatever the host's current directory is
    // now.
    runAnchored(corpus.anchor, [&] { usable = reconcile(corpus, deadline_ns, budget_expired); });
    return usable;
  } catch (const std::exception& failure) {
    // The walk, the ignore rules and the standard containers report
    // exhausted memory by throwing; the host is told, never ended.
    return errorOfException(failure);
  }
}

std::uint32_t reconcileWorkerCount(const CorpusSettings& settings) {
  return settings.workers.value_or(std::max(1u, processorCount()));
}

std::uint32_t reconcileWalkers(const CorpusSettings& settings, std::uint64_t files) {
  if (settings.workers) return *settings.workers;
  const std::uint64_t by_size = std::max<std::uint64_t>(1, files / kFilesPerWalker);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(1u, processorCount()), by_size));
}

std::optional<IgnoreRuleSet> topLevelIgnoreRules(const IgnoreMatcher& matcher) {
  for (const auto& [dir, rules] : matcher.rules_by_dir) {
    if (!dir.empty()) return std::nullopt;
  }
  auto top = matcher.rules_by_dir.find(std::string_view());
  if (top == matcher.rules_by_dir.end()) return IgnoreRuleSet{};
  return compileIgnoreRuleSet(top->second, false);
}

std::string reconcileProgressLine(double walk_ms, std::uint64_t files, double reread_ms) {
  std::string line = "reconcileFull: walk ";
  appendFixed(line, walk_ms, 1);
  line += " ms (";
  appendUnsignedDecimal(line, files);
  line += " files) \xC2\xB7 reread ";
  appendFixed(line, reread_ms, 1);
  line += " ms\n";
  return line;
}

}  // namespace sorvik
