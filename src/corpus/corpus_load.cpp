/*
 * Loads every admitted file under a set of roots into memory, trying a parallel walk first and
 * falling back to the serial load in corpus_walk. In the parallel walk, worker threads share one
 * DirJobQueue. Each worker works through its own depth-first stack of subdirectories, hands half
 * of that stack to the queue when another worker is looking for work, and reads files into its own
 * arena. The queue's `outstanding` count tells the workers when the whole tree is done. The
 * workers' results are then merged and sorted by path. loadCorpus also compacts them into one
 * arena, while the visitor variant lets a callback blank texts and record a note for each one.
 */
#include "corpus/corpus_load.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "corpus/corpus_walk.h"
#include "corpus/ignore_matcher.h"
#include "corpus/ignore_rules.h"
#include "corpus/parallel_walk.h"
#include "corpus/walk_warnings.h"
#include "platform/brief_spin.h"
#include "platform/paths.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/threads.h"
#include "platform/work_split.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "config/skip_list.h"
#include "config/state_dir.h"

namespace sorvik {
namespace {

// Used only when VOKA_WORKERS is unset or unusable: the count becomes min(processors, 8), and
// never less than 1.
constexpr std::uint32_t kDefaultMaxWorkers = 8;
// VOKA_WORKERS has no upper bound of its own; this keeps an absurd value from
// exhausting memory with worker records nobody can run.
constexpr std::uint32_t kMaxWorkers = 1'024;
// Bytes per MiB, used only to scale the diagnostic trace.
constexpr double kMiB = 1'048'576.0;

// jobs[next..] are the unclaimed jobs. `waiting` counts threads asleep on `wake`. `outstanding`
// counts every job that is queued, held on some worker's local stack, or being processed, so it
// reaches 0 only when the walk is over. `looking` counts workers inside takeQueuedJob, and busy
// workers read it to decide whether to share.
struct DirJobQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<WalkDirJob> jobs;  // guarded by mutex
  std::size_t next = 0;          // guarded by mutex
  std::uint64_t waiting = 0;     // guarded by mutex
  std::atomic<std::uint64_t> outstanding{0};
  std::atomic<std::uint64_t> available{0};  // a hint, read without the lock
  std::atomic<std::uint32_t> looking{0};
};

// One thread's state. texts and paths grow in step, one entry per kept file, and so do sizes and
// notes when a visitor is set. The arena holds those bytes and is moved into the corpus at the
// end.
struct LoadWorker {
  DirJobQueue* queue = nullptr;
  const IgnoreMatcher* matcher = nullptr;
  TextArena arena;
  IgnoreFrameStore frames;
  std::vector<std::string_view> texts;
  std::vector<std::string_view> paths;
  std::uint64_t total_bytes = 0;
  std::vector<WalkSkip> skips;
  DirListing listing;  // reused from one directory to the next
  Error failure = Error::None;  // set when the parallel load is unusable
  const CorpusTextVisitor* visitor = nullptr;
  std::vector<std::uint64_t> sizes;  // with a visitor: per text, as read
  std::vector<std::uint64_t> notes;  // with a visitor: per text, its note
};

// Moves the first `count` jobs into the queue; the caller erases them afterwards and must already
// have counted them in `outstanding`. The available hint is updated under the lock, and sleepers
// are woken after it is released.
void queueDirJobs(DirJobQueue& queue, std::vector<WalkDirJob>& jobs, std::size_t count) {
  if (count == 0) return;
  std::uint64_t waiting;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (std::size_t i = 0; i < count; ++i) queue.jobs.push_back(std::move(jobs[i]));
    queue.available.store(queue.jobs.size() - queue.next, std::memory_order_release);
    waiting = queue.waiting;
  }
  // Wake one sleeper when only one can get work. For example, 3 jobs with 1 sleeper, or 1 job with
  // 4 sleepers, both give min 1 and notify_one; 3 jobs with 2 sleepers gives notify_all.
  if (std::min<std::uint64_t>(count, waiting) == 1) {
    queue.wake.notify_one();
  } else if (waiting != 0) {
    queue.wake.notify_all();
  }
}

