/*
 * Computes boundary vectors that cut a list of strings into shares or batches of about equal
 * bytes, and cut an item count into chunks aligned to a granule. The processor count and
 * kMaxShares cap the number of shares, and work under kSplitMinBytes stays in one share.
 */
#include "platform/work_split.h"

#include <algorithm>

#include "platform/threads.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kSplitMinBytes = 4'194'304;  // below this, one share
constexpr std::uint64_t kMaxShares = 16;

}  // namespace

std::vector<std::uint64_t> splitByBytes(std::span<const std::string_view> items) {
  return splitByBytes(items, processorCount());
}

std::vector<std::uint64_t> splitByBytes(std::span<const std::string_view> items,
                                        unsigned processors) {
  std::uint64_t total = 0;
  for (std::string_view item : items) total += item.size();
  if (items.empty() || total < kSplitMinBytes) return {};
  std::uint64_t m = std::min<std::uint64_t>(processors, items.size());
  if (m < 2) return {};
  std::uint64_t n = std::min(m, kMaxShares);
  std::uint64_t share = total / n;
  std::vector<std::uint64_t> bounds(n + 1, items.size());
  bounds[0] = 0;
  std::uint64_t i = 1, sum = 0;
  for (std::size_t j = 1; j <= items.size(); ++j) {
    sum += items[j - 1].size();
    // Boundary i falls after the first item whose running sum reaches i shares' worth. For 3
    // shares over four 3 MiB items (share 4 MiB), the bounds are 0, 2, 3, 4. Boundaries that are
    // never reached keep items.size(), which leaves the later shares empty.
    if (i < n && sum >= i * share) bounds[i++] = j;
  }
  return bounds;
}

std::vector<std::size_t> batchBounds(std::span<const std::string_view> items, std::uint64_t batch_bytes) {
  std::vector<std::size_t> bounds{0};
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The extra byte per item makes a long run of empty items still close batches.
    bytes += items[i].size() + 1;
    if (bytes >= batch_bytes) {
      bounds.push_back(i + 1);
      bytes = 0;
    }
  }
  // This closes the final partial batch. With no items the result is just {0}.
  if (bounds.back() != items.size()) bounds.push_back(items.size());
  return bounds;
}

std::vector<std::uint64_t> splitChunks(std::uint64_t count, std::uint64_t item_size,
                                       std::uint64_t granule) {
  return splitChunks(count, item_size, granule, processorCount());
}

std::vector<std::uint64_t> splitChunks(std::uint64_t count, std::uint64_t item_size,
                                       std::uint64_t granule, unsigned processors) {
  if (granule == 0) granule = 1;
  std::uint64_t chunks = count / granule + (count % granule != 0);
  // The byte count saturates instead of wrapping, so an overflowing product cannot make huge work
  // look small enough for one share.
  std::uint64_t bytes = item_size != 0 && count > UINT64_MAX / item_size
                            ? UINT64_MAX
                            : count * item_size;
  std::uint64_t n = 1;
  if (bytes >= kSplitMinBytes) {
    n = std::min<std::uint64_t>(processors, chunks);
    n = std::clamp<std::uint64_t>(n, 1, kMaxShares);
  }
  std::vector<std::uint64_t> bounds(n + 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    // The 128-bit product keeps i * chunks from overflowing. For count 10, granule 4 (3 chunks)
    // and n = 2, q is 1 for i = 1, giving bounds 0, 4, 10.
    auto q = static_cast<std::uint64_t>(static_cast<unsigned __int128>(i) * chunks / n);
    bounds[i] = q > count / granule ? count : std::min(count, granule * q);
  }
  bounds[n] = count;
  return bounds;
}

}  // namespace sorvik
