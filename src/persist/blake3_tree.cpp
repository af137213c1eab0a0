/*
 * Computes a BLAKE3 digest of a prefix followed by bytes, building the chunk tree on the library's
 * compression functions so large inputs can be split across threads. TreeHasher recurses over
 * chunk ranges: a single chunk is compressed block by block, runs of up to 16 whole chunks go
 * through the library's wide path, and pairs of chaining values join in parent nodes. Only chunk 0
 * holds the prefix, copied with the first bytes into scratch; later chunks are read in place.
 * depth bounds how many levels may start a helper thread.
 */
#include "persist/blake3_tree.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <blake3.h>

#include "platform/byte_codec.h"
#include "platform/threads.h"

// The library's compression functions, exported but declared only in its
// private header.
extern "C" {
void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[BLAKE3_BLOCK_LEN], uint8_t block_len,
                              uint64_t counter, uint8_t flags);
void blake3_hash_many(const uint8_t* const* inputs, size_t num_inputs, size_t blocks, const uint32_t key[8],
                      uint64_t counter, bool increment_counter, uint8_t flags, uint8_t flags_start,
                      uint8_t flags_end, uint8_t* out);
}

namespace sorvik {
namespace {

constexpr std::uint8_t kChunkStart = 1 << 0;
constexpr std::uint8_t kChunkEnd = 1 << 1;
constexpr std::uint8_t kParent = 1 << 2;
constexpr std::uint8_t kRoot = 1 << 3;
// The starting chaining value of each chunk and parent, and the key handed to hash_many.
constexpr std::uint32_t kIv[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                  0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
constexpr std::size_t kChunk = BLAKE3_CHUNK_LEN;
constexpr std::size_t kBlock = BLAKE3_BLOCK_LEN;
constexpr std::size_t kBatch = 16;  // chunks given to the library's wide path at once

using Cv = std::array<std::uint32_t, 8>;

// The largest power of two below n (n >= 2): how many chunks the left
// subtree of n chunks holds.
std::uint64_t leftChunks(std::uint64_t n) {
  // leftChunks(5) is 4, leftChunks(4) is 2 and leftChunks(2) is 1, so the left side is full and
  // strictly smaller than n.
  std::uint64_t left = 1;
  while (left * 2 < n) left *= 2;
  return left;
}

class TreeHasher {
 public:
  TreeHasher(std::string_view prefix, std::string_view bytes) : prefix_(prefix), bytes_(bytes) {
    total_ = prefix.size() + bytes.size();
    // Empty input still counts as one chunk, hashed as a single empty block.
    chunks_ = total_ == 0 ? 1 : (total_ + kChunk - 1) / kChunk;
  }

  Digest digest(unsigned depth) {
    Cv root = subtree(0, chunks_, true, depth);
    Digest out;
    // Each word goes out least significant byte first.
    for (std::size_t i = 0; i < 8; ++i)
      for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(root[i] >> (8 * b));
    return out;
  }

 private:
  // Chunk i's bytes: in place past the first chunk, which the prefix starts.
  std::size_t chunkBytes(std::uint64_t i, std::array<std::uint8_t, kChunk>& scratch,
                         const std::uint8_t*& at) const {
    const std::uint64_t start = i * kChunk;
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total_ - start));
    // Chunk i starts at i*kChunk of the joined input; past chunk 0, that offset minus the prefix
    // length lies in bytes_. Chunk 0 needs len to be at least the prefix size, which holds while
    // the prefix fits in one chunk.
    if (i > 0) {
      at = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + (start - prefix_.size());
      return len;
    }
    std::memcpy(scratch.data(), prefix_.data(), prefix_.size());
    std::memcpy(scratch.data() + prefix_.size(), bytes_.data(), len - prefix_.size());
    at = scratch.data();
    return len;
  }

