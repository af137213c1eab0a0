// The text the benchmarks on real source run over: the system's C headers
// concatenated (every regular *.h under /usr/include in byte order of its
// path, cut at 64 MiB), or the ready concatenation SORVIK_HEADERS_FILE
// names, which the benchmarks' scripts write to time system tools on the
// very same bytes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/system_headers.h"

namespace sorvik::bench {

inline constexpr std::size_t kHeadersTextCap = 64u << 20;

// The headers one by one, until `cap` bytes are read (the last file whole):
// the texts whose concatenation concatenatedHeaders cuts at `cap`.
inline std::vector<std::string> headerFiles(std::size_t cap = kHeadersTextCap) {
  return testing::systemHeaderFiles(cap);
}

// The concatenation cut at `cap` bytes.
inline std::string concatenatedHeaders(std::size_t cap = kHeadersTextCap) {
  if (const char* file = std::getenv("SORVIK_HEADERS_FILE")) {
    auto text = readWholeFile(file);
    return text ? *text : std::string();
  }
  std::string text;
  for (const std::string& file : headerFiles(cap)) text += file;
  text.resize(std::min(text.size(), cap));
  return text;
}

inline const std::string& headers() {
  static const std::string text = concatenatedHeaders();
  return text;
}

// The text cut into its lines (without the newline) or into windows of
// `window_bytes`.
inline std::vector<std::span<const std::uint8_t>> textPieces(const std::string& text, bool lines,
                                                             std::size_t window_bytes) {
  std::vector<std::span<const std::uint8_t>> pieces;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + window_bytes);
    if (lines) {
      const std::size_t newline = text.find('\n', at);
      end = newline == std::string::npos ? text.size() : newline;
    }
    pieces.emplace_back(bytes + at, end - at);
    at = lines ? end + 1 : end;
  }
  return pieces;
}

}  // namespace sorvik::bench