// Takes a queued job, or answers false once no job exists anywhere; spins
// briefly, then sleeps while there is none.
bool takeQueuedJob(DirJobQueue& queue, WalkDirJob& out) {
  // Raised for the whole search, so a busy worker sees that someone is idle and gives part of its
  // stack away.
  queue.looking.fetch_add(1, std::memory_order_acq_rel);
  BriefSpin spin;
  for (;;) {
    do {
      // The hint lets a taker skip the lock while the queue is empty. Under the lock the check is
      // repeated, because another worker may have taken the job in between.
      if (queue.available.load(std::memory_order_acquire) != 0) {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.next < queue.jobs.size()) {
          out = std::move(queue.jobs[queue.next++]);
          // Clearing when the last job is taken keeps the vector from growing across the whole
          // walk, since `next` only ever advances.
          if (queue.next == queue.jobs.size()) {
            queue.jobs.clear();  // every job was taken: reuse the storage
            queue.next = 0;
          }
          queue.available.store(queue.jobs.size() - queue.next, std::memory_order_release);
          queue.looking.fetch_sub(1, std::memory_order_acq_rel);
          return true;
        }
      }
      // Zero means no job is queued, held or running, so none can appear, and every worker that
      // reaches this point ends.
      if (queue.outstanding.load(std::memory_order_acquire) == 0) {
        queue.looking.fetch_sub(1, std::memory_order_acq_rel);
        return false;
      }
    } while (spin.pause());
    std::unique_lock<std::mutex> lock(queue.mutex);
    // The condition is rechecked after every wake, so a spurious wake, or a job another thread
    // took first, just sleeps again. Once work may exist, the loop goes back to the lock-free fast
    // path with a fresh spin.
    while (queue.next >= queue.jobs.size() &&
           queue.outstanding.load(std::memory_order_acquire) != 0) {
      // `waiting` changes only under the lock, and queueDirJobs and finishJob read it under the
      // same lock to decide whether to notify.
      ++queue.waiting;
      queue.wake.wait(lock);
      --queue.waiting;
    }
    spin.reset();
  }
}

