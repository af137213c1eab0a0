#include "codex/rrr_bitvector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "platform/cpu_features.h"
#include "platform/thread_pool.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

struct Tables {
  std::uint64_t binomial[64][64] = {};  // [k][n]
  std::uint8_t width[64] = {};
  std::uint8_t pair_class[4096] = {};
  std::uint8_t pair_width[4096] = {};
};

constexpr Tables makeTables() {
  Tables t;
  for (unsigned n = 0; n < 64; ++n) {
    t.binomial[0][n] = 1;
    for (unsigned k = 1; k <= n; ++k)
      t.binomial[k][n] = t.binomial[k - 1][n - 1] + (k <= n - 1 ? t.binomial[k][n - 1] : 0);
  }
  for (unsigned c = 0; c < 64; ++c) {
    std::uint64_t combinations = t.binomial[c][63];
    std::uint8_t w = 0;
    while ((std::uint64_t{1} << w) < combinations) ++w;
    t.width[c] = w;
  }
  for (unsigned x = 0; x < 4096; ++x) {
    t.pair_class[x] = static_cast<std::uint8_t>((x & 63) + (x >> 6));
    t.pair_width[x] = static_cast<std::uint8_t>(t.width[x & 63] + t.width[x >> 6]);
  }
  return t;
}

constexpr Tables kTables = makeTables();

static_assert(kTables.width[3] == 16 && kTables.width[28] == 60 && kTables.width[63] == 0);

// A field of `width` (<= 64) bits at bit position `pos`; the arrays' spare
// word makes the second load safe.
inline std::uint64_t readBits(const std::uint64_t* words, std::uint64_t pos, unsigned width) {
  if (width == 0) return 0;
  std::uint64_t index = pos >> 6;
  unsigned shift = static_cast<unsigned>(pos & 63);
  std::uint64_t v = words[index] >> shift;
  if (shift + width > 64) v |= words[index + 1] << (64 - shift);
  return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
}

inline void writeBits(std::uint64_t* words, std::uint64_t pos, unsigned width, std::uint64_t value) {
  if (width == 0) return;
  std::uint64_t index = pos >> 6;
  unsigned shift = static_cast<unsigned>(pos & 63);
  words[index] |= value << shift;
  if (shift + width > 64) words[index + 1] |= value >> (64 - shift);
}

std::uint64_t blockCount(std::uint64_t length) {
  return length / kRrrBlockBits + (length % kRrrBlockBits != 0 ? 1 : 0);
}

std::size_t classWordCount(std::uint64_t blocks) { return (6 * blocks + 63) / 64 + 1; }
std::size_t offsetWordCount(std::uint64_t width_sum) { return (width_sum + 63) / 64 + 1; }

// Running class and width sums for the blocks before `block` (from the
// sample at its group of 16), through the pair tables.
void sumClassesBefore(const RrrBitvector& rrr, std::uint64_t block, std::uint64_t& rank,
                      std::uint64_t& offset_pos, std::uint64_t& class_pos) {
  std::uint64_t group = block / 16;
  rank = rrr.rank_samples[group];
  offset_pos = rrr.offset_samples[group];
  class_pos = 96 * group;
  std::uint64_t left = block - 16 * group;
  const std::uint64_t* classes = rrr.classes.data();
  for (; left >= 2; left -= 2, class_pos += 12) {
    std::uint64_t x = readBits(classes, class_pos, 12);
    rank += kTables.pair_class[x];
    offset_pos += kTables.pair_width[x];
  }
  if (left == 1) {
    std::uint64_t c = readBits(classes, class_pos, 6);
    rank += c;
    offset_pos += kTables.width[c];
    class_pos += 6;
  }
}

// Both answers of one scan: set positions below r, and the bit at r.
RankAndBit scanBlock(unsigned k, std::uint64_t v, unsigned r) {
  if (kTables.width[k] == 0 || v == 0) return {r > 63 - k ? r - (63 - k) : 0, r >= 63 - k};
  std::uint64_t count = 0;
  for (unsigned p = 0; p <= r; ++p) {
    if (k == 0) return {count, false};
    if (k == 63 - p) return {count + (r - p), true};
    std::uint64_t c = kTables.binomial[k][62 - p];
    bool set = v >= c;
    if (p == r) return {count, set};
    if (set) {
      ++count;
      v -= c;
      --k;
    }
  }
  return {count, false};
}

