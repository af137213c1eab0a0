// The two artifacts that make the kinship verbs warm: the kinship atlas (one
// byte sketch and one silhouette per corpus file) and the fragment index (one
// range and one silhouette per function unit). Both are acceleration only:
// a reader that cannot use its file says so once and returns nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fingerprint/byte_sketch.h"
#include "fingerprint/silhouette.h"
#include "corpus/function_units.h"
#include "platform/result.h"

namespace sorvik {

inline constexpr std::string_view kAtlasMagic = "ATLS";
inline constexpr std::string_view kFragmentIndexMagic = "FRAG";
inline constexpr std::uint32_t kAtlasVersion = 4;
inline constexpr std::uint32_t kFragmentIndexVersion = 2;

struct Atlas {
  std::int64_t built_ns = 0;
  // Vectors, not strings: a moved vector keeps its buffer, so the views
  // below stay valid when the artifact is moved.
  std::vector<char> path_blob;
  std::vector<std::string_view> paths;  // views into path_blob
  std::vector<char> roots_text;
  std::vector<std::string_view> roots;  // views into roots_text; at least one
  std::vector<ByteSketch> sketches;
  std::vector<Silhouette> silhouettes;

  Atlas() = default;
  Atlas(const Atlas&) = delete;  // views point into the owned blobs
  Atlas& operator=(const Atlas&) = delete;
  Atlas(Atlas&&) = default;
  Atlas& operator=(Atlas&&) = default;
};

struct FragmentIndex {
  std::int64_t built_ns = 0;
  std::vector<char> path_blob;
  std::vector<std::string_view> paths;
  std::vector<char> roots_text;
  std::vector<std::string_view> roots;
  std::vector<std::uint32_t> file_ids;  // each below paths.size()
  std::vector<FragmentRange> ranges;
  std::vector<Silhouette> silhouettes;

  FragmentIndex() = default;
  FragmentIndex(const FragmentIndex&) = delete;
  FragmentIndex& operator=(const FragmentIndex&) = delete;
  FragmentIndex(FragmentIndex&&) = default;
  FragmentIndex& operator=(FragmentIndex&&) = default;
};

// The complete files, signet included.
std::string encodeAtlas(std::int64_t built_ns, std::span<const std::string_view> paths,
                        std::span<const std::string_view> roots, std::span<const ByteSketch> sketches,
                        std::span<const Silhouette> silhouettes);
std::string encodeFragmentIndex(std::int64_t built_ns, std::span<const std::string_view> paths,
                                std::span<const std::uint32_t> file_ids,
                                std::span<const FragmentRange> ranges,
                                std::span<const Silhouette> silhouettes,
                                std::span<const std::string_view> roots);

// Parse an artifact's bytes; nothing when they are not a valid file.
std::optional<Atlas> parseAtlas(std::string_view file);
std::optional<FragmentIndex> parseFragmentIndex(std::string_view file);

// Read the artifact at atlasPath() / fragmentIndexPath(): silent when the
// file is missing, one note on standard error when it is unreadable or corrupt.
// The error says which: FileNotFound when missing, Corrupt when refused (a
// damaged file, or one `index` never writes there), else the read's own.
Result<Atlas> loadAtlas();
Result<FragmentIndex> loadFragmentIndex();

}  // namespace sorvik