// Only the thread that brings `outstanding` from 1 to 0 wakes anyone, and it wakes every sleeper
// so that each can return false.
void finishJob(DirJobQueue& queue) {
  if (queue.outstanding.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::uint64_t waiting;
  {
    // The lock is taken after the decrement. A waiter that saw a non-zero count held this lock
    // while checking, so it is already asleep and counted by the time `waiting` is read here, and
    // no wake is lost.
    std::lock_guard<std::mutex> lock(queue.mutex);
    waiting = queue.waiting;
  }
  if (waiting != 0) queue.wake.notify_all();
}

void processJob(LoadWorker& worker, WalkDirJob& job, std::vector<WalkDirJob>& local) {
  // When openWalkDir yields nothing, the job ends with nothing read.
  std::shared_ptr<Directory> dir = openWalkDir(job, worker.skips);
  if (!dir) return;

  // List first: the ignore files present decide the directory's frame.
  DirListing& listing = worker.listing;
  listWalkDir(*dir, job, listing, worker.skips);
  const IgnoreMatcher& matcher = *worker.matcher;
  const IgnoreFrame* frame = listedDirFrame(matcher, worker.frames, job, *dir, listing.present);

  std::string path;
  for (const DirListing::Entry& item : listing.entries) {
    std::string_view name = listing.name(item);
    path = childPath(job.rel_path, name);
    if (item.is_dir) {
      if (isPrunedDirName(name)) continue;
      auto skipped = skipsDirectory(matcher.options.skip_list, name);
      if (!skipped) {
        // The serial load that follows meets the same error and returns it.
        worker.failure = skipped.error();
        return;
      }
      if (*skipped) continue;
      if (isIgnoredInStack(matcher, frame, job.root_depth, path, true, name)) continue;
      // The child job shares ownership of the opened parent directory, which therefore stays open
      // until the child has been processed.
      local.push_back(WalkDirJob{std::move(path), dir, job.root_depth, frame, false});
      continue;
    }
    if (isIgnoredInStack(matcher, frame, job.root_depth, path, false, name)) continue;
    auto text = readCorpusText(*dir, name, worker.arena);
    if (!text) {
      worker.failure = text.error();
      return;
    }
    // Empty optional: the file is not admitted, for example because it is binary, too large or
    // empty.
    if (!*text) continue;
    std::string_view kept = **text;
    // With a visitor, the size is recorded before the visitor may reject the text. A rejected text
    // becomes an empty view, but its path is still listed and its note still pushed, so every
    // per-text vector stays aligned.
    if (worker.visitor) {
      std::uint64_t note = 0;
      worker.sizes.push_back(kept.size());
      if (!(*worker.visitor)(kept, note)) {
        worker.arena.giveBack(kept);
        kept = std::string_view();
      }
      worker.notes.push_back(note);
    }
    // The path goes into the arena because `path` is reused for the next entry; the arena, and
    // with it this view, ends up owned by the corpus.
    auto stored = worker.arena.copy(path);
    if (!stored) {
      worker.failure = Error::OutOfMemory;
      return;
    }
    worker.texts.push_back(kept);
    worker.paths.push_back(*stored);
    // This adds the size as read, even when the visitor blanked the kept view.
    worker.total_bytes += (*text)->size();
  }
}

// Pops the newest local job first, so each worker goes depth-first, and asks the queue only when
// its stack is empty. After a failure, jobs are still taken and finished but not processed. That
// lets `outstanding` drain to 0 so that every worker ends.
void loadCorpusWorker(LoadWorker& worker) {
  DirJobQueue& queue = *worker.queue;
  std::vector<WalkDirJob> local;  // depth-first, newest last
  for (;;) {
    WalkDirJob job;
    if (!local.empty()) {
      job = std::move(local.back());
      local.pop_back();
    } else if (!takeQueuedJob(queue, job)) {
      return;
    }
    if (!failed(worker.failure)) {
      std::size_t before = local.size();
      processJob(worker, job, local);
      // Children are counted before finishJob retires their parent, so `outstanding` cannot touch
      // 0 while children still wait.
      queue.outstanding.fetch_add(local.size() - before, std::memory_order_acq_rel);
    }
    finishJob(queue);
    // Give the older half away while someone is looking for work.
    if (local.size() > 1 && queue.looking.load(std::memory_order_acquire) != 0) {
      // With 5 local jobs, 2 go to the queue (the front, oldest two) and the worker keeps the 3
      // newest.
      std::size_t give = local.size() / 2;
      queueDirJobs(queue, local, give);
      local.erase(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(give));
    }
  }
}

void traceLoadParallel(const std::vector<LoadWorker>& workers, std::uint64_t total_bytes) {
  // The reserved figure is total arena capacity. "Bookkeeping" is that capacity minus the text
  // bytes, so it includes the stored paths and any unused space.
  if (!lensOn(lens::kIndex) || !diagnosticsOn()) return;
  std::uint64_t reserved = 0;
  for (const LoadWorker& worker : workers) reserved += worker.arena.capacity();
  double reserved_mib = static_cast<double>(reserved) / kMiB;
  double doc_mib = static_cast<double>(total_bytes) / kMiB;
  writeDiagnostic(formatLoadParallelTrace(reserved_mib, doc_mib, reserved_mib - doc_mib));
}

// The parallel attempt with `worker_count` workers; its error when it
// failed: a shortage of descriptors or kernel memory (isDescriptorShortage),
// or any other failure, after which the serial load runs. Sizes and notes
// stay empty without a visitor.
Result<VisitedCorpus> loadCorpusParallel(std::span<const std::string_view> roots, std::uint32_t worker_count,
                                         const CorpusTextVisitor* visitor) {
  // Built once over all roots and shared read-only by every worker; per-directory frames live in
  // each worker's own store.
  IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, roots);

  // Roots are opened here once so that one that cannot be opened is reported
  // in root order, as the serial load reports it.
  WalkNotes notes;
  std::vector<WalkDirJob> root_jobs;
  for (std::string_view root : roots) {
    auto job = openRootJob(root);
    if (!job) {
      // A descriptor shortage aborts the attempt so that the caller can retry with one worker. Any
      // other root error is noted and that root skipped.
      if (isDescriptorShortage(job.error())) return job.error();
      notes.unopened_roots.emplace_back(root, job.error());
      continue;
    }
    root_jobs.push_back(std::move(*job));
  }

  DirJobQueue queue;
  std::vector<LoadWorker> workers(worker_count);
  for (LoadWorker& worker : workers) {
    worker.queue = &queue;
    worker.matcher = &matcher;
    worker.visitor = visitor;
  }
  // Counted before the jobs are queued, so `outstanding` never reads 0 while a root job waits.
  queue.outstanding.store(root_jobs.size(), std::memory_order_release);
  queueDirJobs(queue, root_jobs, root_jobs.size());
  runShares(workers.size(), [&](std::size_t i) { loadCorpusWorker(workers[i]); });

  // Any worker failure discards the whole attempt; loadCorpus and visitCorpusUnder then fall back
  // to the serial load.
  for (const LoadWorker& worker : workers) {
    if (failed(worker.failure)) return worker.failure;
  }
  notes.skips = std::move(matcher.unread_files);
  for (LoadWorker& worker : workers) {
    for (WalkSkip& skip : worker.skips) notes.skips.push_back(std::move(skip));
    for (WalkSkip& skip : worker.frames.unread_files) notes.skips.push_back(std::move(skip));
  }
  // A shortage that was only recorded as a skip still fails the attempt, so the result does not
  // shrink with the machine's limits.
  if (Error shortage = firstWalkShortage(notes.skips); failed(shortage)) return shortage;
  const Error walk_fault = firstForeignSkip(notes.skips);
  writeWalkNotes(notes);

  std::uint64_t total = 0;
  std::size_t count = 0;
  for (const LoadWorker& worker : workers) {
    total += worker.total_bytes;
    count += worker.paths.size();
  }
  traceLoadParallel(workers, total);

  // Each path travels with its text and, with a visitor, its size and note, so all four stay
  // together through the sort.
  struct Entry {
    std::string_view path, text;
    std::uint64_t size = 0, note = 0;
  };
  std::vector<Entry> merged;
  merged.reserve(count);
  for (const LoadWorker& worker : workers) {
    // Workers are appended in index order, which the stable sort keeps among equal paths.
    for (std::size_t i = 0; i < worker.paths.size(); ++i)
      merged.push_back(Entry{worker.paths[i], worker.texts[i], visitor ? worker.sizes[i] : 0,
                             visitor ? worker.notes[i] : 0});
  }
  // Stable: the copies of overlapping roots keep their order.
  std::stable_sort(merged.begin(), merged.end(), [](const Entry& x, const Entry& y) { return x.path < y.path; });

  VisitedCorpus visited;
  LoadedCorpus& corpus = visited.corpus;
  corpus.paths.reserve(count);
  corpus.texts.reserve(count);
  for (const Entry& entry : merged) {
    corpus.paths.push_back(entry.path);
    corpus.texts.push_back(entry.text);
    if (!visitor) continue;
    visited.sizes.push_back(entry.size);
    visited.notes.push_back(entry.note);
  }
  corpus.total_bytes = total;
  corpus.walk_fault = walk_fault;
  // The corpus takes every worker arena, because those arenas hold the bytes that its path and
  // text views point at.
  corpus.has_worker_arenas = true;
  corpus.worker_arenas.reserve(workers.size());
  for (LoadWorker& worker : workers) corpus.worker_arenas.push_back(std::move(worker.arena));
  return visited;
}

