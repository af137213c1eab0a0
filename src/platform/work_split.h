// How work is cut into shares for runShares: boundaries over items, so that
// each share carries about the same bytes, and no split at all when the work
// is too small to pay for a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvik {

// Share boundaries over items of roughly equal bytes: empty when the work
// stays in one share (under 4 MiB, a single item or processor); otherwise
// n + 1 boundaries for n <= 16 shares, share k covering items b[k]..b[k+1]-1.
std::vector<std::uint64_t> splitByBytes(std::span<const std::string_view> items);
// The same split for a given processor count.
std::vector<std::uint64_t> splitByBytes(std::span<const std::string_view> items,
                                        unsigned processors);

// Batch boundaries for a queue of work (runQueue): batch b is items
// [b[b], b[b + 1]), consecutive items of about `batch_bytes` (one byte more
// each, so empty items count) or a single item past it. Many more batches
// than threads, so that no thread is left working alone at the end.
std::vector<std::size_t> batchBounds(std::span<const std::string_view> items, std::uint64_t batch_bytes);

// Boundaries over `count` fixed-size items in chunks of `granule` items:
// every boundary but the last is a multiple of the granule.
std::vector<std::uint64_t> splitChunks(std::uint64_t count, std::uint64_t item_size,
                                       std::uint64_t granule);
std::vector<std::uint64_t> splitChunks(std::uint64_t count, std::uint64_t item_size,
                                       std::uint64_t granule, unsigned processors);

}  // namespace sorvik
