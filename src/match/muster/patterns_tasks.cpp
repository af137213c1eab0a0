#include "match/muster/patterns_tasks.h"

#include <algorithm>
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
    for (Thread& thread : threads) thread.join();
    run.tasks = tasks.size();
    run.line_peak = budget.peak();
    std::size_t total = 0;
    for (const PatternsTask& task : tasks) total += task.hits.size();
    run.hits.reserve(total);
    for (PatternsTask& task : tasks) {
      if (task.error != Error::None) run.error = task.error;
      run.hits.insert(run.hits.end(), task.hits.begin(), task.hits.end());
    }
  } catch (const std::bad_alloc&) {
    run.error = Error::OutOfMemory;
  }
  return run;
}

}  // namespace sorvik