std::uint64_t enumerativeOffset(std::uint64_t bits, unsigned k) {
  std::uint64_t offset = 0;
  while (bits != 0) {
    unsigned p = static_cast<unsigned>(std::countr_zero(bits));
    offset += kTables.binomial[k][62 - p];
    --k;
    bits &= bits - 1;
  }
  return offset;
}

// Shares of a bitvector's blocks for the passes that run on several threads:
// every boundary but the last a multiple of 32 blocks, so each share owns
// whole class words (32 classes fill 3 words) and whole sample groups.
struct BlockShare {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t ones = 0;    // set bits in the share, then before it
  std::uint64_t widths = 0;  // offset bits in the share, then before it
  bool valid = true;
};

std::vector<BlockShare> blockShares(std::uint64_t blocks, unsigned workers) {
  constexpr std::uint64_t kMinShareBlocks = 8192;
  const std::uint64_t wanted = blocks / (4 * std::uint64_t{workers});
  const std::uint64_t per = std::max(kMinShareBlocks, (wanted + 31) / 32 * 32);
  std::vector<BlockShare> shares;
  for (std::uint64_t first = 0; first < blocks || shares.empty(); first += per)
    shares.push_back(BlockShare{first, std::min(blocks, first + per)});
  return shares;
}

unsigned workersOf(const ThreadPool* pool) { return pool != nullptr ? pool->workers() : 1; }

// Without a pool the shares run one after the other on the caller.
void forEachShare(std::vector<BlockShare>& shares, ThreadPool* pool, const std::function<void(BlockShare&)>& body) {
  if (pool != nullptr && shares.size() > 1) pool->forEach(shares.size(), [&](std::size_t s) { body(shares[s]); });
  else for (BlockShare& share : shares) body(share);
}

// The per-share steps of the passes below, shared by the builder (shares on
// a pool) and the reader (shares of many vectors at once).

// Turns each share's own sums into the sums before it; false when a share
// is invalid or a total leaves 32 bits (the sums only grow, so the totals
// bound every running value).
bool sumsBefore(std::span<BlockShare> shares, std::uint64_t& ones, std::uint64_t& widths) {
  ones = 0;
  widths = 0;
  for (BlockShare& share : shares) {
    if (!share.valid) return false;
    const std::uint64_t own_ones = share.ones;
    const std::uint64_t own_widths = share.widths;
    share.ones = ones;
    share.widths = widths;
    ones += own_ones;
    widths += own_widths;
  }
  return ones <= std::numeric_limits<std::uint32_t>::max() && widths <= std::numeric_limits<std::uint32_t>::max();
}

// Directory entries are the items here; `ones` counts from the share's start
// (0 while counting), and filling writes the running totals.
//
// The bit-counting loops are compiled twice: for the x86-64 base, where a
// count is a library call, and with the popcnt instruction, taken when the
// processor has it. Both bodies are the same inlined code.
[[gnu::always_inline]] inline void countDirectoryBody(PlainBitvector& plain, BlockShare& share, bool fill) {
  const auto& words = plain.words;
  std::uint64_t running = share.ones;
  for (std::size_t j = share.first; j < share.end; ++j) {
    std::size_t end = std::min(words.size(), 8 * j + 8);
    for (std::size_t w = 8 * j; w < end; ++w) running += static_cast<std::uint64_t>(std::popcount(words[w]));
    if (fill) plain.rank_directory[j + 1] = static_cast<std::uint32_t>(running);
  }
  if (!fill) share.ones = running;
}

