/*
 * Maps a path suffix to a compression kind and names the external tool for kinds not decoded here.
 * Gzip, zlib, zstd and xz are decoded in process with zlib, libzstd and liblzma. Each decoder
 * streams through a 64 KiB chunk and appends to one string through appendCapped, which refuses
 * output past decodedOutputCap. A library error, truncation, trailing bytes or passing the cap all
 * give nullopt. The cap is a quarter of physical memory, at most 1 GiB, unless a test has set
 * test_cap.
 */
#include "service/walk/decompress.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/ascii.h"
#include "platform/host.h"

namespace sorvik {
namespace {

constexpr std::size_t kDecodeChunk = 64 * 1024;
// An 8 MiB window: frames asking for more are refused rather than allowed
// to allocate whatever their header names.
constexpr int kZstdWindowLogMax = 23;
// Enough for the largest dictionary the usual presets write (64 MiB); a
// header naming more is refused.
constexpr std::uint64_t kXzMemoryLimit = std::uint64_t{256} << 20;

// Zero means no test override; only this single value is shared, so relaxed ordering suffices.
std::atomic<std::size_t> test_cap{0};

struct SuffixKind {
  std::string_view suffix;
  CompressionKind kind;
};

// Every suffix starts with a dot and none is the tail of another, so at most one entry matches and
// the order does not matter. For example, "a.Z" folds to ".z" and gives Compress.
constexpr std::array<SuffixKind, 17> kSuffixes{{
    {".gz", CompressionKind::Gzip},     {".tgz", CompressionKind::Gzip},
    {".taz", CompressionKind::Gzip},    {".zst", CompressionKind::Zstd},
    {".tzst", CompressionKind::Zstd},   {".zstd", CompressionKind::Zstd},
    {".lzma", CompressionKind::Lzma},   {".tlz", CompressionKind::Lzma},
    {".xz", CompressionKind::Xz},       {".txz", CompressionKind::Xz},
    {".bz2", CompressionKind::Bzip2},   {".tbz2", CompressionKind::Bzip2},
    {".tbz", CompressionKind::Bzip2},   {".lz4", CompressionKind::Lz4},
    {".br", CompressionKind::Brotli},   {".zz", CompressionKind::Zlib},
    {".z", CompressionKind::Compress},
}};

bool endsWithFolded(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return equalsFoldedAscii(text.substr(text.size() - suffix.size()), suffix);
}

// Appends one decoded chunk; false once the output passes the cap.
bool appendCapped(std::string& out, const unsigned char* chunk, std::size_t size,
                  std::size_t cap) {
  // Written as a subtraction so that out.size() + size cannot wrap. With cap 100, out 90 and size
  // 20, 20 > 10 refuses the chunk.
  if (size > cap - std::min(cap, out.size())) return false;
  out.append(reinterpret_cast<const char*>(chunk), size);
  return true;
}

// MAX_WBITS plus 16 makes inflateInit2 accept only a gzip wrapper, and MAX_WBITS alone only a zlib
// wrapper.
std::optional<std::string> inflateStream(std::span<const unsigned char> stored, bool gzip) {
  z_stream zs{};
  // 16 + 15: the gzip container only; 15: the zlib container only.
  if (inflateInit2(&zs, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) return std::nullopt;
  // inflateEnd runs on every return after a successful init.
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  std::size_t cap = decodedOutputCap();
  std::string out;
  std::array<unsigned char, kDecodeChunk> chunk;
  const unsigned char* next = stored.data();
  std::size_t left = stored.size();
  for (;;) {
    // avail_in is 32 bits wide: feed large inputs in slices.
    zs.next_in = const_cast<unsigned char*>(next);
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    std::size_t offered = zs.avail_in;
    zs.next_out = chunk.data();
    zs.avail_out = chunk.size();
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Measured from what was offered in this slice, so next and left stay in step across slices.
    std::size_t consumed = offered - zs.avail_in;
    next += consumed;
    left -= consumed;
    // Whatever this round produced is kept, even when the stream then fails.
    if (!appendCapped(out, chunk.data(), chunk.size() - zs.avail_out, cap)) return std::nullopt;
    if (rc == Z_STREAM_END) {
      if (left == 0) return out;
      // Concatenated gzip members decode as one file; anything else after
      // the end is garbage.
      if (!gzip || left < 2 || next[0] != 0x1f || next[1] != 0x8b) return std::nullopt;
      // The reset keeps the gzip mode, and the next member decodes into the same output.
      if (inflateReset(&zs) != Z_OK) return std::nullopt;
      continue;
    }
    // With every byte handed over and no progress made, the stream stopped short of its end.
    if (rc == Z_BUF_ERROR && left == 0) return std::nullopt;  // truncated
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
  }
}

std::optional<std::string> decodeZstd(std::span<const unsigned char> stored) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return std::nullopt;
  struct Free {
    ZSTD_DCtx* dctx;
    ~Free() { ZSTD_freeDCtx(dctx); }
  } free{dctx};
  // A window log of 23 is 8 MiB.
  if (ZSTD_isError(ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kZstdWindowLogMax)))
    return std::nullopt;
  std::size_t cap = decodedOutputCap();
  std::string out;
  std::array<unsigned char, kDecodeChunk> chunk;
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  // Starting at nonzero makes even empty input enter the loop and face the truncation test.
  std::size_t pending = 1;  // nonzero while a frame is unfinished
  // ZSTD_decompressStream returns 0 once a frame is complete and flushed; further input begins
  // another frame.
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    std::size_t before = in.pos;
    pending = ZSTD_decompressStream(dctx, &o, &in);
    if (ZSTD_isError(pending)) return std::nullopt;
    if (!appendCapped(out, chunk.data(), o.pos, cap)) return std::nullopt;
    // No input taken and no output made with the input gone: truncated.
    if (in.pos == before && o.pos == 0 && in.pos == in.size && pending != 0) return std::nullopt;
  }
  return out;
}

