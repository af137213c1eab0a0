/*
 * Runs a walk that only gathers file records and merges them into one list. One settings object,
 * with listing and collection switched on, is shared by every worker state together with a single
 * queue. The pool runs over those states. The root jobs are pushed before runWalk starts. After
 * the walk, each worker's records are moved into one vector and the worker's storage is released.
 */
#include "service/walk/collect_walk.h"

#include <algorithm>
#include <iterator>

#include "service/walk/walk_output.h"
#include "service/walk/walk_pool.h"
#include "service/walk/walk_queue.h"

namespace sorvik {

Result<CollectedFiles> runCollectWalk(std::span<WalkJob> roots, const IgnoreMatcher& matcher,
                                      const IgnoreRuleSet* explicit_rules, std::size_t workers,
                                      CollectFilter filter, ThreadStacks* stacks) {
  // A request for zero workers runs one.
  workers = std::max<std::size_t>(workers, 1);
  WalkQueue queue;
  WalkOutput output;
  output.queue = &queue;
  SearchSettings settings;
  settings.files_list = settings.collect_lines = settings.collect = true;
  settings.ignore_matcher = &matcher;
  settings.explicit_ignore_rules = explicit_rules;
  settings.output = &output;
  settings.collect_filter = filter;

  std::vector<WalkWorkerState> states(workers);
  for (WalkWorkerState& state : states) {
    state.queue = &queue;
    state.settings = &settings;
  }
  WalkPool pool;
  pool.states = states;
  pool.max_workers = workers;
  pool.stacks = stacks;
  queue.outstanding.fetch_add(roots.size());
  pushWalkJobs(queue, roots);
  SORVIK_TRY(runWalk(pool, workers));

  CollectedFiles collected;
  // Read only after runWalk has returned, once every worker has stopped.
  collected.error_seen = queue.error_seen.load();
  std::size_t count = 0;
  for (const WalkWorkerState& state : states) count += state.collected.size();
  collected.files.reserve(count);
  for (WalkWorkerState& state : states) {
    std::move(state.collected.begin(), state.collected.end(), std::back_inserter(collected.files));
    // Swapping with an empty vector releases the capacity that moving the elements out leaves
    // behind.
    std::vector<WalkFileRecord>().swap(state.collected);
  }
  return collected;
}

}  // namespace sorvik
