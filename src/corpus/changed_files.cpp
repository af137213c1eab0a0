#include "corpus/changed_files.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "corpus/corpus_load.h"
#include "corpus/corpus_walk.h"
#include "corpus/ignore_matcher.h"
#include "corpus/parallel_walk.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "config/charter.h"
#include "config/skip_list.h"

namespace sorvik {
namespace {

// The expansion lists directories breadth-first on the calling thread until
// this many work items per processor are pending.
constexpr std::size_t kItemsPerProcessor = 8;

struct ChangedScanItem {
  std::string path;  // directory to scan, relative to the current directory
  std::string_view root;
};

// A skip list the charter refused skips everything: the walk then ends with
// the charter's error.
bool skippedDirName(std::string_view name) {
  if (isPrunedDirName(name)) return true;
  auto skipped = loadSkipList(name);
  return !skipped || *skipped;
}

// A scan that could not open something for a shortage of descriptors or
// memory has missed files: the walk must say so rather than count fewer.
void noteShortage(std::atomic<Error>& shortage, Error error) {
  if (isWalkShortage(error)) shortage.store(error, std::memory_order_relaxed);
}

// The serial walker's view of a directory whose fast listing failed: it
// applies the ignore rules itself, and a file's times come from a status
// query (a failed one counts as changed).
void scanChangedDirIgnoring(const std::string& path, std::int64_t since,
                            std::vector<std::string>& results, std::atomic<Error>& shortage) {
  const std::string_view roots[] = {path};
  auto walker = openCorpusWalker(path, roots);
  if (!walker) {
    noteShortage(shortage, walker.error());
    return;
  }
  for (;;) {
    auto entry = nextCorpusFile(*walker);
    if (!entry) noteShortage(shortage, entry.error());
    if (!entry || !*entry) break;
    auto st = (*entry)->dir->statEntry((*entry)->name);
    bool changed = !st || isChangedSince({st->mtime_ns, true}, {st->ctime_ns, true}, since);
    if (changed) results.push_back(std::move((*entry)->path));
  }
}

// Depth-first over an explicit stack: a tree of any depth costs heap, never
// the thread's stack. Subdirectories open relative to their parent, so depth
// is not bounded by the longest path the system accepts.
void scanChangedDir(Directory dir, std::string path, std::int64_t since,
                    std::vector<std::string>& results, std::atomic<Error>& shortage) {
  struct Frame {
    Directory dir;
    std::string path;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(dir), std::move(path)});
  while (!stack.empty()) {
    auto record = nextDirEntry(stack.back().dir);
    if (!record) {
      std::string failed = std::move(stack.back().path);
      stack.pop_back();
      scanChangedDirIgnoring(failed, since, results, shortage);
      continue;
    }
    if (!*record) {
      stack.pop_back();
      continue;
    }
    const DirEntryRecord& r = **record;
    if (r.is_dir) {
      if (skippedDirName(r.name)) continue;
      auto child = stack.back().dir.openChild(r.name);
      if (!child) {
        noteShortage(shortage, child.error());
        continue;
      }
      std::string child_path = childPath(stack.back().path, r.name);
      stack.push_back(Frame{std::move(*child), std::move(child_path)});
    } else if (r.is_file && isChangedSince(r.mtime, r.ctime, since)) {
      results.push_back(childPath(stack.back().path, r.name));
    }
  }
}

void changedFilesWorker(const std::vector<ChangedScanItem>& work, std::atomic<std::size_t>& claim,
                        std::int64_t since, std::vector<std::string>& results, std::atomic<Error>& shortage) {
  for (;;) {
    std::size_t index = claim.fetch_add(1, std::memory_order_relaxed);
    if (index >= work.size()) return;
    const ChangedScanItem& item = work[index];
    auto dir = Directory::open(item.path, item.path == item.root);
    if (!dir) {
      noteShortage(shortage, dir.error());
      continue;
    }
    scanChangedDir(std::move(*dir), item.path, since, results, shortage);
  }
}

// The workers' scan of the work items; each worker holds one directory per
// level it is below. When descriptors ran out it runs again on one thread.
Error scanChangedWork(const std::vector<ChangedScanItem>& work, std::int64_t since, ChangedFiles& list) {
  std::size_t n = std::min<std::size_t>(processorCount(), work.size());
  for (;;) {
    std::vector<std::vector<std::string>> results(n);
    std::atomic<std::size_t> claim{0};
    std::atomic<Error> shortage{Error::None};
    runShares(n, [&](std::size_t i) { changedFilesWorker(work, claim, since, results[i], shortage); });
    if (Error met = shortage.load(); failed(met)) {
      if (n == 1) return met;
      n = 1;
      continue;
    }
    for (auto& found : results) {
      for (std::string& path : found) list.paths.push_back(std::move(path));
    }
    return Error::None;
  }
}

// The entries of two listings of one directory that both failed part-way:
// the second's, then those only the first had read.
std::vector<DirEntryOwned> mergedListings(std::vector<DirEntryOwned> first, std::vector<DirEntryOwned> second) {
  std::unordered_set<std::string> named;
  for (const DirEntryOwned& entry : second) named.insert(entry.name);
  std::vector<DirEntryOwned> merged = std::move(second);
  for (DirEntryOwned& entry : first)
    if (!named.contains(entry.name)) merged.push_back(std::move(entry));
  return merged;
}

// Lists one directory of the expansion: its records, or through the plain
// listing with a status query per file when the fast one fails. When that
// fails too, what either listing read is kept.
std::optional<std::vector<DirEntryOwned>> listForExpansion(const ChangedScanItem& item) {
  const bool follow_link = item.path == item.root;
  auto dir = Directory::open(item.path, follow_link);
  if (!dir) return std::nullopt;
  std::vector<DirEntryOwned> first;
  if (!failed(readDirEntries(*dir, first))) return first;
  auto again = Directory::open(item.path, follow_link);
  if (!again) return first;
  std::vector<DirEntryOwned> out;
  for (;;) {
    auto entry = again->next();
    if (!entry) return mergedListings(std::move(first), std::move(out));
    if (!*entry) break;
    DirEntryOwned owned;
    owned.name = (*entry)->name;
    if ((*entry)->kind == FileKind::Directory) {
      owned.is_dir = true;
    } else if ((*entry)->kind == FileKind::File) {
      owned.is_file = true;
      if (auto st = again->statEntry(owned.name)) {
        owned.mtime = {st->mtime_ns, true};
        owned.ctime = {st->ctime_ns, true};
      }
    } else {
      continue;
    }
    out.push_back(std::move(owned));
  }
  return out;
}

// The filter's verdict on each directory under one root: a directory is
// tested once, however many changed files lie below it. A verdict never
// changes, as the rules loaded later belong to other subtrees.
using DirVerdicts = std::unordered_map<std::string, bool, StringKeyHash, std::equal_to<>>;

// Whether the filter keeps a scanned path under one root: every directory
// below the root on its way, then the file, must pass the ignore rules and
// the hidden-name rule; ignore files load on demand as the path descends.
bool keptUnderRoot(IgnoreMatcher& matcher, std::string_view root, std::string_view path,
                   DirVerdicts& verdicts) {
  matcher.root_depth = rootDepthOf(root);
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    std::string_view dir = path.substr(0, slash);
    if (dir.empty()) continue;
    if (auto known = verdicts.find(dir); known != verdicts.end()) {
      if (!known->second) return false;
      continue;
    }
    // The root and the directories above it were named by the caller.
    bool passes = true;
    if (dir.size() > root.size()) {
      std::size_t last = dir.rfind('/');
      std::string_view name = last == std::string_view::npos ? dir : dir.substr(last + 1);
      passes = !isIgnored(matcher, dir, true, name);
    }
    verdicts.emplace(dir, passes);
    if (!passes) return false;
    loadDirIgnoreFiles(matcher, dir, dir);
  }
  std::size_t last = path.rfind('/');
  std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  return !isIgnored(matcher, path, false, name);
}

