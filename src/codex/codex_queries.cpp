/*
 * Answers FM-index queries over a codex whose BWT is stored as a tree of WaveletNode bitvectors
 * queried with rrrRank and rrrAccess. codexRank descends that tree along a symbol's code, and
 * backwardStep turns two such ranks into the next interval of rows. lastToFirst follows the stored
 * bits down to a leaf to learn both a row's symbol and its LF row. locateRow repeats that LF step
 * until it meets a sampled row. fileOfPosition maps a text position to a file by binary search
 * over the shelf's file starts.
 */
#include "codex/codex_queries.h"

#include <algorithm>

namespace sorvik {

// At each level, count is the rank within the current node, and it becomes the rank within the
// child the code bit chooses. With a zero code length the loop never runs and i comes back
// unchanged.
std::uint64_t codexRank(const Codex& codex, unsigned symbol, std::uint64_t i) {
  const auto& nodes = codex.tree.nodes;
  unsigned length = codex.tree.code_lengths[symbol];
  std::uint64_t code = codex.tree.codes[symbol];
  std::uint64_t count = i;
  std::size_t node = 0;
  for (unsigned bit = length; bit-- > 0;) {
    const WaveletNode& current = nodes[node];
    bool one = (code >> bit) & 1;
    std::uint64_t ones = rrrRank(current.bits, count);
    count = one ? ones : count - ones;
    // The last bit needs no child, whose link there is a leaf rather than a node index.
    if (bit != 0) node = static_cast<std::size_t>(one ? current.child1 : current.child0);
  }
  return count;
}

SaInterval backwardStep(const Codex& codex, SaInterval interval, std::uint8_t byte) {
  // Byte values are shifted up by one symbol, so byte 0 is symbol 1.
  unsigned symbol = static_cast<unsigned>(byte) + 1;
  if (codex.tree.code_lengths[symbol] == 0) return {};
  std::uint64_t base = codex.c_array[symbol];
  SaInterval next{base + codexRank(codex, symbol, interval.lo), base + codexRank(codex, symbol, interval.hi)};
  return next.empty() ? SaInterval{} : next;
}

LfStep lastToFirst(const Codex& codex, std::uint64_t row) {
  const auto& nodes = codex.tree.nodes;
  std::uint64_t count = row;
  std::size_t node = 0;
  for (;;) {
    const WaveletNode& current = nodes[node];
    RankAndBit step = rrrRankAccess(current.bits, count);
    bool one = step.bit;
    count = one ? step.rank : count - step.rank;
    std::int32_t link = one ? current.child1 : current.child0;
    if (link < 0) {
      // A negative link holds a leaf as the bitwise complement of its symbol, e.g. -3 is symbol 2.
      auto symbol = static_cast<unsigned>(~link);
      return {symbol, codex.c_array[symbol] + count};
    }
    node = static_cast<std::size_t>(link);
  }
}

std::optional<std::uint32_t> locateRow(const Codex& codex, std::uint64_t row) {
  if (!codex.sample_marker) return std::nullopt;
  const Bitvector& marker = *codex.sample_marker;
  // Every multiple of the rate is sampled, so a sound codex needs fewer steps.
  std::uint64_t limit = std::min<std::uint64_t>(codex.sample_rate, codex.n);
  std::uint32_t steps = 0;
  while (!rrrAccess(marker, row)) {
    // Stops after limit LF steps, so a row that never reaches a marked row cannot loop forever.
    if (steps >= limit) return std::nullopt;
    row = lastToFirst(codex, row).row;
    ++steps;
  }
  // Each LF step moved one text position back, so the step count is added to the sampled position.
  return static_cast<std::uint32_t>(codex.samples[rrrRank(marker, row)] + steps);
}

std::uint32_t fileOfPosition(const CodexShelf& shelf, std::uint64_t position) {
  const auto& starts = shelf.file_starts;
  if (starts.size() < 2) return 0;
  std::size_t lo = 0;
  std::size_t hi = starts.size();
  // Keeps starts[lo] <= position (or lo is 0) and hi one past the last candidate. For example,
  // starts {0, 10, 25} with position 12 ends at lo 1.
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (starts[mid] <= position) lo = mid;
    else hi = mid;
  }
  return static_cast<std::uint32_t>(lo);
}

}  // namespace sorvik