// Workers hold a directory open for every job waiting below it. When the
// descriptors run out, one worker walks the tree: it holds one for each
// level with work still waiting, never more than the serial load holds (one
// for every level above it), though all the roots at once.
Result<VisitedCorpus> loadCorpusInParallel(std::span<const std::string_view> roots,
                                           const CorpusTextVisitor* visitor) {
  const std::uint32_t workers = loadWorkerCount();
  Result<VisitedCorpus> corpus = loadCorpusParallel(roots, workers, visitor);
  // Only a descriptor shortage retries, and only when more than one worker was tried: 8 workers
  // run out, and the walk runs again with 1.
  if (!corpus && isDescriptorShortage(corpus.error()) && workers > 1) corpus = loadCorpusParallel(roots, 1, visitor);
  return corpus;
}

}  // namespace

void deinitLoadedCorpus(LoadedCorpus& corpus) {
  // Swapping with empty vectors releases their capacity, which clear() would keep.
  std::vector<std::string_view>().swap(corpus.texts);
  std::vector<std::string_view>().swap(corpus.paths);
  corpus.total_bytes = 0;
  corpus.walk_fault = Error::None;
  corpus.arena.release();
  std::vector<TextArena>().swap(corpus.worker_arenas);
  corpus.has_worker_arenas = false;
}

