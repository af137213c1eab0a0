// The content shard that the family's search tool leaves in the state
// directory ("content.shard"): every file's bytes as that tool last read
// them, so the kiln need not read an unchanged file again. The file is
// mapped read-only and taken only when its layout holds together; any flaw
// means no shard, never an error.
//
// Layout (little endian): "VOKASHD2"; i64 stamp (ns since the Unix epoch);
// u32 N (files, not 0); u32 P (path blob bytes); u64 C (content bytes);
// N+1 u64 offsets (0, non-decreasing, C last); the path blob (N paths
// relative to the project root, NUL-separated); the content area (file i is
// [offsets[i], offsets[i+1])); a 32-byte trailer that is not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "warm/warm_index.h"

namespace sorvik {

inline constexpr std::string_view kContentShardMagic{"VOKASHD2", 8};
inline constexpr std::string_view kContentShardName{"content.shard"};

// The kiln's view of an accepted shard; all empty and `loaded` false when
// none was accepted. Moves keep every view valid.
struct ShardView {
  std::int64_t stamp = 0;
  MappedFile mapping;
  const std::uint8_t* offsets = nullptr;  // N + 1 little-endian u64 inside the mapping
  std::string_view content;               // the content area
  std::vector<std::string_view> paths;    // N paths into the mapping's path blob
  DocPathTable path_index;                // paths by name, lowest id first
  bool loaded = false;
};

// The shard at `path` when it is sound and its stamp is not later than
// `now_ns`; an unloaded view otherwise (missing, unreadable, malformed).
ShardView readContentShard(std::string_view path, std::int64_t now_ns);

// The bytes of the entry named `project_path` exactly (the lowest id when
// the name repeats), which may be empty; nothing when the shard is not
// loaded or holds no such entry.
std::optional<std::string_view> shardEntry(const ShardView& shard, std::string_view project_path);

}  // namespace sorvik
