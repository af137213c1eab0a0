/*
 * Produces compressed bytes for the decompression tests by calling zlib, zstd and liblzma
 * directly. Gzip and Zlib share one deflate helper that differs only in window bits, while zstd
 * and xz each encode in a single buffer call. Failures are recorded as non-fatal test
 * expectations, and each output is cut to the bytes actually written.
 */
#include "support/encoders.h"

#include <gtest/gtest.h>

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace sorvik::testing {
namespace {

std::vector<unsigned char> deflateAs(std::string_view text, int window_bits) {
  z_stream zs{};
  // Level 9 and memory level 8. window_bits picks the wrapper: MAX_WBITS gives a zlib header, and
  // adding 16 gives a gzip header and trailer instead.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound covers the whole stream, so the single Z_FINISH call below is expected to reach
  // Z_STREAM_END; the extra 32 bytes add margin.
  std::vector<unsigned char> out(deflateBound(&zs, text.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::vector<unsigned char> encodeAs(CompressionKind kind, std::string_view text) {
  switch (kind) {
    case CompressionKind::Gzip: return deflateAs(text, 16 + MAX_WBITS);
    case CompressionKind::Zlib: return deflateAs(text, MAX_WBITS);
    case CompressionKind::Zstd: {
      // With its content checksum, as the command-line tool writes it.
      std::vector<unsigned char> out(ZSTD_compressBound(text.size()));
      ZSTD_CCtx* cctx = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
      std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), text.data(), text.size());
      ZSTD_freeCCtx(cctx);
      EXPECT_FALSE(ZSTD_isError(n));
      out.resize(n);
      return out;
    }
    case CompressionKind::Xz: {
      std::vector<unsigned char> out(lzma_stream_buffer_bound(text.size()));
      std::size_t n = 0;
      EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                                        reinterpret_cast<const uint8_t*>(text.data()),
                                        text.size(), out.data(), &n, out.size()),
                LZMA_OK);
      out.resize(n);
      return out;
    }
    default: ADD_FAILURE() << "no encoder"; return {};
  }
}

}  // namespace sorvik::testing