// The class of each block of the share, written in place.
[[gnu::always_inline]] inline void writeClassesBody(const PlainBitvector& plain, RrrBitvector& rrr,
                                                    const BlockShare& share) {
  for (std::uint64_t b = share.first; b < share.end; ++b) {
    unsigned size = static_cast<unsigned>(std::min<std::uint64_t>(kRrrBlockBits, plain.length - kRrrBlockBits * b));
    std::uint64_t bits = readBits(plain.words.data(), kRrrBlockBits * b, size);
    writeBits(rrr.classes.data(), 6 * b, 6, static_cast<std::uint64_t>(std::popcount(bits)));
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define SORVIK_POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define SORVIK_POPCNT_TARGET
#endif

SORVIK_POPCNT_TARGET void countDirectoryPopcnt(PlainBitvector& plain, BlockShare& share, bool fill) {
  countDirectoryBody(plain, share, fill);
}
void countDirectoryBase(PlainBitvector& plain, BlockShare& share, bool fill) { countDirectoryBody(plain, share, fill); }

SORVIK_POPCNT_TARGET void writeClassesPopcnt(const PlainBitvector& plain, RrrBitvector& rrr, const BlockShare& share) {
  writeClassesBody(plain, rrr, share);
}
void writeClassesBase(const PlainBitvector& plain, RrrBitvector& rrr, const BlockShare& share) {
  writeClassesBody(plain, rrr, share);
}

#undef SORVIK_POPCNT_TARGET

void countDirectoryShare(PlainBitvector& plain, BlockShare& share, bool fill) {
  (cpuHasPopcnt() ? countDirectoryPopcnt : countDirectoryBase)(plain, share, fill);
}

void writeClassesShare(const PlainBitvector& plain, RrrBitvector& rrr, const BlockShare& share) {
  (cpuHasPopcnt() ? writeClassesPopcnt : writeClassesBase)(plain, rrr, share);
}

std::vector<BlockShare> directoryShares(PlainBitvector& plain, unsigned workers) {
  const std::size_t entries = plain.words.size() / 8 + 1;
  plain.rank_directory.assign(entries, 0);
  return blockShares(entries - 1, workers);
}

void sumClassesShare(const RrrBitvector& rrr, BlockShare& share) {
  for (std::uint64_t b = share.first; b < share.end; ++b) {
    std::uint64_t c = readBits(rrr.classes.data(), 6 * b, 6);
    std::uint64_t size = std::min<std::uint64_t>(kRrrBlockBits, rrr.length - kRrrBlockBits * b);
    if (c > size) share.valid = false;
    share.ones += c;
    share.widths += kTables.width[c];
  }
}

void fillSamplesShare(RrrBitvector& rrr, const BlockShare& share) {
  std::uint64_t running_ones = share.ones;
  std::uint64_t running_widths = share.widths;
  for (std::uint64_t b = share.first; b < share.end; ++b) {
    if (b % 16 == 0) {
      rrr.rank_samples[b / 16] = static_cast<std::uint32_t>(running_ones);
      rrr.offset_samples[b / 16] = static_cast<std::uint32_t>(running_widths);
    }
    std::uint64_t c = readBits(rrr.classes.data(), 6 * b, 6);
    running_ones += c;
    running_widths += kTables.width[c];
  }
}

std::vector<BlockShare> sampleShares(RrrBitvector& rrr, unsigned workers) {
  std::uint64_t blocks = blockCount(rrr.length);
  rrr.rank_samples.assign(blocks / 16 + 1, 0);
  rrr.offset_samples.assign(blocks / 16 + 1, 0);
  return blockShares(blocks, workers);
}

// The closing sample, present when the blocks end on a group boundary.
void closeSamples(RrrBitvector& rrr, std::uint64_t ones, std::uint64_t width_sum) {
  std::uint64_t blocks = blockCount(rrr.length);
  if (blocks % 16 == 0) {
    rrr.rank_samples[blocks / 16] = static_cast<std::uint32_t>(ones);
    rrr.offset_samples[blocks / 16] = static_cast<std::uint32_t>(width_sum);
  }
}

// An offset at or above C(63, class) names no combination; decoding it would
// count set bits that access does not see. Needs the share's sums before it.
void checkOffsetsShare(const RrrBitvector& rrr, BlockShare& share) {
  std::uint64_t pos = share.widths;
  for (std::uint64_t b = share.first; b < share.end; ++b) {
    unsigned k = static_cast<unsigned>(readBits(rrr.classes.data(), 6 * b, 6));
    unsigned w = kTables.width[k];
    if (w == 0) continue;
    if (readBits(rrr.offsets.data(), pos, w) >= kTables.binomial[k][63]) share.valid = false;
    pos += w;
  }
}

// Fills the directory; false when the vector holds 2^32 or more set bits.
// Shares of directory entries count in parallel, then take their running
// totals from the shares before them.
bool fillRankDirectory(PlainBitvector& plain, ThreadPool* pool) {
  std::vector<BlockShare> shares = directoryShares(plain, workersOf(pool));
  forEachShare(shares, pool, [&](BlockShare& share) { countDirectoryShare(plain, share, false); });
  std::uint64_t ones = 0;
  std::uint64_t unused = 0;
  if (!sumsBefore(shares, ones, unused)) return false;
  forEachShare(shares, pool, [&](BlockShare& share) { countDirectoryShare(plain, share, true); });
  return true;
}

// The class pass of the builder: classes are already in place; fills both
// sample arrays and returns the total width, or nothing when a running sum
// leaves 32 bits. `shares` keeps each share's offset position for the
// encoding after it.
bool fillRrrSamples(RrrBitvector& rrr, std::uint64_t& width_sum, std::vector<BlockShare>& shares,
                    ThreadPool* pool) {
  shares = sampleShares(rrr, workersOf(pool));
  forEachShare(shares, pool, [&](BlockShare& share) { sumClassesShare(rrr, share); });
  std::uint64_t ones = 0;
  if (!sumsBefore(shares, ones, width_sum)) return false;
  forEachShare(shares, pool, [&](BlockShare& share) { fillSamplesShare(rrr, share); });
  closeSamples(rrr, ones, width_sum);
  return true;
}

bool readWords(ByteReader& reader, std::size_t count, std::vector<std::uint64_t>& out) {
  std::string_view bytes;
  if (failed(reader.take(count * 8, bytes))) return false;
  out.resize(count);
  if constexpr (std::endian::native == std::endian::little) {
    if (count != 0) std::memcpy(out.data(), bytes.data(), count * 8);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = loadLe<std::uint64_t>(bytes.data() + 8 * i);
  }
  return true;
}

void appendWords(std::string& out, const std::vector<std::uint64_t>& words) {
  putLe<std::uint64_t>(out, words.size());
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(words.data()), words.size() * 8);
  } else {
    for (auto w : words) putLe(out, w);
  }
}

