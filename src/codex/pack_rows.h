// The output side of `pack`: one row per picked file, as aligned text or as
// NDJSON, and the closing summary of each road on the diagnostic stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codex/pack_pricing.h"

namespace sorvik {

struct PackRow {
  std::uint64_t rank = 0;  // 1 for the first pick
  std::string_view path;
  double marginal = 0;       // bits
  double coverage = 0;       // cumulative bits over the priced total
  double solo_coverage = 0;  // the file's own bits over the priced total
  std::uint64_t explains = 0;
  std::span<const std::string_view> patterns;  // the patterns that admitted the file, if any
};

// Appends one row: NDJSON when `json`, else
// "+<bits> bits  <coverage>  <path>  <aspect> · <aspect>  [<pattern>, ...]".
void writePackPick(std::string& rows, bool json, std::span<const PackAspect> aspects, const PackRow& row);

enum class PackRoad : std::uint8_t { Index, Live };

// What each road reports; a road reads only its own fields.
struct PackSummary {
  PackRoad road = PackRoad::Live;
  std::uint64_t files = 0;       // indexed (index road) or scanned (live road)
  std::uint64_t candidates = 0;  // index road: scored files
  std::uint64_t files_read = 0;  // index road: the pool files read
  std::uint64_t refreshed = 0;   // index road
  std::uint64_t picks = 0;
  double coverage = 0;  // a fraction
  double priced_bits = 0;
  std::uint64_t glue = 0;
  std::uint64_t foreign = 0;
  double measure_ms = 0;  // live road
  double ms = 0;          // the whole run (index road) or the pack after measuring (live road)
};

std::string packSummaryText(const PackSummary& summary);
std::string packSummaryJson(const PackSummary& summary);
// The summary on the diagnostic stream, as JSON when trace records are.
void writePackSummary(const PackSummary& summary, bool run_json);

}  // namespace sorvik
