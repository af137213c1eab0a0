#include "service/walk/walk_worker.h"

#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include "config/skip_list.h"
#include "corpus/corpus_walk.h"
#include "corpus/walk_warnings.h"
#include "platform/brief_spin.h"
#include "platform/paths.h"
#include "service/walk/directory_snapshot.h"
#include "service/walk/walk_output.h"
#include "service/walk/walk_pool.h"

namespace sorvik {
namespace {

// Listing buffers keep at most this much between directories.
constexpr std::size_t kListingKeepBytes = 0x40000;
// A directory is taken from the snapshot only when at most this many of its
// files are wanted and the tested paths stay within the scratch bound.
constexpr std::size_t kSnapshotMaxFiles = 6;
constexpr std::size_t kSnapshotPathBytes = 0x17FFE;

constexpr std::string_view kNul("\0", 1);

// One entry of a directory, from its listing or from the snapshot.
struct WalkEntry {
  std::string_view name;
  DirStamp mtime;
  DirStamp ctime;
  std::uint32_t snapshot_dir = kNoSnapshotDir;
  bool is_dir = false;
  bool is_file = false;
  bool stamps_missing = false;  // from the snapshot, which has none
  // Listed by name and kind where stamps are wanted: a file queries them
  // once the rules have let it in, so that ignored files cost no query.
  bool stamps_pending = false;
};

// One directory's entries, reused from one directory to the next.
struct Listing {
  struct Item {
    std::size_t offset = 0;
    std::size_t length = 0;
    DirStamp mtime;
    DirStamp ctime;
    std::uint32_t snapshot_dir = kNoSnapshotDir;
    bool is_dir = false;
    bool stamps_pending = false;
  };
  std::string names;
  std::vector<Item> items;
  DirIgnorePresence present;

