// What each aspect of a `pack` query is worth against a set of candidate
// files, and how much of it each candidate covers. An aspect few candidates
// hold weighs many bits, one most of them hold is glue, one none holds is
// foreign; a candidate covers a priced aspect by its density there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvik {

enum class AspectKind : std::uint8_t { Priced = 0, Glue = 1, Foreign = 2 };

struct PackAspect {
  std::string_view text;  // into the query
  double weight = 0;      // bits; 0 unless priced
  std::uint64_t files = 0;  // candidates (or indexed documents) holding it
  AspectKind kind = AspectKind::Foreign;
};

// Only this many aspects are priced; an explains mask has one bit each.
inline constexpr std::size_t kPackAspectLimit = 64;

// Coverage of aspect i by candidate j at cells[j * aspects.size() + i], each
// in [0, 1). Candidate j is the j-th text priced.
struct PackPricing {
  std::vector<PackAspect> aspects;
  std::vector<double> cells;
  std::size_t candidates = 0;

  std::span<const double> row(std::size_t j) const {
    return std::span<const double>(cells).subspan(j * aspects.size(), aspects.size());
  }
};

// Occurrences of `aspect` in `text` under ASCII case folding, leftmost first
// and never overlapping ("aaaa" holds "aa" twice); 0 for an empty aspect.
std::uint64_t countFoldedOccurrences(std::string_view text, std::string_view aspect);

// The kind and weight of an aspect held by `holders` of `population` files,
// among `aspect_count` aspects. A lone aspect is never glue.
PackAspect classifyAspect(std::string_view text, std::uint64_t holders, std::uint64_t population,
                          std::size_t aspect_count);

// Prices the first kPackAspectLimit aspects by how many texts hold them and
// covers them with every text (the live road).
PackPricing countAspectOccurrences(std::span<const std::string_view> aspects,
                                   std::span<const std::string_view> texts);

// The same with the aspects classified from the warm index's holder counts
// (one per priced aspect) over `documents` indexed files; the texts only
// cover (the index road).
PackPricing priceFromHolderCounts(std::span<const std::string_view> aspects,
                                  std::span<const std::uint64_t> holder_counts, std::uint64_t documents,
                                  std::span<const std::string_view> texts);

}  // namespace sorvik