struct SurveyQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<WalkDirJob> jobs;  // guarded by mutex
  std::size_t pending = 0;      // jobs queued or being listed; guarded by mutex
};

struct SurveyWorker {
  IgnoreFrameStore frames;  // may be borrowed by other workers' jobs
  std::vector<FileSurvey::File> files;
  std::vector<std::string> changed_dirs;
  std::vector<std::string> rule_dirs;
  std::vector<WalkSkip> skips;
  DirListing listing;  // reused from one directory to the next
};

bool statChangedSince(const Result<FileStat>& st, std::int64_t since) {
  return !st || isChangedSince({st->mtime_ns, true}, {st->ctime_ns, true}, since);
}

// Lists one directory as the parallel corpus load does: the ignore files
// present decide the directory's frame, then every entry is tested against
// the stack, so no ancestor is ever tested again.
void surveyDirectory(const IgnoreMatcher& matcher, WalkDirJob& job, std::int64_t since, SurveyWorker& worker,
                     std::vector<WalkDirJob>& children) {
  std::shared_ptr<Directory> dir = openWalkDir(job, worker.skips);
  if (!dir) return;
  DirListing& listing = worker.listing;
  listWalkDir(*dir, job, listing, worker.skips);
  const std::string_view dir_path = job.rel_path.empty() ? std::string_view(".") : std::string_view(job.rel_path);

  // Rules edited since the instant may have let in files the artifact never saw.
  const DirIgnorePresence present = listing.present;
  const std::pair<bool, std::string_view> rule_files[] = {
      {present.gitignore, ".gitignore"}, {present.ignore, ".ignore"}, {present.vokaignore, ".vokaignore"}};
  for (const auto& [there, name] : rule_files) {
    if (there && statChangedSince(dir->statEntry(name), since)) {
      worker.rule_dirs.emplace_back(dir_path);
      break;
    }
  }

  const IgnoreFrame* frame = listedDirFrame(matcher, worker.frames, job, *dir, present);
  for (const DirListing::Entry& item : listing.entries) {
    const std::string_view name = listing.name(item);
    std::string path = childPath(job.rel_path, name);
    if (item.is_dir) {
      if (skippedDirName(name) || isIgnoredInStack(matcher, frame, job.root_depth, path, true, name)) continue;
      if (statChangedSince(dir->statEntry(name), since)) worker.changed_dirs.push_back(path);
      children.push_back(WalkDirJob{std::move(path), dir, job.root_depth, frame, false});
      continue;
    }
    if (isIgnoredInStack(matcher, frame, job.root_depth, path, false, name)) continue;
    const bool changed = statChangedSince(dir->statEntry(name), since);
    worker.files.push_back(FileSurvey::File{std::move(path), changed});
  }
}

