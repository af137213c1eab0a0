// The bit sequences of the codex: a plain word array with a rank directory,
// or a compressed form that stores 63-bit blocks as a class (popcount) and an
// enumerative offset. Builders make the plain form and keep the compressed
// one only when it is strictly smaller; both answer rank and access.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/result.h"

namespace sorvik {

class ThreadPool;

struct PlainBitvector {
  // ceil(length / 64) + 1 words (2 when empty): one spare zero word.
  std::vector<std::uint64_t> words;
  // Entry j: set bits in words [0, 8j).
  std::vector<std::uint32_t> rank_directory;
  std::uint64_t length = 0;
};

struct RrrBitvector {
  std::vector<std::uint64_t> classes;  // 6 bits per block, one spare word
  std::vector<std::uint64_t> offsets;  // W(class) bits per block, one spare word
  std::vector<std::uint32_t> rank_samples;    // set bits before block 16k
  std::vector<std::uint32_t> offset_samples;  // offset bit position of block 16k
  std::uint64_t length = 0;
};

enum class BitvectorKind : std::uint8_t { Plain = 0, Rrr = 1 };

struct Bitvector {
  BitvectorKind kind = BitvectorKind::Plain;
  PlainBitvector plain;  // meaningful when kind is Plain
  RrrBitvector rrr;      // meaningful when kind is Rrr

  std::uint64_t length() const { return kind == BitvectorKind::Plain ? plain.length : rrr.length; }
};

inline constexpr std::uint64_t kRrrBlockBits = 63;

// C(n, k) for n, k <= 63 (0 when k > n).
std::uint64_t binomial(unsigned n, unsigned k);
// ceil(log2 C(63, c)): the offset width of a block of class c.
unsigned rrrOffsetWidth(unsigned c);

// Words of a plain vector of `length` bits, spare word included.
std::size_t plainWordCount(std::uint64_t length);

// Both run their passes in shares on `pool`, or on the caller alone when
// none is given; the result is the same bits either way.
void buildRankDirectory(PlainBitvector& plain, ThreadPool* pool = nullptr);
// Takes the plain form (with its directory) and returns the smaller form.
Bitvector buildRrrBitvector(PlainBitvector plain, ThreadPool* pool = nullptr);

struct RrrBlock {
  std::uint64_t offset = 0;
  std::uint64_t rank_before = 0;
  unsigned bit_class = 0;
};
RrrBlock decodeRrrBlock(const RrrBitvector& rrr, std::uint64_t block);

// Set bits among [0, i), 0 <= i <= length.
std::uint64_t rrrRank(const Bitvector& bv, std::uint64_t i);
// The bit at i, 0 <= i < length.
bool rrrAccess(const Bitvector& bv, std::uint64_t i);

// rrrRank(i) and rrrAccess(i) from one block decode, 0 <= i < length.
struct RankAndBit {
  std::uint64_t rank = 0;
  bool bit = false;
};
RankAndBit rrrRankAccess(const Bitvector& bv, std::uint64_t i);

void writeBitvector(std::string& out, const Bitvector& bv);
// Reads one serialised bitvector and advances the reader; Corrupt on any
// malformed count or class, and on a block offset outside its class's range
// (such an offset would make rank and access disagree).
Result<Bitvector> readBitvector(ByteReader& reader);
// The same in two steps, so that a reader of many vectors can finish them
// together on up to `processors` threads: the words alone (advancing the
// reader), then the samples or directories and every check that needs them
// (false: one of them is Corrupt).
Result<Bitvector> readBitvectorWords(ByteReader& reader);
bool finishBitvectors(std::span<Bitvector* const> vectors, unsigned processors);

// The u64 words and u32 entries a bitvector holds in memory.
std::uint64_t bitvectorWordCount(const Bitvector& bv);
std::uint64_t bitvectorEntryCount(const Bitvector& bv);

}  // namespace sorvik