  void reset() {
    if (names.capacity() > kListingKeepBytes) std::string().swap(names);
    if (items.capacity() * sizeof(Item) > kListingKeepBytes) std::vector<Item>().swap(items);
    names.clear();
    items.clear();
    present = DirIgnorePresence{};
  }
  void add(std::string_view name, bool is_dir, bool stamps_pending) {
    items.push_back(Item{names.size(), name.size(), DirStamp{}, DirStamp{}, kNoSnapshotDir, is_dir,
                         stamps_pending && !is_dir});
    names += name;
  }
  WalkEntry entry(const Item& item) const {
    WalkEntry e;
    e.name = std::string_view(names).substr(item.offset, item.length);
    e.mtime = item.mtime;
    e.ctime = item.ctime;
    e.snapshot_dir = item.snapshot_dir;
    e.is_dir = item.is_dir;
    e.is_file = !item.is_dir;
    e.stamps_pending = item.stamps_pending;
    return e;
  }
};

// What the entries of one directory share while they are walked.
struct DirContext {
  const WalkJob& job;
  const std::shared_ptr<const Directory>& dir;
  const IgnoreFrame* frame;
  std::vector<WalkJob>& stack;
  // The repository top of the directory's entries, found for the first one:
  // it depends on the directories above an entry only.
  mutable std::optional<RepoTop> repo_top = std::nullopt;
};

void notePresence(DirIgnorePresence& present, std::string_view name, bool is_dir) {
  if (name == ".git") present.git = true;
  if (is_dir) return;
  if (name == ".gitignore") present.gitignore = true;
  if (name == ".ignore") present.ignore = true;
  if (name == ".vokaignore") present.vokaignore = true;
}

// The walk path of an entry: the name alone under the empty path, while a
// directory spelled "." keeps its spelling.
std::string joinWalkPath(std::string_view dir, std::string_view name) {
  if (dir == ".") return std::string("./").append(name);
  return childPath(dir, name);
}

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Files need their time stamps when they are collected, or when the kiln or
// the candidates are to judge them by age.
bool stampsNeeded(const SearchSettings& settings) {
  if (settings.collect) return true;
  if (settings.fixed_stamp) return false;
  if (const WalkCandidates* candidates = settings.candidates) {
    if (!candidates->ready.load(std::memory_order_acquire) || candidates->usable) return true;
  }
  return settings.kiln != nullptr;
}

std::string printedPath(const SearchSettings& settings, std::string_view walk_path) {
  if (!settings.printer.path_separator) return std::string(walk_path);
  return rewritePathSeparators(walk_path, *settings.printer.path_separator);
}

void noteDirError(WalkQueue& queue, std::string_view walk_path, Error error) {
  warnRootError(walk_path.empty() ? std::string_view(".") : walk_path, error);
  queue.error_seen.store(true, std::memory_order_relaxed);
}

// A root opens by its open path (a link to a directory is followed); any
// other directory by name in its open parent, which it then lets go of.
Result<Directory> openJobDir(WalkJob& job) {
  if (!job.parent_dir) return Directory::open(job.open_path);
  auto dir = job.parent_dir->openChild(lastComponent(job.open_path));
  job.parent_dir.reset();
  return dir;
}

// Lists the directory's names and kinds; files whose stamps are needed get
// them when admitted. A listing error is warned about; what was read before
// it is kept.
void listDirectory(Directory& dir, const WalkJob& job, bool with_stamps, Listing& listing,
                   WalkQueue& queue) {
  for (;;) {
    auto entry = dir.next();
    if (!entry) return noteDirError(queue, job.walk_path, entry.error());
    if (!*entry) return;
    const DirEntryView& e = **entry;
    const bool is_dir = e.kind == FileKind::Directory;
    notePresence(listing.present, e.name, is_dir);
    if (is_dir || e.kind == FileKind::File) listing.add(e.name, is_dir, with_stamps);
  }
}

// Listed subdirectories take their ids from the snapshot's entry of the
// same name.
void attachSnapshotIds(const DirectorySnapshot& snapshot, std::uint32_t dir, Listing& listing) {
  auto entries = snapshot.entriesOf(dir);
  if (!entries) return;
  std::unordered_map<std::string_view, std::uint32_t> child_ids;
  for (const DirectorySnapshot::Entry& e : *entries) {
    auto name = snapshot.nameOf(e);
    if (name && e.kind == DirectorySnapshot::kDirectoryKind) child_ids.emplace(*name, e.child_dir);
  }
  for (Listing::Item& item : listing.items) {
    if (!item.is_dir) continue;
    auto it = child_ids.find(std::string_view(listing.names).substr(item.offset, item.length));
    if (it != child_ids.end()) item.snapshot_dir = it->second;
  }
}

// The frame whose rules speak for the directory's entries: the parent's,
// unless the directory holds ignore sources the matcher has not loaded.
const IgnoreFrame* directoryIgnoreFrame(WalkWorkerState& worker, const WalkJob& job, const Directory& dir,
                                        DirIgnorePresence present) {
  const SearchSettings& settings = *worker.settings;
  const IgnoreMatcher* matcher = settings.ignore_matcher;
  if (matcher == nullptr || settings.walk_options.no_ignore) return job.parent_frame;
  if (!present.git && !present.gitignore && !present.ignore && !present.vokaignore) return job.parent_frame;
  if (matcher->loaded_dirs.contains(job.walk_path) || matcher->loaded_dirs.contains(stripDotSlash(job.walk_path)))
    return job.parent_frame;
  return pushIgnoreFrame(*matcher, worker.frames, job.parent_frame, dir, job.walk_path, present);
}

// The matcher's levels (or the walk's explicit rule set outside a
// repository), then the directory frames, each later match overruling.
IgnoreDecision ignoreVerdict(const SearchSettings& settings, const DirContext& ctx, std::string_view path,
                             bool is_dir) {
  IgnoreDecision decision;
  const IgnoreMatcher* matcher = settings.ignore_matcher;
  if (matcher == nullptr) return decision;
  if (!ctx.repo_top) ctx.repo_top = ignoreStackRepoTop(*matcher, ctx.frame, path);
  const RepoTop top = *ctx.repo_top;
  const IgnoreRuleSet* rules = settings.explicit_ignore_rules;
  if (rules == nullptr || top.found) {
    decision = ignoreDecision(*matcher, path, is_dir, ctx.job.root_components, top);
  } else if (auto hit = matchIgnoreRuleSet(*rules, stripDotSlash(path), is_dir)) {
    decision = IgnoreDecision{!rules->rules[*hit].negated, true};
  }
  ignoreStackDecision(*matcher, ctx.frame, ctx.job.root_components, path, is_dir, top, decision);
  return decision;
}

// The walk's own skip list, or nullptr for the process's.
const SkipList* skipListOf(const SearchSettings& settings) {
  return settings.ignore_matcher ? settings.ignore_matcher->options.skip_list : settings.walk_options.skip_list;
}

// Ignore rules, include globs and hidden names. An include glob overrides an
// ignore rule, and what it lets in skips the hidden-name test too.
bool admittedByRules(const SearchSettings& settings, const DirContext& ctx, const WalkEntry& entry,
                     std::string_view walk_path, std::string_view filter_path) {
  const IgnoreDecision decision = ignoreVerdict(settings, ctx, walk_path, entry.is_dir);
  if (decision.decided && decision.ignore) return passesGlobFilters(settings.filter, filter_path);
  if (entry.name.empty() || entry.name.front() != '.') return true;
  const bool hidden_ok =
      settings.ignore_matcher ? settings.ignore_matcher->options.hidden : settings.walk_options.hidden;
  return hidden_ok || decision.decided;  // a rule that matched without ignoring
}

void searchFile(WalkWorkerState& worker, const Directory* dir, const FileToSearch& file) {
  const FileSearcher* searcher = worker.searcher;
  if (searcher == nullptr) return;
  if (worker.settings->kiln != nullptr && searcher->searchKilnHit(worker, file)) return;
  searcher->searchPath(worker, dir, file);
}

// An unchanged file the candidates rule out is not searched; the path modes
// still owe its path when they list files without a match.
void passOverNonCandidate(WalkWorkerState& worker, std::string_view walk_path) {
  const SearchSettings& settings = *worker.settings;
  if (settings.printer.output_mode != OutputMode::FilesWithoutMatch) return;
  emitPathLine(worker, printedPath(settings, walk_path), pathLineTerminator(settings.printer));
}

// The fixed stamp, when in force, stands for both times of every file: the
// instant just before it.
std::optional<DirStamp> fixedStamp(const SearchSettings& settings) {
  if (!settings.fixed_stamp) return std::nullopt;
  const std::int64_t fixed = settings.fixed_stamp_ns;
  return DirStamp{fixed == std::numeric_limits<std::int64_t>::min() ? fixed : fixed - 1, true};
}

// Where an admitted file is opened: by `name` in `dir` when a directory is
// given, else by its open path. The path is built only for the files that
// are read or deferred, not for every unchanged one passed over.
struct FileOrigin {
  const Directory* dir = nullptr;
  std::string_view name;
  std::string_view parent;  // the open path is `parent` joined with `name`
  bool parent_is_path = false;  // or `parent` itself
  std::string openPath() const { return parent_is_path ? std::string(parent) : childPath(parent, name); }
};

// A file the walk admitted: deferred until the candidates are ready, passed
// over as an unchanged non-candidate, listed, collected or searched.
void takeFile(WalkWorkerState& worker, const FileOrigin& origin, std::string&& walk_path, DirStamp mtime,
              DirStamp ctime) {
  const SearchSettings& settings = *worker.settings;
  if (const WalkCandidates* candidates = settings.candidates) {
    if (!candidates->ready.load(std::memory_order_acquire)) {
      worker.deferred.push_back(DeferredFile{mtime, ctime, origin.openPath(), std::move(walk_path)});
      return;
    }
    if (candidates->usable) {
      const CandidateVerdict verdict = candidateVerdict(*candidates, stripDotSlash(walk_path), mtime, ctime);
      worker.candidate_counts[static_cast<std::size_t>(verdict)] += 1;
      if (verdict == CandidateVerdict::UnchangedNonCandidate) return passOverNonCandidate(worker, walk_path);
    }
  }

  if (settings.files_list) {
    if (!settings.collect) {
      emitPathLine(worker, printedPath(settings, walk_path), settings.printer.nul_after_path ? kNul : "\n");
      return;
    }
    const CollectFilter& keep = settings.collect_filter;
    if (keep.keep != nullptr && !keep.keep(keep.context, walk_path, mtime, ctime)) return;
    WalkFileRecord record;
    record.mtime = mtime;
    record.ctime = ctime;
    record.path = settings.printer.path_separator ? printedPath(settings, walk_path) : std::move(walk_path);
    worker.collected.push_back(std::move(record));
    return;
  }
  const std::string open_path = origin.openPath();
  const std::string printed = printedPath(settings, walk_path);
  const FileToSearch file{open_path, origin.name, printed, walk_path, mtime, ctime};
  searchFile(worker, origin.dir, file);
}

void walkEntry(WalkWorkerState& worker, const DirContext& ctx, const WalkEntry& entry);

// Takes the walk path over; `filter_path` may view it, and is read before
// the walk path moves on.
void walkFile(WalkWorkerState& worker, const DirContext& ctx, const WalkEntry& entry, std::string&& walk_path,
              std::string_view filter_path) {
  const SearchSettings& settings = *worker.settings;
  const WalkJob& job = ctx.job;
  if (settings.max_depth != 0 && job.depth > settings.max_depth - 1) return;
  if (!settings.filter.empty() && !admitWalkPath(settings.filter, filter_path)) return;

  DirStamp mtime = entry.mtime;
  DirStamp ctime = entry.ctime;
  if (const std::optional<DirStamp> fixed = fixedStamp(settings)) {
    mtime = ctime = *fixed;
  } else if (entry.stamps_pending) {
    // As the listing with stamps answers: a file gone since the listing is
    // not there, one that became a directory is walked as one, a link or a
    // special file is passed over, and a failed query leaves no stamps.
    auto st = ctx.dir->statEntry(entry.name);
    if (!st && st.error() == Error::FileNotFound) return;
    if (st && st->kind == FileKind::Directory) {
      WalkEntry directory = entry;
      directory.is_dir = true;
      directory.is_file = directory.stamps_pending = false;
      return walkEntry(worker, ctx, directory);
    }
    if (st && st->kind != FileKind::File) return;
    if (st) {
      mtime = DirStamp{st->mtime_ns, true};
      ctime = DirStamp{st->ctime_ns, true};
    }
  } else if (entry.stamps_missing && stampsNeeded(settings)) {
    // A status query of the entry itself: no open, so no FIFO can block it.
    if (auto st = ctx.dir->statEntry(entry.name); st && st->kind == FileKind::File) {
      mtime = DirStamp{st->mtime_ns, true};
      ctime = DirStamp{st->ctime_ns, true};
    }
  }
  worker.queue->file_seen.store(true, std::memory_order_relaxed);
  const FileOrigin origin{entry.stamps_missing ? nullptr : ctx.dir.get(), entry.name, job.open_path, false};
  takeFile(worker, origin, std::move(walk_path), mtime, ctime);
}

// A root that names a regular file is that one file, taken as named: past
// the ignore rules and the filters, as the kiln's load takes it. False when
// the root is no regular file.
bool walkRootFile(WalkWorkerState& worker, const WalkJob& job) {
  const Result<FileStat> st = statPath(job.open_path);
  if (!st || st->kind != FileKind::File) return false;
  worker.queue->file_seen.store(true, std::memory_order_relaxed);
  DirStamp mtime{st->mtime_ns, true};
  DirStamp ctime{st->ctime_ns, true};
  if (const std::optional<DirStamp> fixed = fixedStamp(*worker.settings)) mtime = ctime = *fixed;
  const FileOrigin origin{nullptr, lastComponent(job.open_path), job.open_path, true};
  takeFile(worker, origin, std::string(job.walk_path), mtime, ctime);
  return true;
}

void walkEntry(WalkWorkerState& worker, const DirContext& ctx, const WalkEntry& entry) {
  if (!entry.is_dir && !entry.is_file) return;
  const SearchSettings& settings = *worker.settings;
  const WalkJob& job = ctx.job;
  std::string walk_path = joinWalkPath(job.walk_path, entry.name);
  // The filter path is mostly the walk path itself; only a root spelt
  // otherwise from the current directory gives it a string of its own.
  const bool own_filter_path = job.filter_path != job.walk_path;
  std::string filter_storage = own_filter_path ? joinWalkPath(job.filter_path, entry.name) : std::string();
  const std::string_view filter_path = own_filter_path ? std::string_view(filter_storage) : walk_path;

  if (entry.is_dir) {
    auto skipped = skipsDirectory(skipListOf(settings), entry.name);
    if (!skipped) {
      Error none = Error::None;
      worker.queue->failure.compare_exchange_strong(none, skipped.error());
      stopWalk(*worker.queue);
      return;
    }
    if (*skipped) return;
  }
  if (!admittedByRules(settings, ctx, entry, walk_path, filter_path)) return;
  if (!entry.is_dir) return walkFile(worker, ctx, entry, std::move(walk_path), filter_path);

  if (settings.max_depth != 0 && job.depth + 1 > settings.max_depth - 1) return;
  WalkJob child;
  child.open_path = childPath(job.open_path, entry.name);
  child.walk_path = std::move(walk_path);
  child.filter_path = own_filter_path ? std::move(filter_storage) : child.walk_path;
  child.depth = job.depth + 1;
  child.root_components = job.root_components;
  child.parent_frame = ctx.frame;
  child.snapshot_dir = entry.snapshot_dir;
  child.parent_dir = ctx.dir;
  ctx.stack.push_back(std::move(child));
}

// Walks an unchanged directory from the snapshot instead of listing it, when
// the snapshot knows it and few enough of its files matter. False leaves the
// directory to be listed.
bool walkFromSnapshot(WalkWorkerState& worker, const WalkJob& job, const std::shared_ptr<const Directory>& dir,
                      std::vector<WalkJob>& stack) {
  const SearchSettings& settings = *worker.settings;
  const DirectorySnapshot& snapshot = *settings.snapshot;
  auto entries = snapshot.entriesOf(job.snapshot_dir);
  if (!entries) return false;
  const bool files_matter =
      settings.collect ||
      (!settings.fixed_stamp &&
       ((settings.candidates != nullptr &&
         (!settings.candidates->ready.load(std::memory_order_acquire) || settings.candidates->usable)) ||
        settings.kiln != nullptr));
  std::uint64_t folded_glob_bytes = 0;
  for (const std::string& glob : settings.filter.include_globs_folded) folded_glob_bytes += glob.size();
  const std::uint64_t folded_globs = settings.filter.include_globs_folded.size();

  DirIgnorePresence present;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const DirectorySnapshot::Entry& e = (*entries)[i];
    auto name = snapshot.nameOf(e);
    if (!name) return false;
    const bool is_dir = e.kind == DirectorySnapshot::kDirectoryKind;
    notePresence(present, *name, is_dir);
    if (!files_matter || is_dir) continue;
    const std::string path = joinWalkPath(job.filter_path, *name);
    if (path.size() > kSnapshotPathBytes || path.size() * folded_globs + folded_glob_bytes > kSnapshotPathBytes)
      return false;
    if (!settings.filter.empty() && !admitWalkPath(settings.filter, path)) continue;
    if (chosen.size() == kSnapshotMaxFiles) return false;
    chosen.push_back(i);
  }
  auto st = statPath(job.open_path);
  if (!st || st->mtime_ns >= snapshot.stamp_ns || st->ctime_ns >= snapshot.stamp_ns) return false;

