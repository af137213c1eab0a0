// Leftmost searches over several literals at once. Every candidate a
// filter proposes is compared in full, so the answers are exact. Nothing
// here allocates; any number of threads may search with the same searcher
// or masks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "match/scan_stop.h"
#include "match/vector/vector_path.h"
#include "regex/literals/literal_searcher.h"
#include "regex/literals/literal_set_masks.h"

namespace sorvik {

// The least offset at which any literal of the searcher starts. With a
// stop, the haystack is searched in windows charged to it, and none comes
// back once it is reached.
std::optional<std::uint64_t> runLiteralSearcher(const LiteralSearcher& searcher,
                                                std::span<const std::uint8_t> haystack, ScanStop* stop = nullptr);

// The least position p >= from at which any literal of the masks' list
// occurs. The masks must be accepted.
std::optional<std::uint64_t> scanLiteralSetNibbles(const LiteralSetMasks& masks,
                                                   std::span<const std::uint8_t> haystack, std::uint64_t from);

// The least position p >= from at which any literal of the list occurs; an
// empty literal occurs at from (when from is inside or at the end).
std::optional<std::uint64_t> findLiteralSet(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                            LiteralList literals);

// The nibble filter as compiled for one vector path; tests pin each path.
std::optional<std::uint64_t> scanLiteralSetNibblesOn(VectorPath path, const LiteralSetMasks& masks,
                                                     std::span<const std::uint8_t> haystack, std::uint64_t from);

}  // namespace sorvik
