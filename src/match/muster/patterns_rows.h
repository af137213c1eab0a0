// From the merged hits of a `patterns` run to what it shows: the hits kept
// by --under, sorted into rows or counted into --by groups, cut by --top,
// and the path each row displays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "match/muster/patterns_worker.h"

namespace sorvik {

enum class PatternsGrouping : std::uint8_t { None, ByPattern, ByFile };

struct PatternGroup {
  std::string_view label;  // by file the path; by pattern the pattern's text
  std::uint64_t count = 0;
};

// The hits whose walked path matches the glob, in their order.
std::vector<PatternHit> hitsUnder(std::span<const PatternHit> hits, std::string_view glob);

// By path bytes (unsigned, a prefix first), then line, then pattern id;
// stable.
void sortHitRows(std::vector<PatternHit>& hits);

// The same order without moving a hit: the stretches of one path each, in
// row order, when every path's hits form one stretch already in line and
// pattern order (as the workers hand them over); nothing otherwise.
std::optional<std::vector<std::span<const PatternHit>>> sortedHitRuns(std::span<const PatternHit> hits);

// One group per path or per pattern id in the order of first hits, then
// sorted by count descending and label ascending (stable). A pattern id
// past `patterns` gets an empty label.
std::vector<PatternGroup> groupHits(std::span<const PatternHit> hits, PatternsGrouping grouping,
                                    std::span<const std::string_view> patterns);

// `top` = 0 keeps all.
template <class T>
void keepTop(std::vector<T>& rows, std::uint64_t top) {
  if (top != 0 && top < rows.size()) rows.resize(static_cast<std::size_t>(top));
}

// The first ROOT argument that is "." or starts with "./" and holds the
// path gives it a "./" prefix; otherwise the path shows as walked.
std::string patternsDisplayPath(std::string_view path, std::span<const std::string_view> root_args);

}  // namespace sorvik
