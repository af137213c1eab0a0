// The change-feed pass of the reconcile walk: in change-feed mode, with a
// complete record of what changed since a full walk, only the reported
// paths and directories are examined instead of every root.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"
#include "service/kiln/warm_corpus.h"

namespace sorvik {

enum class ChangeFeedOutcome : std::uint8_t {
  Settled,         // the corpus is current
  FullWalkNeeded,  // the paths could not settle it; the full walk runs now
};

// Called by the reconcile walk, under the corpus's exclusive lock, with the
// paths it drained. Reported files, and the files of reported directories,
// are re-read whatever their times say; vanished or newly ignored files get
// tombstones. It asks for the full walk when a path may change the ignore
// rules or the repository setup, equals a root, lies outside every root, or
// a directory cannot be listed, and when the roots cannot be told apart.
// Re-reads and tombstones made before it asks for the full walk stay: the
// walk reaches the same state. Errors: OutOfMemory.
Result<ChangeFeedOutcome> changeFeedPass(WarmCorpus& corpus, std::span<const std::string> drained);

}  // namespace sorvik
