#include "match/muster/patterns_tasks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

namespace sorvik {

std::size_t patternsTaskCount(std::size_t files, std::size_t processors) {
  if (files < 64) return 1;
  return std::min(files, std::max<std::size_t>(processors, 1));
}

std::vector<std::pair<std::size_t, std::size_t>> patternsTaskSlices(std::size_t files, std::size_t tasks) {
  std::vector<std::pair<std::size_t, std::size_t>> slices;
  if (tasks == 0) return slices;
  const std::size_t chunk = (files + tasks - 1) / tasks;
  for (std::size_t i = 0; i < tasks; ++i)
    slices.emplace_back(std::min(i * chunk, files), std::min(i * chunk + chunk, files));
  return slices;
}

namespace {

// Below this many files one worker reads them all, as runPatternsTasks does.
constexpr std::size_t kStreamStart = 64;
// Files a worker takes at once: few enough to share a small tree's tail.
constexpr std::size_t kFeedBatch = 16;

// The walked files, handed to the workers while the walk still adds to them.
// The deque keeps every file in place as it grows.
class PatternsFeed {
 public:
  explicit PatternsFeed(std::deque<CollectedFile>& files) : files_(files) {}

  void push(CollectedFile&& file) {
    std::size_t listed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      files_.push_back(std::move(file));
      listed = files_.size();
    }
    // One batch more: one waiting worker can take it.
    if (listed % kFeedBatch == 0) ready_.notify_one();
  }

  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // A batch for one worker; empty once the walk is over and every file taken.
  void take(std::vector<const CollectedFile*>& batch) {
    batch.clear();
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || files_.size() - taken_ >= kFeedBatch; });
    while (taken_ < files_.size() && batch.size() < kFeedBatch) batch.push_back(&files_[taken_++]);
  }

 private:
  std::deque<CollectedFile>& files_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t taken_ = 0;
  bool closed_ = false;
};

void feedWorker(PatternsTask& task, PatternsFeed& feed, std::size_t read_bytes) {
  std::vector<const CollectedFile*> batch;
  std::size_t at = 0;
  patternsWorker(
      task,
      [&]() -> const CollectedFile* {
        if (at == batch.size()) {
          feed.take(batch);
          at = 0;
          if (batch.empty()) return nullptr;
        }
        return batch[at++];
      },
      read_bytes);
}

// Waits for the threads, then gathers the tasks' hits in task order.
template <class Tasks>
void joinAndMerge(PatternsRun& run, std::vector<Thread>& threads, Tasks& tasks, const LineBudget& budget) {
  for (Thread& thread : threads) thread.join();
  run.line_peak = budget.peak();
  run.tasks = tasks.size();
  std::size_t total = 0;
  for (const PatternsTask& task : tasks) total += task.hits.size();
  run.hits.reserve(total);
  for (PatternsTask& task : tasks) {
    if (task.error != Error::None) run.error = task.error;
    run.hits.insert(run.hits.end(), task.hits.begin(), task.hits.end());
  }
}

}  // namespace

PatternsRun runPatternsWhileWalking(const PatternsWalk& walk, CollectFlags& walked, std::deque<CollectedFile>& files,
                                    const Muster& muster, std::size_t processors, const WorkerThreadStart& start,
                                    PatternsMemory memory) {
  PatternsRun run;
  try {
    LineBudget budget(memory.line_budget);
    PatternsFeed feed(files);
    std::deque<PatternsTask> tasks;
    auto newTask = [&]() -> PatternsTask& {
      PatternsTask& task = tasks.emplace_back();
      task.muster = &muster;
      task.line_budget = &budget;
      return task;
    };
    std::vector<Thread> threads;
    // Closed on every way out, so that no worker waits for files forever
    // while its thread is joined.
    struct Closer {
      PatternsFeed& feed;
      ~Closer() { feed.close(); }
    } closer{feed};
    std::size_t listed = 0;
    walked = walk([&](CollectedFile&& file) {
      feed.push(std::move(file));
      if (++listed != kStreamStart) return;
      // The walking thread reads too once the walk is over.
      for (std::size_t i = 1; i < std::max<std::size_t>(processors, 1); ++i) {
        PatternsTask* task = &newTask();
        Thread thread = start([task, &feed, &memory] { feedWorker(*task, feed, memory.read_bytes); });
        if (!thread.joinable()) {
          tasks.pop_back();
          break;
        }
        threads.push_back(std::move(thread));
      }
    });
    feed.close();
    feedWorker(newTask(), feed, memory.read_bytes);
    joinAndMerge(run, threads, tasks, budget);
  } catch (const std::bad_alloc&) {
    run.error = Error::OutOfMemory;
  }
  return run;
}

PatternsRun runPatternsTasks(std::span<const CollectedFile> files, std::span<const std::uint32_t> read_list,
                             const Muster& muster, std::size_t processors, const WorkerThreadStart& start,
                             PatternsMemory memory) {
  PatternsRun run;
  if (read_list.empty()) return run;
  try {
    const auto slices = patternsTaskSlices(read_list.size(), patternsTaskCount(read_list.size(), processors));
    std::vector<PatternsTask> tasks(slices.size());
    LineBudget budget(memory.line_budget);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      tasks[i].line_budget = &budget;
      tasks[i].files = files;
      tasks[i].slice = read_list.subspan(slices[i].first, slices[i].second - slices[i].first);
      tasks[i].muster = &muster;
    }
    std::vector<Thread> threads;
    threads.reserve(tasks.size());
    std::size_t started = 0;
    for (; started < tasks.size(); ++started) {
      PatternsTask* task = &tasks[started];
      Thread thread = start([task, &memory] { patternsWorker(*task, memory.read_bytes); });
      if (!thread.joinable()) break;
      threads.push_back(std::move(thread));
    }
    for (std::size_t i = started; i < tasks.size(); ++i) patternsWorker(tasks[i], memory.read_bytes);
    joinAndMerge(run, threads, tasks, budget);
  } catch (const std::bad_alloc&) {
    run.error = Error::OutOfMemory;
  }
  return run;
}

}  // namespace sorvik
