/*
 * Builds a wavelet tree whose shape follows the canonical Huffman code of the symbol counts, and
 * checks stored code lengths read back. computeCodeLengths gives each present symbol a depth, and
 * assignCanonicalCodes turns those depths into codes. buildWaveletLevels then follows the code
 * bits downward: at each node it sets a bit for every side-1 row and moves the side-0 rows ahead
 * of the side-1 rows in the other buffer. That buffer becomes the children's input, so the two row
 * buffers swap roles at every depth. Nodes occupy pre-order slots reserved before the build, and
 * every task joins one TaskGroup that the entry point waits on.
 */
#include "codex/wavelet_tree.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "platform/thread_pool.h"
#include "platform/threads.h"
#include "platform/work_split.h"

namespace sorvik {
namespace {

// A leaf carries its symbol and no children; a merged entry carries the indices of its two parts
// and symbol -1.
struct HuffmanEntry {
  std::uint64_t weight = 0;
  std::int32_t first = -1;
  std::int32_t second = -1;
  std::int32_t symbol = -1;
};

// Every recursive call and task shares this by reference, and it lives on
// buildWaveletTreeInPlace's stack until tasks.wait() returns.
struct LevelContext {
  const CodeLengths& code_lengths;
  const SymbolCodes& codes;
  const SymbolCounts& counts;
  std::vector<WaveletNode>& nodes;  // sized before the build: pre-order slots
  ThreadPool& pool;
  TaskGroup& tasks;  // every task of the build, waited for at its end
};

// Rows of one node go left or right by the symbol's steering bit; the output
// keeps every side-0 row before every side-1 row, each side in row order.
void splitRowsSerial(const std::uint8_t* side, std::span<const std::uint16_t> in,
                     std::span<std::uint16_t> out, std::uint64_t* words, std::uint64_t zeros) {
  // Side-0 rows fill out[0, zeros) and side-1 rows fill out[zeros, m), so `zeros` must be exactly
  // the number of side-0 rows.
  std::uint64_t left = 0;
  std::uint64_t right = zeros;
  for (std::size_t j = 0; j < in.size(); ++j) {
    std::uint16_t symbol = in[j];
    if (side[symbol]) {
      words[j >> 6] |= std::uint64_t{1} << (j & 63);
      out[right++] = symbol;
    } else {
      out[left++] = symbol;
    }
  }
}

// First pass of the parallel split: it marks the rows of its share and counts them, so each later
// share knows where its rows go.
void waveletLevelBitsTask(const std::uint8_t* side, std::span<const std::uint16_t> in,
                          std::uint64_t* words, std::uint64_t first, std::uint64_t end,
                          std::uint64_t& ones) {
  std::uint64_t count = 0;
  for (std::uint64_t j = first; j < end; ++j) {
    if (side[in[j]]) {
      words[j >> 6] |= std::uint64_t{1} << (j & 63);
      ++count;
    }
  }
  ones = count;
}

void waveletPartitionTask(const std::uint8_t* side, std::span<const std::uint16_t> in,
                          std::span<std::uint16_t> out, std::uint64_t first, std::uint64_t end,
                          std::uint64_t left, std::uint64_t right) {
  for (std::uint64_t j = first; j < end; ++j) {
    std::uint16_t symbol = in[j];
    if (side[symbol]) out[right++] = symbol;
    else out[left++] = symbol;
  }
}

void splitRowsParallel(ThreadPool& pool, const std::uint8_t* side, std::span<const std::uint16_t> in,
                       std::span<std::uint16_t> out, std::uint64_t* words, std::uint64_t zeros,
                       const std::vector<std::uint64_t>& bounds) {
  std::size_t shares = bounds.size() - 1;
  std::vector<std::uint64_t> ones(shares, 0);
  pool.forEach(shares, [&](std::size_t t) {
    waveletLevelBitsTask(side, in, words, bounds[t], bounds[t + 1], ones[t]);
  });
  std::vector<std::uint64_t> ones_before(shares, 0);
  // Exclusive prefix sum of the side-1 counts. Example: shares [0,64) and [64,128), with 10 ones
  // in the first, give share 1 a left start of 64 − 10 = 54 and a right start of zeros + 10.
  for (std::size_t t = 1; t < shares; ++t) ones_before[t] = ones_before[t - 1] + ones[t - 1];
  pool.forEach(shares, [&](std::size_t t) {
    waveletPartitionTask(side, in, out, bounds[t], bounds[t + 1], bounds[t] - ones_before[t],
                         zeros + ones_before[t]);
  });
}

// Internal nodes of the subtree over `symbols` present symbols: the code is
// complete, so every internal node has two children.
std::int32_t internalNodes(std::size_t symbols) { return static_cast<std::int32_t>(symbols >= 2 ? symbols - 1 : 0); }

// Builds the node at pre-order slot `index` and, as tasks of the build, its
// bitvector and its two subtrees, which run at once on the pool: each works
// on its own part of the row buffers and of the symbol set.
void buildWaveletLevels(const LevelContext& ctx, std::int32_t index, std::span<std::uint16_t> in,
                        std::span<std::uint16_t> out, std::span<std::uint16_t> set, unsigned depth) {
  std::uint64_t m = in.size();
  std::uint64_t zeros = 0;
  std::array<std::uint8_t, kSymbolCount> side{};
  for (std::uint16_t s : set) {
    // Takes the most significant code bit first. Every symbol reaching an internal node at this
    // depth has a longer code, so the shift stays in range.
    std::uint8_t bit = (ctx.codes[s] >> (ctx.code_lengths[s] - 1 - depth)) & 1;
    side[s] = bit;
    // This count equals the rows going left because `counts` are the counts of `symbols`, and each
    // subtree receives every row of its symbols.
    if (!bit) zeros += ctx.counts[s];
  }

  auto plain = std::make_shared<PlainBitvector>();
  plain->length = m;
  plain->words.assign(plainWordCount(m), 0);

  // The bounds delimit the shares of the m rows; with only one share (two bounds) the split runs
  // serially.
  std::vector<std::uint64_t> bounds = splitChunks(m, 2, 64, ctx.pool.workers());
  if (bounds.size() > 2) splitRowsParallel(ctx.pool, side.data(), in, out, plain->words.data(), zeros, bounds);
  else splitRowsSerial(side.data(), in, out, plain->words.data(), zeros);
  WaveletNode& node = ctx.nodes[index];
  // The rank directory and the compressed form are built in a task of their own. `node` refers
  // into the pre-sized vector, which no task resizes, and the shared pointer keeps the bits alive
  // until the task ends.
  ctx.tasks.run([&node, plain, &pool = ctx.pool] {
    buildRankDirectory(*plain, &pool);
    node.bits = buildRrrBitvector(std::move(*plain), &pool);
  });

  // Puts the side-0 symbols first in `set` by swapping others to the back; the symbol order can
  // change, but the rows are already split.
  std::size_t left_count = set.size();
  for (std::size_t i = 0; i < left_count;) {
    if (side[set[i]]) std::swap(set[i], set[--left_count]);
    else ++i;
  }
  std::size_t right_count = set.size() - left_count;

  // Pre-order numbering: the side-0 subtree starts right after this node and fills
  // internalNodes(left_count) slots. Example: index 0 with 3 left symbols gives index0 = 1 and
  // index1 = 3.
  const std::int32_t index0 = index + 1;
  const std::int32_t index1 = index0 + internalNodes(left_count);
  node.child0 = kNoChild;
  if (left_count == 1) node.child0 = leafLink(set[0]);
  else if (left_count >= 2) node.child0 = index0;
  node.child1 = kNoChild;
  if (right_count == 1) node.child1 = leafLink(set[left_count]);
  else if (right_count >= 2) node.child1 = index1;
  // The side-0 subtree runs as a task while this thread builds the side-1 subtree. They use
  // disjoint slices of both buffers and of `set`, with `out` as their input.
  if (left_count >= 2)
    ctx.tasks.run([&ctx, index0, in, out, set, zeros, left_count, depth] {
      buildWaveletLevels(ctx, index0, out.first(zeros), in.first(zeros), set.first(left_count), depth + 1);
    });
  if (right_count >= 2)
    buildWaveletLevels(ctx, index1, out.subspan(zeros), in.subspan(zeros), set.subspan(left_count), depth + 1);
}

}  // namespace

// Two-queue Huffman. Present symbols sorted by count (ties by symbol number, since the sort is
// stable) form one queue, and merged entries appended in non-decreasing weight form the other. On
// equal weights, pick takes a leaf.
CodeLengths computeCodeLengths(const SymbolCounts& counts) {
  CodeLengths lengths{};
  std::vector<std::uint16_t> present;
  for (unsigned s = 0; s < kSymbolCount; ++s)
    if (counts[s] != 0) present.push_back(static_cast<std::uint16_t>(s));
  std::size_t k = present.size();
  if (k == 0) return lengths;
  // A lone symbol still gets length 1, so the root has one bit per row and a single leaf child.
  if (k == 1) {
    lengths[present[0]] = 1;
    return lengths;
  }
  std::stable_sort(present.begin(), present.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return counts[a] < counts[b]; });
  std::vector<HuffmanEntry> entries;
  entries.reserve(2 * k);
  for (std::uint16_t s : present) entries.push_back({counts[s], -1, -1, s});