  const DirContext ctx{job, dir, directoryIgnoreFrame(worker, job, *dir, present), stack};
  std::size_t next_chosen = 0;
  for (std::size_t i = 0; i < entries->size() && !worker.queue->stop.load(); ++i) {
    const DirectorySnapshot::Entry& e = (*entries)[i];
    const bool is_dir = e.kind == DirectorySnapshot::kDirectoryKind;
    const bool wanted = next_chosen < chosen.size() && chosen[next_chosen] == i;
    if (!is_dir && !wanted) continue;
    if (wanted) ++next_chosen;
    WalkEntry entry;
    entry.name = *snapshot.nameOf(e);
    entry.is_dir = is_dir;
    entry.is_file = !is_dir;
    entry.snapshot_dir = is_dir ? e.child_dir : kNoSnapshotDir;
    entry.stamps_missing = true;
    walkEntry(worker, ctx, entry);
  }
  return true;
}

void processDirectory(WalkWorkerState& worker, WalkJob& job, std::vector<WalkJob>& stack, Listing& listing) {
  const SearchSettings& settings = *worker.settings;
  WalkQueue& queue = *worker.queue;
  auto opened = openJobDir(job);
  if (!opened && opened.error() == Error::NotDir && job.depth == 0 && walkRootFile(worker, job)) return;
  if (!opened) return noteDirError(queue, job.walk_path, opened.error());
  auto dir = std::make_shared<Directory>(std::move(*opened));
  const std::shared_ptr<const Directory> shared = dir;
  const bool snapshot_known = settings.snapshot != nullptr && job.snapshot_dir != kNoSnapshotDir;
  if (snapshot_known && walkFromSnapshot(worker, job, shared, stack)) return;

  listing.reset();
  listDirectory(*dir, job, stampsNeeded(settings), listing, queue);
  if (snapshot_known) attachSnapshotIds(*settings.snapshot, job.snapshot_dir, listing);
  const DirContext ctx{job, shared, directoryIgnoreFrame(worker, job, *dir, listing.present), stack};
  for (const Listing::Item& item : listing.items) {
    if (queue.stop.load(std::memory_order_relaxed)) break;
    walkEntry(worker, ctx, listing.entry(item));
  }
}

// Takes a job from the shared queue, spinning briefly and then sleeping
// while there is none: a walk inside a host burns no core it is not
// using. False when the walk is over or stopped.
bool takeSharedJob(WalkQueue& queue, WalkJob& job) {
  queue.idle_workers.fetch_add(1);
  bool took = false;
  BriefSpin spin;
  for (;;) {
    if (queue.stop.load()) break;
    if (queue.pending.load(std::memory_order_acquire) != 0) {
      std::lock_guard guard(queue.mutex);
      if (queue.head < queue.jobs.size()) {
        job = std::move(queue.jobs[queue.head]);
        queue.head += 1;
        queue.pending.store(queue.jobs.size() - queue.head, std::memory_order_release);
        took = true;
        break;
      }
    }
    if (queue.outstanding.load() == 0) break;
    if (spin.pause()) continue;
    {
      std::lock_guard guard(queue.mutex);
      while (queue.head == queue.jobs.size() && queue.outstanding.load() != 0 && !queue.stop.load()) {
        queue.waiting += 1;
        queue.wake.wait(queue.mutex);
        queue.waiting -= 1;
      }
    }
    spin.reset();
  }
  queue.idle_workers.fetch_sub(1);
  return took;
}

// A walk that lists files without candidates never searches one.
bool maySearch(const SearchSettings& settings) { return !settings.files_list || settings.candidates != nullptr; }

void runWorker(WalkWorkerState& worker) {
  std::unique_ptr<char[]> buffer;
  if (maySearch(*worker.settings)) {
    buffer.reset(new (std::nothrow) char[kWalkSearchBufferBytes]);
    if (!buffer) return;  // this worker takes no part; the others carry the walk
    worker.search_buffer = std::span<char>(buffer.get(), kWalkSearchBufferBytes);
  }
  WalkQueue& queue = *worker.queue;
  std::vector<WalkJob> stack;
  Listing listing;
  while (!queue.stop.load()) {
    WalkJob job;
    if (!stack.empty()) {
      job = std::move(stack.back());
      stack.pop_back();
    } else if (!takeSharedJob(queue, job)) {
      break;
    }
    const std::size_t before = stack.size();
    processDirectory(worker, job, stack, listing);
    // Count the directory's jobs before its own is finished, so that the
    // count cannot touch 0 while work remains.
    queue.outstanding.fetch_add(stack.size() - before);
    queue.directories_done.fetch_add(1, std::memory_order_relaxed);
    if (queue.outstanding.fetch_sub(1) == 1) signalWalkQueue(queue);
    if (worker.pool != nullptr) growWalkPool(*worker.pool, queue.outstanding.load());
    shareWalkJobs(queue, stack);
    searchEntry(worker, false);
  }
  if (!queue.stop.load()) {
    searchEntry(worker, true);
    flushWorkerOutput(worker);
  }
  worker.search_buffer = {};
}

}  // namespace

