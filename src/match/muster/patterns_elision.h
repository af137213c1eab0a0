// Which walked files a `patterns` run must read: when every pattern has
// trigram needles and the warm index is current and covers the ROOTs, only
// the files the index cannot rule out; otherwise every file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corpus/root_collector.h"
#include "match/muster/muster.h"
#include "platform/result.h"
#include "warm/warm_index.h"

namespace sorvik {

// The needles of every pattern in pattern order (borrowed from the
// muster), or nothing when some pattern has none.
std::optional<std::vector<std::string_view>> patternsNeedles(const Muster& muster);

// Every ROOT lies under some root of the index (an index without roots
// takes any ROOT).
bool warmIndexCoversRoots(const WarmIndex& index, std::span<const std::string_view> roots);

// What a warm index lets a run leave unread: the index, which of its
// documents may match, and when it was built.
struct PatternsNarrowing {
  WarmIndex index;
  std::vector<bool> wanted;  // by document id
  std::int64_t built = 0;
};

// Nothing when every file is read: some pattern has no needles, the index
// is absent, fails to load or does not cover the ROOTs (the normalised ROOT
// arguments, empty when none were given), or most of its documents may
// match. Decided before the walk, so that a run reading every file may start
// reading while it walks.
std::optional<PatternsNarrowing> patternsNarrowing(const Muster& muster, std::span<const std::string_view> roots);

// Indexes into `files`, ascending: every file but those the index rules out
// and that did not change since it was built. Errors: OutOfMemory.
Result<std::vector<std::uint32_t>> patternsReadList(std::span<const CollectedFile> files,
                                                    const PatternsNarrowing& narrowing);

}  // namespace sorvik