  std::size_t leaf = 0;
  std::size_t merged = k;
  auto pick = [&]() -> std::int32_t {
    bool leaf_ready = leaf < k;
    bool merged_ready = merged < entries.size();
    if (leaf_ready && (!merged_ready || entries[leaf].weight <= entries[merged].weight))
      return static_cast<std::int32_t>(leaf++);
    return static_cast<std::int32_t>(merged++);
  };
  for (std::size_t i = 0; i + 1 < k; ++i) {
    std::int32_t first = pick();
    std::int32_t second = pick();
    entries.push_back({entries[first].weight + entries[second].weight, first, second, -1});
  }

  // Entry 2k − 2 is the last merge, the root. Example: counts 5, 1, 1 merge into 2 and then 7,
  // giving lengths 1, 2, 2.
  std::vector<std::pair<std::int32_t, std::uint8_t>> stack{{static_cast<std::int32_t>(2 * k - 2), 0}};
  while (!stack.empty()) {
    auto [entry, depth] = stack.back();
    stack.pop_back();
    const HuffmanEntry& e = entries[entry];
    if (e.symbol >= 0) {
      lengths[e.symbol] = depth;
      continue;
    }
    stack.push_back({e.second, static_cast<std::uint8_t>(depth + 1)});
    stack.push_back({e.first, static_cast<std::uint8_t>(depth + 1)});
  }
  return lengths;
}