// A word count that must fit the bytes after it.
bool readWordCount(ByteReader& reader, std::uint64_t& count) {
  return !failed(reader.read(count)) && count <= reader.remaining() / 8;
}

}  // namespace

std::uint64_t binomial(unsigned n, unsigned k) {
  return (n < 64 && k < 64) ? kTables.binomial[k][n] : 0;
}

unsigned rrrOffsetWidth(unsigned c) { return c < 64 ? kTables.width[c] : 0; }

std::size_t plainWordCount(std::uint64_t length) {
  return length == 0 ? 2 : length / 64 + (length % 64 != 0 ? 1 : 0) + 1;
}

void buildRankDirectory(PlainBitvector& plain, ThreadPool* pool) { (void)fillRankDirectory(plain, pool); }

Bitvector buildRrrBitvector(PlainBitvector plain, ThreadPool* pool) {
  RrrBitvector rrr;
  rrr.length = plain.length;
  std::uint64_t blocks = blockCount(plain.length);
  rrr.classes.assign(classWordCount(blocks), 0);
  const std::uint64_t* words = plain.words.data();
  auto blockBits = [&](std::uint64_t b) {
    unsigned size = static_cast<unsigned>(std::min<std::uint64_t>(kRrrBlockBits, plain.length - kRrrBlockBits * b));
    return readBits(words, kRrrBlockBits * b, size);
  };
  std::vector<BlockShare> shares = blockShares(blocks, workersOf(pool));
  forEachShare(shares, pool, [&](BlockShare& share) { writeClassesShare(plain, rrr, share); });
  std::uint64_t width_sum = 0;
  bool fits = fillRrrSamples(rrr, width_sum, shares, pool);

  std::uint64_t rrr_cost = 8 * (rrr.classes.size() + offsetWordCount(width_sum) + rrr.rank_samples.size());
  std::uint64_t plain_cost = 8 * plain.words.size() + 4 * plain.rank_directory.size();
  Bitvector result;
  if (!fits || rrr_cost >= plain_cost) {
    result.kind = BitvectorKind::Plain;
    result.plain = std::move(plain);
    return result;
  }

  // Shares meet inside a word of offsets: each writes the words wholly its
  // own, and keeps the first and last of its span to be merged after.
  struct SpanEdges {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t last_index = 0;  // words after the first
  };
  rrr.offsets.assign(offsetWordCount(width_sum), 0);
  std::vector<SpanEdges> edges(shares.size());
  forEachShare(shares, pool, [&](BlockShare& share) {
    const std::size_t at = static_cast<std::size_t>(&share - shares.data());
    const std::uint64_t span_end = at + 1 < shares.size() ? shares[at + 1].widths : width_sum;
    const std::uint64_t first_word = share.widths >> 6;
    std::uint64_t pos = share.widths & 63;
    std::vector<std::uint64_t> own(offsetWordCount(pos + span_end - share.widths), 0);
    for (std::uint64_t b = share.first; b < share.end; ++b) {
      unsigned k = static_cast<unsigned>(readBits(rrr.classes.data(), 6 * b, 6));
      unsigned w = kTables.width[k];
      if (w == 0) continue;
      writeBits(own.data(), pos, w, enumerativeOffset(blockBits(b), k));
      pos += w;
    }
    const std::uint64_t last = pos == 0 ? 0 : (pos - 1) >> 6;
    for (std::uint64_t i = 1; i < last; ++i) rrr.offsets[first_word + i] = own[i];
    edges[at] = SpanEdges{own[0], own[last], last};
  });
  for (std::size_t s = 0; s < shares.size(); ++s) {
    const std::uint64_t first_word = shares[s].widths >> 6;
    rrr.offsets[first_word] |= edges[s].first;
    if (edges[s].last_index > 0) rrr.offsets[first_word + edges[s].last_index] |= edges[s].last;
  }
  result.kind = BitvectorKind::Rrr;
  result.rrr = std::move(rrr);
  return result;
}

