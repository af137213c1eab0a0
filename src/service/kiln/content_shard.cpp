#include "service/kiln/content_shard.h"

#include <new>

#include "persist/persistence.h"
#include "platform/byte_codec.h"

namespace sorvik {
namespace {

constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kStampAt = 8;
constexpr std::size_t kCountAt = 16;
constexpr std::size_t kPathBytesAt = 20;
constexpr std::size_t kContentBytesAt = 24;
constexpr std::uint64_t kFixedBytes = 72;  // header, the one extra offset, trailer

std::uint64_t offsetAt(const char* offsets, std::uint64_t i) {
  return loadLe<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(offsets) + 8 * i);
}

// All of `out` from `offset` on, or false.
bool readFully(FileHandle& file, std::span<char> out, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = file.readAt(out.subspan(done), offset + done);
    if (!n || *n == 0) return false;
    done += *n;
  }
  return true;
}

// Checks in the reader's order; the first that fails refuses the shard.
bool acceptShard(ShardView& shard, std::uint64_t file_size, std::int64_t now_ns) {
  char header[kHeaderBytes];
  if (file_size < kHeaderBytes || !readFully(shard.file, header, 0)) return false;
  const auto* base = reinterpret_cast<const std::uint8_t*>(header);
  if (std::string_view(header, 8) != kContentShardMagic) return false;
  const std::uint64_t n = loadLe<std::uint32_t>(base + kCountAt);
  const std::uint64_t p = loadLe<std::uint32_t>(base + kPathBytesAt);
  const std::uint64_t c = loadLe<std::uint64_t>(base + kContentBytesAt);
  if (n == 0) return false;
  const std::uint64_t fixed = p + 8 * n + kFixedBytes;  // cannot overflow: n and p are u32
  if (c > UINT64_MAX - fixed || c + fixed != file_size) return false;
  // The offsets and the path blob, which the size check bounds by the file.
  const std::uint64_t table_bytes = 8 * (n + 1) + p;
  shard.table.resize(table_bytes);
  if (!readFully(shard.file, shard.table, kHeaderBytes)) return false;
  const char* offsets = shard.table.data();
  if (offsetAt(offsets, 0) != 0 || offsetAt(offsets, n) != c) return false;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t next = offsetAt(offsets, i + 1);
    if (next < offsetAt(offsets, i) || next > c) return false;
  }
  const std::string_view blob(shard.table.data() + 8 * (n + 1), p);
  shard.paths = splitNulList(blob);
  if (shard.paths.size() != n) return false;
  shard.path_index = buildDocPathTable(shard.paths);
  // A stamp later than now is another clock, or a file from the future:
  // neither can vouch that a file is unchanged since.
  const std::int64_t stamp = loadLe<std::int64_t>(base + kStampAt);
  if (now_ns < stamp) return false;
  shard.stamp = stamp;
  shard.content_at = kHeaderBytes + table_bytes;
  return true;
}

}  // namespace

ShardView readContentShard(std::string_view path, std::int64_t now_ns) {
  ShardView shard;
  FileStat st;
  auto file = FileHandle::openRegular(path, kWarmIndexFileLimit, true, &st);
  if (!file) return shard;
  shard.file = std::move(*file);
  bool accepted = false;
  try {
    accepted = acceptShard(shard, st.size, now_ns);
  } catch (const std::bad_alloc&) {
    // No room for the table, the path list or index: the kiln reads every
    // file instead.
  }
  if (!accepted) return ShardView{};
  shard.loaded = true;
  return shard;
}

std::optional<std::uint32_t> shardEntryId(const ShardView& shard, std::string_view project_path) {
  if (!shard.loaded) return std::nullopt;
  return docIdForProjectPath(shard.path_index, shard.paths, project_path);
}

std::uint64_t shardEntryOffset(const ShardView& shard, std::uint32_t id) { return offsetAt(shard.table.data(), id); }

std::uint64_t shardEntrySize(const ShardView& shard, std::uint32_t id) {
  return offsetAt(shard.table.data(), id + 1) - offsetAt(shard.table.data(), id);
}

bool readShardContent(ShardView& shard, std::uint64_t offset, std::span<char> out) {
  if (!shard.loaded || !shard.file.valid()) return false;
  return readFully(shard.file, out, shard.content_at + offset);
}

}  // namespace sorvik
