// The reconcile walk: brings a warm corpus up to date with the disk before
// a request is served from it. The kiln is never edited: changed and new
// files get overlay entries, vanished ones tombstones. A new generation of
// the family tool's warm index ("pair.gen") reloads the whole corpus first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corpus/ignore_matcher.h"
#include "platform/result.h"
#include "service/kiln/warm_corpus.h"

namespace sorvik {

// Runs under the corpus's exclusive lock. True when the corpus can serve
// the request: every listed file that is not strictly older than
// `reconciled_at_ns` was re-read, every file of the corpus that the walk did
// not list is tombstoned, and `reconciled_at_ns` moved to the time the walk
// began. False (not usable) when a root or a directory could not be walked,
// the reload found something other than memory wrong, or the monotonic
// `deadline_ns` (0: none) passed while files were re-read; the last also
// sets `budget_expired` and counts a deadline hit. Errors: OutOfMemory, and
// a walk that a refusing charter stopped. Runs where the corpus is
// anchored (runAnchored). Never throws.
Result<bool> reconcileFull(WarmCorpus& corpus, std::uint64_t deadline_ns, bool& budget_expired) noexcept;

// Files of the corpus each walker of the reconcile walk stands for, when
// VOKA_WORKERS leaves the count open: below that a thread costs more to
// start, and to keep idle, than it saves on status queries.
inline constexpr std::uint64_t kFilesPerWalker = 2'048;

// The settings' VOKA_WORKERS, else the processor count.
std::uint32_t reconcileWorkerCount(const CorpusSettings& settings);

// The walkers of one reconcile walk over a corpus of `files` files: the
// settings' VOKA_WORKERS when it was set, else one per kFilesPerWalker files
// (at least one), at most the processor count.
std::uint32_t reconcileWalkers(const CorpusSettings& settings, std::uint64_t files);

// The rule set the walkers apply outside a repository: the top level's
// rules, when the matcher holds no level below it (an empty set when the
// top level has none either); nothing when it does.
std::optional<IgnoreRuleSet> topLevelIgnoreRules(const IgnoreMatcher& matcher);

// "reconcileFull: walk <ms> ms (<n> files) · reread <ms> ms\n", one digit
// after each point.
std::string reconcileProgressLine(double walk_ms, std::uint64_t files, double reread_ms);

}  // namespace sorvik