bool hasXzHeader(std::span<const unsigned char> stored) {
  static constexpr unsigned char kMagic[] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
  if (stored.size() < 12 || !std::equal(std::begin(kMagic), std::end(kMagic), stored.begin()))
    return false;
  // The xz stream header is 6 magic bytes and 2 flag bytes, followed by a little-endian CRC32 of
  // those two flag bytes.
  std::uint32_t crc = static_cast<std::uint32_t>(stored[8]) |
                      static_cast<std::uint32_t>(stored[9]) << 8 |
                      static_cast<std::uint32_t>(stored[10]) << 16 |
                      static_cast<std::uint32_t>(stored[11]) << 24;
  return lzma_crc32(stored.data() + 6, 2, 0) == crc;
}

std::optional<std::string> decodeXz(std::span<const unsigned char> stored) {
  if (!hasXzHeader(stored)) return std::nullopt;
  std::size_t cap = decodedOutputCap();
  lzma_stream zs = LZMA_STREAM_INIT;
  // LZMA_CONCATENATED accepts several xz streams back to back; a header needing more memory than
  // the limit fails.
  if (lzma_stream_decoder(&zs, kXzMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) return std::nullopt;
  struct End {
    lzma_stream* zs;
    ~End() { lzma_end(zs); }
  } end{&zs};
  std::string out;
  std::array<unsigned char, kDecodeChunk> chunk;
  zs.next_in = stored.data();
  zs.avail_in = stored.size();
  for (;;) {
    zs.next_out = chunk.data();
    zs.avail_out = chunk.size();
    // All input is supplied up front, so LZMA_FINISH is passed from the first call.
    lzma_ret rc = lzma_code(&zs, LZMA_FINISH);
    if (!appendCapped(out, chunk.data(), chunk.size() - zs.avail_out, cap)) return std::nullopt;
    if (rc == LZMA_STREAM_END) return out;
    if (rc != LZMA_OK) return std::nullopt;
  }
}

}  // namespace

CompressionKind compressionKindOf(std::string_view walk_path) {
  for (const SuffixKind& entry : kSuffixes) {
    if (endsWithFolded(walk_path, entry.suffix)) return entry.kind;
  }
  return CompressionKind::None;
}

std::string_view externalDecoderOf(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Lzma: return "xz";
    case CompressionKind::Bzip2: return "bzip2";
    case CompressionKind::Lz4: return "lz4";
    case CompressionKind::Brotli: return "brotli";
    // Both Lzma and Compress go to tools whose names differ from their kind.
    case CompressionKind::Compress: return "gzip";
    // Gzip, Zlib, Zstd, Xz and None answer empty.
    default: return {};
  }
}

std::optional<std::string> decodeInProcess(CompressionKind kind,
                                           std::span<const unsigned char> stored) {
  switch (kind) {
    case CompressionKind::Gzip: return inflateStream(stored, /*gzip=*/true);
    case CompressionKind::Zlib: return inflateStream(stored, /*gzip=*/false);
    case CompressionKind::Zstd: return decodeZstd(stored);
    case CompressionKind::Xz: return decodeXz(stored);
    default: return std::nullopt;
  }
}

// With 8 GiB of memory the quarter is 2 GiB, so the cap is 1 GiB. With 2 GiB it is 512 MiB. An
// unknown size, read as 0, gives 1 GiB.
std::size_t decodedOutputCap() {
  if (std::size_t lowered = test_cap.load(std::memory_order_relaxed); lowered != 0) return lowered;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::uint64_t quarter = physicalMemoryBytes() / 4;
  return static_cast<std::size_t>(quarter == 0 ? kGiB : std::min(kGiB, quarter));
}

void setDecodedOutputCapForTesting(std::size_t cap) {
  test_cap.store(cap, std::memory_order_relaxed);
}

}  // namespace sorvik