void walkSearchWorker(WalkWorkerState& worker) noexcept {
  try {
    runWorker(worker);
  } catch (...) {
    worker.search_buffer = {};
    worker.failure = std::current_exception();
    stopWalk(*worker.queue);
  }
}

void searchEntry(WalkWorkerState& worker, bool flush) {
  if (worker.deferred.empty()) return;
  const SearchSettings& settings = *worker.settings;
  const WalkCandidates* candidates = settings.candidates;
  const auto ready = [&] { return candidates != nullptr && candidates->ready.load(std::memory_order_acquire); };
  if (!flush && !ready()) return;
  // Read again: the candidates may have turned ready since.
  const bool judge = ready() && candidates->usable;
  for (const DeferredFile& file : worker.deferred) {
    if (judge) {
      const CandidateVerdict verdict = candidateVerdict(*candidates, stripDotSlash(file.path), file.mtime, file.ctime);
      worker.candidate_counts[static_cast<std::size_t>(verdict)] += 1;
      if (verdict == CandidateVerdict::UnchangedNonCandidate) {
        passOverNonCandidate(worker, file.path);
        continue;
      }
    }
    const std::string printed = printedPath(settings, file.path);
    const FileToSearch search{file.open_path, lastComponent(file.open_path), printed, file.path,
                              file.mtime,     file.ctime};
    searchFile(worker, nullptr, search);
  }
  worker.deferred.clear();
}

std::string rewritePathSeparators(std::string_view path, std::string_view separator) {
  if (path.find('/') == std::string_view::npos) return std::string(path);
  std::string out;
  out.reserve(path.size() + separator.size() * 4);
  for (char c : path) {
    if (c == '/') out += separator;
    else out += c;
  }
  return out;
}

}  // namespace sorvik
