// The codex shelf file: an outer "SHLF" record (build stamp, file table)
// around an inner "CDX1" blob (C array, code lengths, wavelet nodes, sampled
// suffix array), each closed by its own signet. The readers check structure
// as well as signets, since anyone can recompute a signet: a shelf they accept
// can be walked by the codex queries without leaving any array.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/rrr_bitvector.h"
#include "codex/wavelet_tree.h"
#include "platform/result.h"

namespace sorvik {

inline constexpr std::string_view kShelfMagic = "SHLF";
inline constexpr std::uint32_t kShelfVersion = 2;
inline constexpr std::uint32_t kCodexVersion = 2;
inline constexpr std::uint32_t kShelfSampleRate = 32;

using CArray = std::array<std::uint64_t, kSymbolCount>;

struct Codex {
  WaveletTree tree;  // nodes, code lengths and codes
  std::uint64_t n = 0;  // BWT rows: the text length plus the sentinel
  CArray c_array{};     // entry s: BWT symbols smaller than s
  std::optional<Bitvector> sample_marker;
  std::vector<std::uint32_t> samples;  // text positions of the marked rows, in row order
  std::uint64_t text_length = 0;
  std::uint64_t footprint_bytes = 0;
  std::uint64_t tree_bytes = 0;
  std::uint64_t sample_bytes = 0;
  std::uint32_t sample_rate = 0;
};

// Move-only: `paths` view `path_bytes`, whose buffer a move keeps in place.
struct CodexShelf {
  Codex codex;
  std::vector<std::string_view> paths;
  std::vector<std::uint64_t> file_starts;
  std::uint64_t build_time_ns = 0;
  std::vector<char> path_bytes;

  CodexShelf() = default;
  CodexShelf(CodexShelf&&) = default;
  CodexShelf& operator=(CodexShelf&&) = default;
  CodexShelf(const CodexShelf&) = delete;
  CodexShelf& operator=(const CodexShelf&) = delete;
};

// Fills text_length and the three size statistics.
void codexSerializedSize(Codex& codex);

// The complete file image, both signets included.
std::string writeCodexShelf(const CodexShelf& shelf);

// Corrupt for every malformed, truncated or inconsistent field.
Result<Codex> readCodex(std::string_view blob);
// Corrupt whenever the shelf is unusable.
Result<CodexShelf> loadCodexShelf(std::string_view file);
// The refusals of loadCodexShelf that need no codex built: both signets,
// the outer record and file table, and the codex's header. What it lets
// through and the load refuses is only a file forged with signets made to
// match; it costs a few milliseconds where the load of a large shelf costs
// a hundred and more.
Error checkCodexShelf(std::string_view file);

// The shelf file at `path`, mapped and loaded: Corrupt when it is no shelf
// a reader takes (a FIFO, a device or an oversized file in its place
// included), else the open's error (FileNotFound when there is none).
Result<CodexShelf> openCodexShelf(std::string_view path);
// The file at `path` through checkCodexShelf, with the same errors.
Error checkCodexShelfFile(std::string_view path);

// The largest shelf file a reader takes whole. `index` admits a shelf by the
// size of the corpus it indexes, and the shelf of incompressible text runs
// past that size, so twice the artifact read limit.
std::uint64_t shelfReadLimit();

}  // namespace sorvik