void surveyWorker(const IgnoreMatcher& matcher, SurveyQueue& queue, std::int64_t since,
                  SurveyWorker& worker) {
  std::vector<WalkDirJob> children;
  std::unique_lock<std::mutex> lock(queue.mutex);
  for (;;) {
    queue.wake.wait(lock, [&] { return !queue.jobs.empty() || queue.pending == 0; });
    if (queue.jobs.empty()) return;
    WalkDirJob job = std::move(queue.jobs.back());
    queue.jobs.pop_back();
    lock.unlock();
    children.clear();
    surveyDirectory(matcher, job, since, worker, children);
    lock.lock();
    queue.pending += children.size();
    --queue.pending;
    for (WalkDirJob& child : children) queue.jobs.push_back(std::move(child));
    if (!children.empty() || queue.pending == 0) queue.wake.notify_all();
  }
}

FileSurvey surveyWith(std::span<const std::string_view> roots, std::int64_t since, std::uint32_t worker_count) {
  IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, roots);
  std::vector<SurveyWorker> workers(worker_count);

  FileSurvey survey;
  SurveyQueue queue;
  for (std::string_view root : roots) {
    if (statChangedSince(statPath(root), since)) workers[0].changed_dirs.emplace_back(root);
    if (auto job = openRootJob(root)) {
      queue.jobs.push_back(std::move(*job));
    } else {
      survey.notes.unopened_roots.emplace_back(root, job.error());
    }
  }
  // Roots are listed in reverse, as the queue is a stack; the order of the
  // result is fixed by the sort below anyway.
  std::reverse(queue.jobs.begin(), queue.jobs.end());
  queue.pending = queue.jobs.size();
  runShares(workers.size(), [&](std::size_t i) { surveyWorker(matcher, queue, since, workers[i]); });

  survey.notes.skips = std::move(matcher.unread_files);
  for (SurveyWorker& worker : workers) {
    for (FileSurvey::File& file : worker.files) survey.files.push_back(std::move(file));
    for (std::string& dir : worker.changed_dirs) survey.changed_dirs.push_back(std::move(dir));
    for (std::string& dir : worker.rule_dirs) survey.rule_dirs.push_back(std::move(dir));
    for (WalkSkip& skip : worker.skips) survey.notes.skips.push_back(std::move(skip));
    for (WalkSkip& skip : worker.frames.unread_files) survey.notes.skips.push_back(std::move(skip));
  }
  for (const auto& [root, error] : survey.notes.unopened_roots)
    if (isWalkShortage(error)) survey.shortage = error;
  if (!failed(survey.shortage)) survey.shortage = firstWalkShortage(survey.notes.skips);
  std::sort(survey.files.begin(), survey.files.end(),
            [](const FileSurvey::File& a, const FileSurvey::File& b) { return a.path < b.path; });
  std::sort(survey.changed_dirs.begin(), survey.changed_dirs.end());
  std::sort(survey.rule_dirs.begin(), survey.rule_dirs.end());
  return survey;
}

}  // namespace

