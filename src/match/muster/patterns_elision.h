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

// The warm index a run may narrow its reads by: every pattern has needles,
// and the index loads and covers the ROOTs. Nothing: every file is read.
std::optional<WarmIndex> patternsWarmIndex(const Muster& muster, std::span<const std::string_view> roots);

// Indexes into `files`, ascending. `roots` are the normalised ROOT
// arguments (empty when none were given). Errors: warmCandidates' own and
// OutOfMemory; an index that is absent, fails to load or does not cover
// the ROOTs only means that every file is read.
Result<std::vector<std::uint32_t>> patternsReadList(const Muster& muster, std::span<const CollectedFile> files,
                                                    std::span<const std::string_view> roots);
// The same with the index patternsWarmIndex gave.
Result<std::vector<std::uint32_t>> patternsReadList(const Muster& muster, std::span<const CollectedFile> files,
                                                    const WarmIndex& index);

}  // namespace sorvik
