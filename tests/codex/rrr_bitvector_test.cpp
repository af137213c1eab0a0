/*
 * Tests the bitvector that is kept either as plain 64-bit words with a rank directory or in RRR
 * form. The RRR form uses 63-bit blocks, each stored as a 6-bit class (its count of ones) and an
 * offset among blocks of that class. The builder keeps whichever form is strictly smaller. Rank,
 * access and the combined rank-with-access call are checked bit by bit against a std::vector<bool>
 * model. The serialised form is also checked for round trips, for rejection of corrupt fields, and
 * for byte equality between a serial build and a build on a thread pool.
 */
#include "codex/rrr_bitvector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "platform/thread_pool.h"

namespace sorvik {
namespace {

// Bit i goes to word i / 64 at position i % 64. The rank directory is then built over the finished
// words before the vector is handed on.
PlainBitvector plainFrom(const std::vector<bool>& bits) {
  PlainBitvector plain;
  plain.length = bits.size();
  plain.words.assign(plainWordCount(bits.size()), 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) plain.words[i / 64] |= std::uint64_t{1} << (i % 64);
  buildRankDirectory(plain);
  return plain;
}

Bitvector build(const std::vector<bool>& bits) { return buildRrrBitvector(plainFrom(bits)); }

// Checks rank at every position up to and including the length, where it must equal the total
// number of ones. Access and the combined call must agree with both the model and each other.
void expectMatchesModel(const Bitvector& bv, const std::vector<bool>& bits, const std::string& what) {
  ASSERT_EQ(bv.length(), bits.size()) << what;
  std::uint64_t rank = 0;
  for (std::size_t i = 0; i <= bits.size(); ++i) {
    ASSERT_EQ(rrrRank(bv, i), rank) << what << " rank at " << i;
    if (i == bits.size()) break;
    ASSERT_EQ(rrrAccess(bv, i), bits[i]) << what << " access at " << i;
    RankAndBit both = rrrRankAccess(bv, i);
    ASSERT_EQ(both.rank, rank) << what << " rank with access at " << i;
    ASSERT_EQ(both.bit, bits[i]) << what << " access with rank at " << i;
    rank += bits[i];
  }
}

// Every byte must be consumed. A failed read returns an empty Bitvector, so the caller's checks
// fail rather than dereferencing an error.
Bitvector roundTrip(const Bitvector& bv) {
  std::string bytes;
  writeBitvector(bytes, bv);
  ByteReader reader{bytes};
  Result<Bitvector> read = readBitvector(reader);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(reader.remaining(), 0u);
  return read.ok() ? std::move(*read) : Bitvector{};
}

TEST(RrrBitvector, RankAndAccessMatchAPlainBitArray) {
  std::mt19937_64 rng(7);
  // The lengths straddle block and word edges: 63, 126, 1008 and 4095 are multiples of 63, while
  // 64 and 512 are multiples of 64.
  const std::size_t lengths[] = {0, 1, 62, 63, 64, 126, 127, 512, 1008, 1009, 4095, 20000};
  const double densities[] = {0.0, 0.005, 0.05, 0.5, 0.97, 1.0};
  for (std::size_t length : lengths) {
    for (double density : densities) {
      std::bernoulli_distribution coin(density);
      std::vector<bool> bits(length);
      for (std::size_t i = 0; i < length; ++i) bits[i] = coin(rng);
      std::string what = "length " + std::to_string(length) + " density " + std::to_string(density);
      Bitvector bv = build(bits);
      expectMatchesModel(bv, bits, what);
      expectMatchesModel(roundTrip(bv), bits, what + " read back");
    }
  }
}

TEST(RrrBitvector, KeepsTheStrictlySmallerForm) {
  EXPECT_EQ(build(std::vector<bool>{}).kind, BitvectorKind::Plain);  // 24 bytes against 20
  std::vector<bool> sparse(64 * 1024);
  // One bit every 997 positions leaves most blocks at class 0, whose offsets take no bits.
  for (std::size_t i = 0; i < sparse.size(); i += 997) sparse[i] = true;
  EXPECT_EQ(build(sparse).kind, BitvectorKind::Rrr);
  std::vector<bool> full(64 * 1024, true);
  // All ones puts every block at class 63, whose offset width is also 0, so RRR wins here too.
  EXPECT_EQ(build(full).kind, BitvectorKind::Rrr);
  std::mt19937_64 rng(3);
  std::vector<bool> dense(64 * 1024);
  for (std::size_t i = 0; i < dense.size(); ++i) dense[i] = rng() & 1;
  // Random half-density bits need wide offsets, so plain stays smaller.
  EXPECT_EQ(build(dense).kind, BitvectorKind::Plain);
}

TEST(RrrBitvector, OffsetWidthsAndTheWorkedBlock) {
  // Each width is ceil(log2 C(63, c)); for example, C(63, 2) = 1953 needs 11 bits. Widths are
  // symmetric in c and 63 − c, and classes 28 to 35 all need 60 bits.
  const unsigned widths[] = {0,  6,  11, 16, 20, 23, 27, 30, 32, 35, 37, 40, 42, 44,
                             46, 47, 49, 50, 52, 53, 54, 55, 56, 57, 58, 58, 59, 59};
  for (unsigned c = 0; c < 28; ++c) {
    EXPECT_EQ(rrrOffsetWidth(c), widths[c]) << c;
    EXPECT_EQ(rrrOffsetWidth(63 - c), widths[c]) << c;
  }
  for (unsigned c = 28; c <= 35; ++c) EXPECT_EQ(rrrOffsetWidth(c), 60u) << c;

  // Block 0 holds positions 5, 40 and 62; the rest is empty so the RRR form wins.
  std::vector<bool> bits(63 * 64);
  bits[5] = bits[40] = bits[62] = true;
  Bitvector bv = build(bits);
  ASSERT_EQ(bv.kind, BitvectorKind::Rrr);
  RrrBlock block = decodeRrrBlock(bv.rrr, 0);
  EXPECT_EQ(block.bit_class, 3u);
  EXPECT_EQ(block.offset, 29491u);
  EXPECT_EQ(block.rank_before, 0u);
  expectMatchesModel(bv, bits, "worked block");
}

std::string serialisedRrr() {
  // 63 × 40 + 5 bits with a one every 50 positions makes 41 blocks, the last holding only 5 bits.
  std::vector<bool> bits(63 * 40 + 5);
  for (std::size_t i = 0; i < bits.size(); i += 50) bits[i] = true;
  Bitvector bv = build(bits);
  EXPECT_EQ(bv.kind, BitvectorKind::Rrr);
  std::string bytes;
  writeBitvector(bytes, bv);
  return bytes;
}

TEST(RrrBitvector, ReaderRefusesMalformedFields) {
  std::string good = serialisedRrr();
  std::uint64_t class_words = 0;
  // In this layout the class word count sits at byte 9 and the class words start at byte 17.
  ByteReader header{good, 9};
  ASSERT_FALSE(failed(header.read(class_words)));
  const std::size_t classes_at = 17;

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"kind 2", good});
  cases.back().bytes[0] = 2;
  cases.push_back({"truncated", good.substr(0, good.size() - 1)});
  cases.push_back({"class word count one short", good});
  // 41 blocks of 6 bits need 246 bits, which is 4 words, so writing the low byte replaces the
  // whole count.
  cases.back().bytes[9] = static_cast<char>(class_words - 1);
  {
    // The last block holds 5 bits; class 6 cannot fit it.
    std::string bytes = good;
    std::uint64_t last_block = 40;
    // The class of block 40 starts at bit 240 of the class words, which is word 3 at bit 48, so
    // one word holds all 6 bits.
    std::uint64_t bit = 6 * last_block;
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + classes_at + 8 * (bit / 64), 8);
    word &= ~(std::uint64_t{63} << (bit % 64));
    word |= std::uint64_t{6} << (bit % 64);
    std::memcpy(bytes.data() + classes_at + 8 * (bit / 64), &word, 8);
    cases.push_back({"class above the last block's size", bytes});
  }
  {
    // Block 0 has class 2 (positions 0 and 50): an all-ones offset field is
    // at least C(63, 2).
    std::string bytes = good;
    // Skips the class words and one more 8-byte field to reach the first byte of the offsets.
    std::size_t offsets_at = classes_at + 8 * class_words + 8;
    bytes[offsets_at] = static_cast<char>(0xFF);
    bytes[offsets_at + 1] = static_cast<char>(0xFF);
    cases.push_back({"offset outside its class", bytes});
  }
  for (const Case& c : cases) {
    ByteReader reader{c.bytes};
    EXPECT_EQ(readBitvector(reader).error(), Error::Corrupt) << c.what;
  }

  std::string plain;
  writeBitvector(plain, build(std::vector<bool>(100, true)));
  ASSERT_EQ(plain[0], 0);  // 100 set bits stay plain: 3 words
  // A plain-form vector with byte 9 overwritten with 4 must also be refused as Corrupt.
  plain[9] = 4;
  ByteReader bad{plain};
  EXPECT_EQ(readBitvector(bad).error(), Error::Corrupt);
}