// Sorts a permutation of indices and then gathers by it, so each path stays with its text. For
// example, paths [b, a, b] give the order [1, 0, 2].
void sortCorpusByPath(LoadedCorpus& corpus) {
  std::vector<std::uint32_t> order(corpus.paths.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return corpus.paths[a] < corpus.paths[b]; });
  std::vector<std::string_view> paths(order.size()), texts(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    paths[k] = corpus.paths[order[k]];
    texts[k] = corpus.texts[order[k]];
  }
  corpus.paths = std::move(paths);
  corpus.texts = std::move(texts);
}

// VOKA_WORKERS=5000 gives 1024, and "0" or an unparsable value falls to the default. With 16
// processors the default is 8; if processorCount returns 0, it is 1.
std::uint32_t loadWorkerCount() {
  // Read untrimmed: " 4" is not a count.
  if (auto value = getEnv("VOKA_WORKERS")) {
    if (auto n = parseUnsignedDecimal(*value); n && *n != 0)
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, kMaxWorkers));
  }
  return std::max(1u, std::min(processorCount(), kDefaultMaxWorkers));
}

// Roots are normalized once for both loads. A parallel result is compacted, and a parallel
// failure, even after the one-worker retry, falls through to the serial load, whose errors are the
// ones returned.
Result<LoadedCorpus> loadCorpus(std::span<const std::string_view> roots) {
  std::vector<std::string_view> normalized = normalizeRoots(roots);
  if (!envFlag("VOKA_NO_PARALLEL_LOAD")) {
    if (Result<VisitedCorpus> visited = loadCorpusInParallel(normalized, nullptr)) {
      compactCorpus(visited->corpus);
      return std::move(visited->corpus);
    }
  }
  auto corpus = loadCorpusSerial(normalized);
  if (!corpus) return corpus.error();
  compactCorpus(*corpus);
  return corpus;
}

namespace {

// `load` over the ROOT arguments, or over the corpus roots when there is none.
template <class Load>
auto underCorpusRoots(std::span<const std::string_view> roots, const Load& load) -> decltype(load(roots)) {
  // Explicit roots win; resolveCorpusRoots is consulted only when none are given.
  if (!roots.empty()) return load(roots);
  auto found = resolveCorpusRoots();
  if (!found) return found.error();
  // The views point into `found`, which lives until `load` returns.
  const std::vector<std::string_view> views(found->begin(), found->end());
  return load(views);
}

}  // namespace

Result<LoadedCorpus> loadCorpusUnder(std::span<const std::string_view> roots) {
  return underCorpusRoots(roots, [](std::span<const std::string_view> r) { return loadCorpus(r); });
}