// Symbols are ordered by length, then by number. Each code is the previous code plus one, shifted
// left by the growth in length. Example: lengths 1, 2, 2 give the codes 0, 10 and 11 in binary.
SymbolCodes assignCanonicalCodes(const CodeLengths& lengths) {
  SymbolCodes codes{};
  std::vector<std::uint16_t> order;
  for (unsigned s = 0; s < kSymbolCount; ++s)
    if (lengths[s] != 0) order.push_back(static_cast<std::uint16_t>(s));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return lengths[a] < lengths[b]; });
  for (std::size_t i = 1; i < order.size(); ++i)
    codes[order[i]] = (codes[order[i - 1]] + 1) << (lengths[order[i]] - lengths[order[i - 1]]);
  return codes;
}

WaveletTree buildWaveletTree(std::span<const std::uint16_t> symbols, const SymbolCounts& counts) {
  ThreadPool pool(processorCount());
  return buildWaveletTree(symbols, counts, pool);
}

WaveletTree buildWaveletTree(std::span<const std::uint16_t> symbols, const SymbolCounts& counts, ThreadPool& pool) {
  // Copies the input because the in-place build overwrites and reorders it.
  std::vector<std::uint16_t> rows(symbols.begin(), symbols.end());
  return buildWaveletTreeInPlace(rows, counts, pool);
}

WaveletTree buildWaveletTreeInPlace(std::span<std::uint16_t> symbols, const SymbolCounts& counts, ThreadPool& pool) {
  WaveletTree tree;
  tree.n = symbols.size();
  tree.code_lengths = computeCodeLengths(counts);
  tree.codes = assignCanonicalCodes(tree.code_lengths);

  // Every row of the second buffer is written before it is read.
  auto scratch = std::make_unique_for_overwrite<std::uint16_t[]>(symbols.size());
  std::span<std::uint16_t> rows_a = symbols;
  std::span<std::uint16_t> rows_b(scratch.get(), symbols.size());
  std::vector<std::uint16_t> set;
  for (unsigned s = 0; s < kSymbolCount; ++s)
    if (counts[s] != 0) set.push_back(static_cast<std::uint16_t>(s));
  if (set.empty()) return tree;

  // One slot per internal node, and at least one, so a single-symbol text still has a root.
  tree.nodes.resize(static_cast<std::size_t>(std::max<std::int32_t>(1, internalNodes(set.size()))));
  TaskGroup tasks(pool);
  LevelContext ctx{tree.code_lengths, tree.codes, counts, tree.nodes, pool, tasks};
  buildWaveletLevels(ctx, 0, rows_a, rows_b, set, 0);
  // The tasks read ctx, the scratch buffer and `set`, all locals here, so the build must be waited
  // for before returning.
  tasks.wait();
  return tree;
}

Result<CanonicalCode> readCodeLengths(std::string_view stored) {
  if (stored.size() != kSymbolCount) return Error::Corrupt;
  CanonicalCode code;
  unsigned present = 0;
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    code.code_lengths[s] = static_cast<std::uint8_t>(stored[s]);
    if (code.code_lengths[s] > 63) return Error::Corrupt;
    if (code.code_lengths[s] != 0) ++present;
  }
  if (present == 0) return Error::Corrupt;
  code.codes = assignCanonicalCodes(code.code_lengths);
  // With one present symbol, any length from 1 to 63 is accepted without the Kraft test.
  if (present == 1) return code;
  // The Kraft sum is scaled by 2^63, and length l adds 2^(63 − l). Example: lengths 1, 2, 2 add
  // 2^62 + 2^61 + 2^61 = kWhole. A term is at most 2^62, so checking after each addition rules out
  // wraparound.
  constexpr std::uint64_t kWhole = std::uint64_t{1} << 63;
  std::uint64_t kraft = 0;
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    if (code.code_lengths[s] == 0) continue;
    kraft += std::uint64_t{1} << (63 - code.code_lengths[s]);
    if (kraft > kWhole) return Error::Corrupt;
  }
  if (kraft != kWhole) return Error::Corrupt;
  return code;
}

}  // namespace sorvik