  Cv chunkCv(std::uint64_t i, bool root) const {
    std::array<std::uint8_t, kChunk> scratch;
    const std::uint8_t* at = nullptr;
    const std::size_t len = chunkBytes(i, scratch, at);
    const std::size_t blocks = len == 0 ? 1 : (len + kBlock - 1) / kBlock;
    Cv cv;
    std::memcpy(cv.data(), kIv, sizeof kIv);
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint8_t block[kBlock] = {};
      const std::size_t block_len = std::min(kBlock, len - b * kBlock);
      if (block_len) std::memcpy(block, at + b * kBlock, block_len);
      std::uint8_t flags = 0;
      if (b == 0) flags |= kChunkStart;
      // The chunk index is the counter; the root flag goes on the last block only when the whole
      // input is this one chunk.
      if (b + 1 == blocks) flags |= kChunkEnd | (root ? kRoot : 0);
      blake3_compress_in_place(cv.data(), block, static_cast<std::uint8_t>(block_len), i, flags);
    }
    return cv;
  }

  static Cv parent(const Cv& left, const Cv& right, bool root) {
    std::uint8_t block[kBlock];
    for (std::size_t w = 0; w < 8; ++w) {
      storeLe<std::uint32_t>(reinterpret_cast<char*>(block) + 4 * w, left[w]);
      storeLe<std::uint32_t>(reinterpret_cast<char*>(block) + 32 + 4 * w, right[w]);
    }
    Cv cv;
    std::memcpy(cv.data(), kIv, sizeof kIv);
    // A parent block is the left chaining value then the right, 64 bytes, compressed with counter
    // 0.
    blake3_compress_in_place(cv.data(), block, kBlock, 0, static_cast<std::uint8_t>(kParent | (root ? kRoot : 0)));
    return cv;
  }

  // Up to kBatch whole chunks past the first, at once.
  static Cv joined(const Cv* cvs, std::uint64_t n) {
    // Splits as subtree does, so the batch joins into the same tree shape.
    if (n == 1) return cvs[0];
    const std::uint64_t left = leftChunks(n);
    return parent(joined(cvs, left), joined(cvs + left, n - left), false);
  }

  Cv subtree(std::uint64_t first, std::uint64_t n, bool root, unsigned depth) const {
    if (n == 1) return chunkCv(first, root);
    // The wide path needs whole chunks from bytes_, with no prefix and no root flag, so chunk 0
    // and a short final chunk take the recursive path.
    if (!root && n <= kBatch && first > 0 && (first + n) * kChunk <= total_) {
      const std::uint8_t* inputs[kBatch] = {};
      std::array<std::uint8_t, kChunk> unused;
      for (std::uint64_t k = 0; k < n; ++k) chunkBytes(first + k, unused, inputs[k]);
      std::uint8_t out[kBatch * 32];
      // The counter starts at first and rises per chunk; start and end flags go on each chunk's
      // first and last block.
      blake3_hash_many(inputs, n, kChunk / kBlock, kIv, first, true, 0, kChunkStart, kChunkEnd, out);
      Cv cvs[kBatch];
      for (std::uint64_t k = 0; k < n; ++k)
        for (std::size_t w = 0; w < 8; ++w) cvs[k][w] = loadLe<std::uint32_t>(reinterpret_cast<const char*>(out) + 32 * k + 4 * w);
      return joined(cvs, n);
    }
    const std::uint64_t left = leftChunks(n);
    Cv left_cv, right_cv;
    Thread helper;
    // With depth left, a helper thread takes the left half; if no helper is joinable, the left
    // half runs here. Each side passes depth down one level.
    if (depth > 0) helper = Thread::start([&] { left_cv = subtree(first, left, false, depth - 1); });
    if (!helper.joinable()) left_cv = subtree(first, left, false, depth > 0 ? depth - 1 : 0);
    right_cv = subtree(first + left, n - left, false, depth > 0 ? depth - 1 : 0);
    helper.join();
    return parent(left_cv, right_cv, root);
  }

  std::string_view prefix_;
  std::string_view bytes_;
  std::uint64_t total_ = 0;
  std::uint64_t chunks_ = 1;
};

}  // namespace

Digest blake3TreeDigest(std::string_view prefix, std::string_view bytes, unsigned depth) {
  // chunkBytes fits the prefix only into chunk 0, so a longer prefix goes through
  // blake3DigestOfParts.
  if (prefix.size() > kChunk) return blake3DigestOfParts({prefix, bytes});
  return TreeHasher(prefix, bytes).digest(depth);
}

}  // namespace sorvik
