// The roads that find `pack`'s candidate files and pick among them: the index
// road prices the aspects over the warm trigram index and reads only a pool
// of the best-scored files; the live road loads the whole corpus and prices
// over every file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codex/pack_cover.h"
#include "codex/pack_pricing.h"
#include "codex/pack_rows.h"
#include "platform/result.h"

namespace sorvik {

struct PackRequest {
  std::string_view query;
  std::span<const std::string_view> roots;  // normalised; empty: the default roots
  std::uint64_t top = 8;
  std::uint64_t pool = 48;  // index road: the most best-scored files read
  std::uint64_t start_ns = 0;  // the run's start on the monotonic clock
};

struct PackedFile {
  std::string path;
  PackPick pick;
};

// A road's answer: the picks with their paths, and the summary's counts
// (the caller adds the coverage and the times).
struct PackAnswer {
  std::vector<PackAspect> aspects;  // views into the query
  std::vector<PackedFile> picks;
  double priced_total = 0;
  std::uint64_t population = 0;  // scored candidates (index road) or loaded files (live road)
  std::uint64_t measured_ns = 0;  // live road: when the pricing ended
  PackSummary summary;
};

// Nothing when the warm index gives no answer (none loads, a ROOT outside its
// roots, no aspect); the caller answers live.
Result<std::optional<PackAnswer>> packFromWarmIndex(const PackRequest& request);
Result<PackAnswer> packFromCorpus(const PackRequest& request);

}  // namespace sorvik
