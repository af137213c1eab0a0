#include "service/kiln/content_shard.h"

#include <new>

#include "persist/persistence.h"
#include "platform/byte_codec.h"

namespace sorvik {
namespace {

constexpr std::size_t kStampAt = 8;
constexpr std::size_t kCountAt = 16;
constexpr std::size_t kPathBytesAt = 20;
constexpr std::size_t kContentBytesAt = 24;
constexpr std::size_t kOffsetsAt = 32;
constexpr std::uint64_t kFixedBytes = 72;  // header, the one extra offset, trailer

std::uint64_t offsetAt(const std::uint8_t* offsets, std::uint64_t i) { return loadLe<std::uint64_t>(offsets + 8 * i); }

// Checks in the reader's order; the first that fails refuses the shard.
bool acceptShard(ShardView& shard, std::int64_t now_ns) {
  const std::span<const std::uint8_t> bytes = shard.mapping.bytes();
  const std::uint8_t* base = bytes.data();
  if (bytes.size() < 32) return false;
  if (std::string_view(reinterpret_cast<const char*>(base), 8) != kContentShardMagic) return false;
  const std::uint64_t n = loadLe<std::uint32_t>(base + kCountAt);
  const std::uint64_t p = loadLe<std::uint32_t>(base + kPathBytesAt);
  const std::uint64_t c = loadLe<std::uint64_t>(base + kContentBytesAt);
  if (n == 0) return false;
  const std::uint64_t fixed = p + 8 * n + kFixedBytes;  // cannot overflow: n and p are u32
  if (c > UINT64_MAX - fixed || c + fixed != bytes.size()) return false;
  const std::uint8_t* offsets = base + kOffsetsAt;
  if (offsetAt(offsets, 0) != 0 || offsetAt(offsets, n) != c) return false;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t next = offsetAt(offsets, i + 1);
    if (next < offsetAt(offsets, i) || next > c) return false;
  }
  const std::size_t blob_at = kOffsetsAt + 8 * (n + 1);
  const std::string_view blob(reinterpret_cast<const char*>(base) + blob_at, p);
  shard.paths = splitNulList(blob);
  if (shard.paths.size() != n) return false;
  shard.path_index = buildDocPathTable(shard.paths);
  // A stamp later than now is another clock, or a file from the future:
  // neither can vouch that a file is unchanged since.
  const std::int64_t stamp = loadLe<std::int64_t>(base + kStampAt);
  if (now_ns < stamp) return false;
  shard.stamp = stamp;
  shard.offsets = offsets;
  shard.content = std::string_view(reinterpret_cast<const char*>(base) + blob_at + p, c);
  return true;
}

}  // namespace

ShardView readContentShard(std::string_view path, std::int64_t now_ns) {
  ShardView shard;
  auto mapped = mapIndexFile(path);
  if (!mapped) return shard;
  shard.mapping = std::move(*mapped);
  bool accepted = false;
  try {
    accepted = acceptShard(shard, now_ns);
  } catch (const std::bad_alloc&) {
    // No room for the path list or index: the kiln reads every file instead.
  }
  if (!accepted) return ShardView{};
  shard.loaded = true;
  return shard;
}

std::optional<std::string_view> shardEntry(const ShardView& shard, std::string_view project_path) {
  if (!shard.loaded) return std::nullopt;
  const auto id = docIdForProjectPath(shard.path_index, shard.paths, project_path);
  if (!id) return std::nullopt;
  const std::uint64_t begin = offsetAt(shard.offsets, *id);
  const std::uint64_t end = offsetAt(shard.offsets, *id + 1);
  return shard.content.substr(begin, end - begin);
}

}  // namespace sorvik