RrrBlock decodeRrrBlock(const RrrBitvector& rrr, std::uint64_t block) {
  RrrBlock out;
  std::uint64_t offset_pos = 0;
  std::uint64_t class_pos = 0;
  sumClassesBefore(rrr, block, out.rank_before, offset_pos, class_pos);
  out.bit_class = static_cast<unsigned>(readBits(rrr.classes.data(), class_pos, 6));
  out.offset = readBits(rrr.offsets.data(), offset_pos, kTables.width[out.bit_class]);
  return out;
}

std::uint64_t rrrRank(const Bitvector& bv, std::uint64_t i) {
  if (bv.kind == BitvectorKind::Plain) {
    const auto& p = bv.plain;
    std::uint64_t rank = p.rank_directory[i / 512];
    std::uint64_t last = i / 64;
    for (std::uint64_t w = 8 * (i / 512); w < last; ++w) rank += static_cast<std::uint64_t>(std::popcount(p.words[w]));
    if (i % 64 != 0) rank += static_cast<std::uint64_t>(std::popcount(p.words[last] & ((std::uint64_t{1} << (i % 64)) - 1)));
    return rank;
  }
  if (i == 0) return 0;
  std::uint64_t b = i / kRrrBlockBits;
  unsigned r = static_cast<unsigned>(i % kRrrBlockBits);
  if (r == 0) {
    std::uint64_t rank = 0, offset_pos = 0, class_pos = 0;
    sumClassesBefore(bv.rrr, b, rank, offset_pos, class_pos);
    return rank;
  }
  RrrBlock block = decodeRrrBlock(bv.rrr, b);
  return block.rank_before + scanBlock(block.bit_class, block.offset, r).rank;
}

bool rrrAccess(const Bitvector& bv, std::uint64_t i) {
  if (bv.kind == BitvectorKind::Plain) return (bv.plain.words[i / 64] >> (i % 64)) & 1;
  RrrBlock block = decodeRrrBlock(bv.rrr, i / kRrrBlockBits);
  return scanBlock(block.bit_class, block.offset, static_cast<unsigned>(i % kRrrBlockBits)).bit;
}

RankAndBit rrrRankAccess(const Bitvector& bv, std::uint64_t i) {
  if (bv.kind == BitvectorKind::Plain) return {rrrRank(bv, i), rrrAccess(bv, i)};
  RrrBlock block = decodeRrrBlock(bv.rrr, i / kRrrBlockBits);
  RankAndBit in_block = scanBlock(block.bit_class, block.offset, static_cast<unsigned>(i % kRrrBlockBits));
  return {block.rank_before + in_block.rank, in_block.bit};
}

void writeBitvector(std::string& out, const Bitvector& bv) {
  putLe<std::uint8_t>(out, static_cast<std::uint8_t>(bv.kind));
  putLe<std::uint64_t>(out, bv.length());
  if (bv.kind == BitvectorKind::Plain) {
    appendWords(out, bv.plain.words);
  } else {
    appendWords(out, bv.rrr.classes);
    appendWords(out, bv.rrr.offsets);
  }
}

