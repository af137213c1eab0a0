// The answers a process keeps once it has worked them out: its state
// directory and project root, the artifact paths, the charter and the skip
// list. A test that needs them worked out from
// its own environment and current directory starts and ends with them
// forgotten, so that it passes whichever tests ran before it in the same
// process.
#pragma once

#include "config/charter.h"
#include "config/skip_list.h"
#include "config/state_dir.h"
#include "persist/persistence.h"

namespace sorvik::testing {

inline void forgetProcessCaches() {
  resetArtifactPathsForTest();
  resetStateDirForTest();
  resetCharterForTest();
  resetSkipListForTest();
}

// Forgets them on entry and again on exit.
class FreshProcessCaches {
 public:
  FreshProcessCaches() { forgetProcessCaches(); }
  ~FreshProcessCaches() { forgetProcessCaches(); }
  FreshProcessCaches(const FreshProcessCaches&) = delete;
  FreshProcessCaches& operator=(const FreshProcessCaches&) = delete;
};

}  // namespace sorvik::testing
