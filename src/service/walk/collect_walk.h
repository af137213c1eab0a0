// A walk that only collects: every admitted file under the root jobs, with
// the times of its directory entry, as the reconcile walk takes stock of a
// corpus. No file is read, searched or printed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "corpus/ignore_matcher.h"
#include "platform/result.h"
#include "platform/thread_stacks.h"
#include "service/walk/walk_job.h"
#include "service/walk/walk_worker.h"

namespace sorvik {

struct CollectedFiles {
  std::vector<WalkFileRecord> files;  // in no fixed order
  bool error_seen = false;  // a directory could not be opened or listed (and was warned about)
};

// Runs `workers` workers (at least one; worker 0 on this thread) over the
// jobs with the matcher and, outside a repository, the explicit rule set;
// `filter`, when given, decides which admitted files are collected; the
// workers run on `stacks` when given. Errors: OutOfMemory, and the error of
// a refusing charter met through the skip list.
Result<CollectedFiles> runCollectWalk(std::span<WalkJob> roots, const IgnoreMatcher& matcher,
                                      const IgnoreRuleSet* explicit_rules, std::size_t workers,
                                      CollectFilter filter = {}, ThreadStacks* stacks = nullptr);

}  // namespace sorvik