Result<Bitvector> readBitvectorWords(ByteReader& reader) {
  std::uint8_t kind = 0;
  std::uint64_t length = 0;
  if (failed(reader.read(kind)) || failed(reader.read(length)) || kind > 1) return Error::Corrupt;
  Bitvector bv;
  std::uint64_t count = 0;
  if (kind == 0) {
    bv.kind = BitvectorKind::Plain;
    bv.plain.length = length;
    if (!readWordCount(reader, count) || count != plainWordCount(length) ||
        !readWords(reader, count, bv.plain.words))
      return Error::Corrupt;
    return bv;
  }
  bv.kind = BitvectorKind::Rrr;
  RrrBitvector& rrr = bv.rrr;
  rrr.length = length;
  if (!readWordCount(reader, count) || count != classWordCount(blockCount(length)) ||
      !readWords(reader, count, rrr.classes))
    return Error::Corrupt;
  // The offsets' length is checked against the classes when they are finished.
  if (!readWordCount(reader, count) || count == 0 || !readWords(reader, count, rrr.offsets)) return Error::Corrupt;
  return bv;
}

bool finishBitvectors(std::span<Bitvector* const> vectors, unsigned processors) {
  // Shares of every vector at once, so the largest vector does not hold the
  // rest up: first their sums, then (from the sums before each share) the
  // samples or directory entries and the offsets' check.
  struct Piece {
    Bitvector* bv;
    BlockShare share;
  };
  std::vector<Piece> pieces;
  std::vector<std::size_t> first_piece;  // per vector, then the end
  for (Bitvector* bv : vectors) {
    first_piece.push_back(pieces.size());
    std::vector<BlockShare> shares = bv->kind == BitvectorKind::Plain ? directoryShares(bv->plain, processors)
                                                                      : sampleShares(bv->rrr, processors);
    for (const BlockShare& share : shares) pieces.push_back(Piece{bv, share});
  }
  first_piece.push_back(pieces.size());
  runQueue(pieces.size(), processors, [&](std::size_t p) {
    Piece& piece = pieces[p];
    if (piece.bv->kind == BitvectorKind::Plain) countDirectoryShare(piece.bv->plain, piece.share, false);
    else sumClassesShare(piece.bv->rrr, piece.share);
  });
  std::vector<BlockShare> shares;
  for (std::size_t v = 0; v < vectors.size(); ++v) {
    shares.clear();
    for (std::size_t p = first_piece[v]; p < first_piece[v + 1]; ++p) shares.push_back(pieces[p].share);
    std::uint64_t ones = 0;
    std::uint64_t width_sum = 0;
    if (!sumsBefore(shares, ones, width_sum)) return false;
    for (std::size_t p = first_piece[v]; p < first_piece[v + 1]; ++p) pieces[p].share = shares[p - first_piece[v]];
    if (vectors[v]->kind == BitvectorKind::Rrr) {
      RrrBitvector& rrr = vectors[v]->rrr;
      if (rrr.offsets.size() != offsetWordCount(width_sum)) return false;
      closeSamples(rrr, ones, width_sum);
    }
  }
  runQueue(pieces.size(), processors, [&](std::size_t p) {
    Piece& piece = pieces[p];
    if (piece.bv->kind == BitvectorKind::Plain) {
      countDirectoryShare(piece.bv->plain, piece.share, true);
      return;
    }
    fillSamplesShare(piece.bv->rrr, piece.share);
    checkOffsetsShare(piece.bv->rrr, piece.share);
  });
  return std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.share.valid; });
}

Result<Bitvector> readBitvector(ByteReader& reader) {
  Result<Bitvector> bv = readBitvectorWords(reader);
  if (!bv) return Error::Corrupt;
  Bitvector* one = &*bv;
  if (!finishBitvectors(std::span<Bitvector* const>(&one, 1), 1)) return Error::Corrupt;
  return bv;
}

std::uint64_t bitvectorWordCount(const Bitvector& bv) {
  return bv.kind == BitvectorKind::Plain ? bv.plain.words.size()
                                         : bv.rrr.classes.size() + bv.rrr.offsets.size();
}

std::uint64_t bitvectorEntryCount(const Bitvector& bv) {
  return bv.kind == BitvectorKind::Plain ? bv.plain.rank_directory.size()
                                         : bv.rrr.rank_samples.size() + bv.rrr.offset_samples.size();
}

}  // namespace sorvik