// Vectors long enough to be encoded in many shares: the bytes written from a
// pool of four match those of the caller alone, and read back exactly, for
// sparse and dense bits alike (the compressed and the plain form).
TEST(RrrBitvector, SharesOnAPoolWriteTheSameBytes) {
  ThreadPool pool(4);
  std::mt19937_64 rng(9);
  for (unsigned density : {3u, 50u}) {
    // 3,000,017 is a multiple of neither 63 nor 64, so the final block and word are partial.
    std::vector<bool> bits(3'000'017);
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = rng() % 100 < density;
    PlainBitvector serial_plain = plainFrom(bits);
    PlainBitvector shared_plain;
    shared_plain.length = serial_plain.length;
    shared_plain.words = serial_plain.words;
    buildRankDirectory(shared_plain, &pool);
    // The rank directory built on the pool must equal the one built serially.
    EXPECT_EQ(shared_plain.rank_directory, serial_plain.rank_directory) << density;
    std::string serial_bytes;
    std::string shared_bytes;
    writeBitvector(serial_bytes, buildRrrBitvector(std::move(serial_plain)));
    Bitvector shared = buildRrrBitvector(std::move(shared_plain), &pool);
    writeBitvector(shared_bytes, shared);
    // Byte-for-byte equality of the serialised output, whichever form was chosen.
    EXPECT_TRUE(serial_bytes == shared_bytes) << density;
    // 3% density compresses to RRR; 50% density stays plain.
    EXPECT_EQ(shared.kind, density == 3 ? BitvectorKind::Rrr : BitvectorKind::Plain);
    Bitvector back = roundTrip(shared);
    // Samples every 997th bit to keep the check cheap on three million bits.
    for (std::size_t i = 0; i < bits.size(); i += 997) ASSERT_EQ(rrrAccess(back, i), bits[i]) << i;
    EXPECT_EQ(rrrRank(back, bits.size()), static_cast<std::uint64_t>(std::count(bits.begin(), bits.end(), true)));
  }
}

}  // namespace
}  // namespace sorvik