FileSurvey surveyFiles(std::span<const std::string_view> given_roots, std::int64_t since) {
  const std::vector<std::string_view> roots = normalizeRoots(given_roots);
  const std::uint32_t workers = std::max<std::uint32_t>(1, loadWorkerCount());
  FileSurvey survey = surveyWith(roots, since, workers);
  // Each worker holds a directory open for every job waiting below it; one
  // worker holds one per level of the tree.
  if (failed(survey.shortage) && workers > 1) survey = surveyWith(roots, since, 1);
  return survey;
}

bool isChangedSince(DirStamp mtime, DirStamp ctime, std::int64_t since) {
  return !mtime.known || !ctime.known || mtime.ns >= since || ctime.ns >= since;
}

bool isUnderRoot(std::string_view path, std::string_view root) {
  if (root.empty() || root == "." || root == path) return true;
  return path.size() > root.size() && path.substr(0, root.size()) == root &&
         path[root.size()] == '/';
}

bool isIgnoredUnderRoot(IgnoreMatcher& matcher, std::string_view root, std::string_view path,
                        std::string_view name) {
  matcher.root_depth = rootDepthOf(root);
  return isIgnored(matcher, stripDotSlash(path), true, name);
}

Error walkChangedFiles(std::span<const std::string_view> given_roots, std::int64_t since,
                       ChangedFiles& list) {
  const std::vector<std::string_view> roots = normalizeRoots(given_roots);
  const std::size_t start = list.paths.size();
  const std::size_t processors = processorCount();

  std::vector<ChangedScanItem> items;
  for (std::string_view root : roots) items.push_back(ChangedScanItem{std::string(root), root});

  // Expansion: breadth-first on this thread until there is work enough for
  // every processor, testing the directories it meets against the rules.
  IgnoreMatcher scan_matcher = buildIgnoreMatcher(WalkOptions{}, roots);
  std::vector<ChangedScanItem> work;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (work.size() + (items.size() - k) >= kItemsPerProcessor * processors) {
      work.push_back(std::move(items[k]));
      continue;
    }
    const std::string path = items[k].path;
    const std::string_view root = items[k].root;
    scan_matcher.root_depth = rootDepthOf(root);
    std::string_view key = stripDotSlash(path);
    loadDirIgnoreFiles(scan_matcher, key, key);
    auto records = listForExpansion(items[k]);
    if (!records) {
      work.push_back(std::move(items[k]));
      continue;
    }
    for (const DirEntryOwned& r : *records) {
      std::string child = childPath(path, r.name);
      if (r.is_dir) {
        if (skippedDirName(r.name) || isIgnoredUnderRoot(scan_matcher, root, child, r.name))
          continue;
        items.push_back(ChangedScanItem{std::move(child), root});
      } else if (r.is_file && isChangedSince(r.mtime, r.ctime, since)) {
        list.paths.push_back(std::move(child));
      }
    }
  }

  if (!work.empty()) {
    if (Error shortage = scanChangedWork(work, since, list); failed(shortage)) {
      list.paths.resize(start);
      return shortage;
    }
  }

  // Filter with a fresh matcher: what the scan found must pass the rules
  // under at least one root.
  IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, roots);
  std::vector<DirVerdicts> verdicts(roots.size());
  std::size_t kept = start;
  for (std::size_t i = start; i < list.paths.size(); ++i) {
    std::string_view path = stripDotSlash(list.paths[i]);
    bool keep = false;
    for (std::size_t r = 0; r < roots.size(); ++r) {
      std::string_view bare_root = stripDotSlash(roots[r]);
      if (!isUnderRoot(path, bare_root)) continue;
      if (keptUnderRoot(matcher, bare_root, path, verdicts[r])) {
        keep = true;
        break;
      }
    }
    if (keep) {
      if (kept != i) list.paths[kept] = std::move(list.paths[i]);
      ++kept;
    }
  }
  list.paths.resize(kept);
  if (const CharterErrorContext* refusal = charterRefusal()) return refusal->error;
  return Error::None;
}

Result<std::uint64_t> countChangedFiles(std::span<const std::string_view> roots, std::int64_t since) {
  ChangedFiles list;
  Error error = walkChangedFiles(roots, since, list);
  if (isWalkShortage(error)) return error;
  if (failed(error)) return std::uint64_t{0};
  return std::uint64_t{list.paths.size()};
}

}  // namespace sorvik