// Unlike loadCorpus, neither path here compacts. On the serial path, the visitor runs after
// loading, in sorted path order.
Result<VisitedCorpus> visitCorpusUnder(std::span<const std::string_view> roots, const CorpusTextVisitor& visitor) {
  return underCorpusRoots(roots, [&](std::span<const std::string_view> r) -> Result<VisitedCorpus> {
    std::vector<std::string_view> normalized = normalizeRoots(r);
    if (!envFlag("VOKA_NO_PARALLEL_LOAD")) {
      if (Result<VisitedCorpus> visited = loadCorpusInParallel(normalized, &visitor)) return std::move(*visited);
    }
    auto corpus = loadCorpusSerial(normalized);
    if (!corpus) return corpus.error();
    VisitedCorpus visited;
    visited.corpus = std::move(*corpus);
    for (std::string_view& text : visited.corpus.texts) {
      visited.sizes.push_back(text.size());
      visited.notes.push_back(0);
      // The size and note slot are recorded before the visitor may blank the text. The path stays
      // listed, and the bytes stay in the corpus arena.
      if (!visitor(text, visited.notes.back())) text = std::string_view();
    }
    return visited;
  });
}

// Copies all texts into one arena allocation of total_bytes and all paths into a second one, in
// corpus order. This relies on total_bytes equalling the sum of the text sizes.
void compactCorpus(LoadedCorpus& corpus) {
  if (envFlag("VOKA_NO_COMPACT") || corpus.texts.empty()) return;
  const std::size_t count = corpus.texts.size();
  std::uint64_t path_bytes = 0;
  for (std::string_view path : corpus.paths) path_bytes += path.size();
  TextArena arena;
  char* block = arena.allocate(corpus.total_bytes);
  // The path block is requested only if the text block succeeded. Either failure returns before
  // anything changes, so the corpus stays usable as it was.
  char* path_block = block ? arena.allocate(path_bytes) : nullptr;
  if (!block || !path_block) {
    if (lensOn(lens::kFault) && diagnosticsOn())
      writeDiagnostic(sparedLine("compact doc bodies (keeps the scattered layout)",
                                 Error::OutOfMemory));
    return;
  }

  // Every entry's place is known before any byte moves, so shares of the
  // copy run in parallel, each over its own entries.
  std::vector<std::string_view> texts(count), paths(count);
  // Running offsets: text sizes 3 and 5 place the texts at offsets 0 and 3 of the block.
  std::uint64_t text_at = 0, path_at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    texts[i] = std::string_view(block + text_at, corpus.texts[i].size());
    paths[i] = std::string_view(path_block + path_at, corpus.paths[i].size());
    text_at += corpus.texts[i].size();
    path_at += corpus.paths[i].size();
  }
  auto copyEntries = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      // Each call writes only the ranges of its own entries, which are disjoint, so shares need no
      // locking.
      std::memcpy(block + (texts[i].data() - block), corpus.texts[i].data(), texts[i].size());
      std::memcpy(path_block + (paths[i].data() - path_block), corpus.paths[i].data(),
                  paths[i].size());
    }
  };
  // Empty bounds means the copy runs on this thread; otherwise share k covers entries bounds[k] up
  // to bounds[k+1].
  const std::vector<std::uint64_t> bounds = splitByBytes(corpus.texts);
  if (bounds.empty()) {
    copyEntries(0, count);
  } else {
    runShares(bounds.size() - 1, [&](std::size_t k) { copyEntries(bounds[k], bounds[k + 1]); });
  }

  // Saved because deinitLoadedCorpus resets them. The old arenas, worker arenas included, are
  // released only after every byte has been copied out of them.
  const std::uint64_t total = corpus.total_bytes;
  const Error walk_fault = corpus.walk_fault;
  deinitLoadedCorpus(corpus);
  corpus.texts = std::move(texts);
  corpus.paths = std::move(paths);
  corpus.total_bytes = total;
  corpus.walk_fault = walk_fault;
  corpus.arena = std::move(arena);
}

std::string formatLoadParallelTrace(double reserved_mib, double doc_mib,
                                    double bookkeeping_mib) {
  char line[160];
  // snprintf truncates the line to fit the 160-byte buffer.
  std::snprintf(line, sizeof line,
                "loadpar: reserved %.1f MiB \xC2\xB7 doc bytes %.1f MiB \xC2\xB7 "
                "bookkeeping %.1f MiB\n",
                reserved_mib, doc_mib, bookkeeping_mib);
  return line;
}

}  // namespace sorvik
