#include "codex/rrr_bitvector.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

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

// Fills the directory; false when the vector holds 2^32 or more set bits.
bool fillRankDirectory(PlainBitvector& plain) {
  const auto& words = plain.words;
  plain.rank_directory.assign(words.size() / 8 + 1, 0);
  std::uint64_t running = 0;
  for (std::size_t j = 0; j + 1 < plain.rank_directory.size(); ++j) {
    std::size_t end = std::min(words.size(), 8 * j + 8);
    for (std::size_t w = 8 * j; w < end; ++w) running += static_cast<std::uint64_t>(std::popcount(words[w]));
    if (running > std::numeric_limits<std::uint32_t>::max()) return false;
    plain.rank_directory[j + 1] = static_cast<std::uint32_t>(running);
  }
  return true;
}

// The class pass shared by the builder and the reader: classes are already in
// place; fills both sample arrays and returns the total width, or nothing when
// a class exceeds its block or a running sum leaves 32 bits.
bool fillRrrSamples(RrrBitvector& rrr, std::uint64_t& width_sum) {
  std::uint64_t blocks = blockCount(rrr.length);
  rrr.rank_samples.assign(blocks / 16 + 1, 0);
  rrr.offset_samples.assign(blocks / 16 + 1, 0);
  std::uint64_t ones = 0;
  width_sum = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    if (b % 16 == 0) {
      rrr.rank_samples[b / 16] = static_cast<std::uint32_t>(ones);
      rrr.offset_samples[b / 16] = static_cast<std::uint32_t>(width_sum);
    }
    std::uint64_t c = readBits(rrr.classes.data(), 6 * b, 6);
    std::uint64_t size = std::min<std::uint64_t>(kRrrBlockBits, rrr.length - kRrrBlockBits * b);
    if (c > size) return false;
    ones += c;
    width_sum += kTables.width[c];
    if (ones > std::numeric_limits<std::uint32_t>::max() ||
        width_sum > std::numeric_limits<std::uint32_t>::max())
      return false;
  }
  if (blocks % 16 == 0) {
    rrr.rank_samples[blocks / 16] = static_cast<std::uint32_t>(ones);
    rrr.offset_samples[blocks / 16] = static_cast<std::uint32_t>(width_sum);
  }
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

void buildRankDirectory(PlainBitvector& plain) { (void)fillRankDirectory(plain); }

Bitvector buildRrrBitvector(PlainBitvector plain) {
  RrrBitvector rrr;
  rrr.length = plain.length;
  std::uint64_t blocks = blockCount(plain.length);
  rrr.classes.assign(classWordCount(blocks), 0);
  const std::uint64_t* words = plain.words.data();
  for (std::uint64_t b = 0; b < blocks; ++b) {
    unsigned size = static_cast<unsigned>(std::min<std::uint64_t>(kRrrBlockBits, plain.length - kRrrBlockBits * b));
    std::uint64_t bits = readBits(words, kRrrBlockBits * b, size);
    writeBits(rrr.classes.data(), 6 * b, 6, static_cast<std::uint64_t>(std::popcount(bits)));
  }
  std::uint64_t width_sum = 0;
  bool fits = fillRrrSamples(rrr, width_sum);

  std::uint64_t rrr_cost = 8 * (rrr.classes.size() + offsetWordCount(width_sum) + rrr.rank_samples.size());
  std::uint64_t plain_cost = 8 * plain.words.size() + 4 * plain.rank_directory.size();
  Bitvector result;
  if (!fits || rrr_cost >= plain_cost) {
    result.kind = BitvectorKind::Plain;
    result.plain = std::move(plain);
    return result;
  }

  rrr.offsets.assign(offsetWordCount(width_sum), 0);
  std::uint64_t pos = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    unsigned k = static_cast<unsigned>(readBits(rrr.classes.data(), 6 * b, 6));
    unsigned w = kTables.width[k];
    if (w == 0) continue;
    unsigned size = static_cast<unsigned>(std::min<std::uint64_t>(kRrrBlockBits, plain.length - kRrrBlockBits * b));
    writeBits(rrr.offsets.data(), pos, w, enumerativeOffset(readBits(words, kRrrBlockBits * b, size), k));
    pos += w;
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

Result<Bitvector> readBitvector(ByteReader& reader) {
  std::uint8_t kind = 0;
  std::uint64_t length = 0;
  if (failed(reader.read(kind)) || failed(reader.read(length)) || kind > 1) return Error::Corrupt;
  Bitvector bv;
  std::uint64_t count = 0;
  if (kind == 0) {
    bv.kind = BitvectorKind::Plain;
    bv.plain.length = length;
    if (!readWordCount(reader, count) || count != plainWordCount(length) ||
        !readWords(reader, count, bv.plain.words) || !fillRankDirectory(bv.plain))
      return Error::Corrupt;
    return bv;
  }
  bv.kind = BitvectorKind::Rrr;
  RrrBitvector& rrr = bv.rrr;
  rrr.length = length;
  std::uint64_t blocks = blockCount(length);
  if (!readWordCount(reader, count) || count != classWordCount(blocks) ||
      !readWords(reader, count, rrr.classes))
    return Error::Corrupt;
  std::uint64_t width_sum = 0;
  if (!fillRrrSamples(rrr, width_sum)) return Error::Corrupt;
  if (!readWordCount(reader, count) || count != offsetWordCount(width_sum) ||
      !readWords(reader, count, rrr.offsets))
    return Error::Corrupt;
  // An offset at or above C(63, class) names no combination; decoding it would
  // count set bits that access does not see.
  std::uint64_t pos = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    unsigned k = static_cast<unsigned>(readBits(rrr.classes.data(), 6 * b, 6));
    unsigned w = kTables.width[k];
    if (w == 0) continue;
    if (readBits(rrr.offsets.data(), pos, w) >= kTables.binomial[k][63]) return Error::Corrupt;
    pos += w;
  }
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
