// A wavelet tree over the BWT shaped by the canonical Huffman code of the
// symbol counts, so frequent bytes cost few rank operations. Symbol 0 is the
// sentinel that ends the text; byte b is symbol b + 1.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "codex/rrr_bitvector.h"
#include "platform/result.h"

namespace sorvik {

class ThreadPool;

inline constexpr unsigned kSymbolCount = 257;
// A child link: >= 0 a node index, ~s the leaf of symbol s, this value no child.
inline constexpr std::int32_t kNoChild = std::numeric_limits<std::int32_t>::min();

using SymbolCounts = std::array<std::uint64_t, kSymbolCount>;
using CodeLengths = std::array<std::uint8_t, kSymbolCount>;
using SymbolCodes = std::array<std::uint64_t, kSymbolCount>;

struct WaveletNode {
  Bitvector bits;
  std::int32_t child0 = kNoChild;
  std::int32_t child1 = kNoChild;
};

struct WaveletTree {
  std::vector<WaveletNode> nodes;  // pre-order, root first
  CodeLengths code_lengths{};      // 0 for an absent symbol
  SymbolCodes codes{};             // steering bit at depth d: bit (length - 1 - d)
  std::uint64_t n = 0;
};

inline constexpr std::int32_t leafLink(unsigned symbol) { return ~static_cast<std::int32_t>(symbol); }

CodeLengths computeCodeLengths(const SymbolCounts& counts);
SymbolCodes assignCanonicalCodes(const CodeLengths& lengths);

// `counts` must be the symbol counts of `symbols`. The nodes, and the two
// subtrees of each, are built at once on `pool` (or on a pool of the
// process's processors); the tree is the same on any number.
WaveletTree buildWaveletTree(std::span<const std::uint16_t> symbols, const SymbolCounts& counts);
WaveletTree buildWaveletTree(std::span<const std::uint16_t> symbols, const SymbolCounts& counts, ThreadPool& pool);
// The same tree, taking `symbols` as its first row buffer: their order is
// lost, and no copy of them is made.
WaveletTree buildWaveletTreeInPlace(std::span<std::uint16_t> symbols, const SymbolCounts& counts, ThreadPool& pool);

struct CanonicalCode {
  CodeLengths code_lengths{};
  SymbolCodes codes{};
};
// The 257 stored lengths: each at most 63, at least one present, and a
// complete prefix code (Kraft sum exactly 1) unless only one symbol occurs.
Result<CanonicalCode> readCodeLengths(std::string_view lengths);

}  // namespace sorvik
