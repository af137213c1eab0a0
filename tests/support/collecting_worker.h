// A worker of a searching walk whose blocks and path lines go to its
// collected list instead of standard output: the settings copied with the
// collect-lines switch on, and the walk's queue and output they point to.
#pragma once

#include "service/walk/search_settings.h"
#include "service/walk/walk_output.h"
#include "service/walk/walk_queue.h"
#include "service/walk/walk_worker.h"

namespace sorvik::testing {

struct CollectingWorker {
  explicit CollectingWorker(const SearchSettings& searched) : settings(searched) {
    settings.collect_lines = true;
    settings.output = &output;
    output.queue = &queue;
    worker.queue = &queue;
    worker.settings = &settings;
  }
  CollectingWorker(const CollectingWorker&) = delete;
  CollectingWorker& operator=(const CollectingWorker&) = delete;

  SearchSettings settings;
  WalkQueue queue;
  WalkOutput output;
  WalkWorkerState worker;
};

}  // namespace sorvik::testing
