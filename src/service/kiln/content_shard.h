// The content shard that the family's search tool leaves in the state
// directory ("content.shard"): every file's bytes as that tool last read
// them, so the kiln need not read an unchanged file again. The file is read,
// never mapped: its header, offsets and path blob when it is opened, the
// entries the kiln takes while the kiln is built, each into memory of the
// kiln's own. Nothing the shard's writer does to the file afterwards
// (truncate it, rewrite it in place) can reach a search. The shard is taken
// only when its layout holds together; any flaw means no shard, never an
// error.
//
// Layout (little endian): "VOKASHD2"; i64 stamp (ns since the Unix epoch);
// u32 N (files, not 0); u32 P (path blob bytes); u64 C (content bytes);
// N+1 u64 offsets (0, non-decreasing, C last); the path blob (N paths
// relative to the project root, NUL-separated); the content area (file i is
// [offsets[i], offsets[i+1])); a 32-byte trailer that is not read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "warm/warm_index.h"

namespace sorvik {

inline constexpr std::string_view kContentShardName{"content.shard"};
inline constexpr std::string_view kContentShardMagic{"VOKASHD2", 8};

// No kiln file holds the entry's bytes.
inline constexpr std::uint32_t kNotTaken = UINT32_MAX;

// What the kiln knows of an accepted shard; all empty and `loaded` false
// when none was accepted. Moves keep every view valid.
struct ShardView {
  std::int64_t stamp = 0;
  // Open from readContentShard until the kiln that takes the shard is
  // built; closed then, so that no later search can read the file.
  FileHandle file;
  std::uint64_t content_at = 0;          // where the content area starts in the file
  std::vector<char> table;               // the offsets and the path blob, as read
  std::vector<std::string_view> paths;   // N paths into `table`
  DocPathTable path_index;               // paths by name, lowest id first
  // Per entry, the kiln file that holds its bytes (kNotTaken: none), once a
  // kiln is built over the shard; empty before.
  std::vector<std::uint32_t> kiln_ids;
  // What a path relative to the corpus's directory is prefixed with to
  // name an entry: the directory's place below the project root, where the
  // shard's paths start (empty there).
  std::string key_prefix;
  bool loaded = false;
};

// The shard at `path` when it is sound and its stamp is not later than
// `now_ns`; an unloaded view otherwise (missing, unreadable, malformed). Only
// the header, the offsets and the path blob are read here.
ShardView readContentShard(std::string_view path, std::int64_t now_ns);

// The id of the entry named `project_path` exactly (the lowest id when the
// name repeats); nothing when the shard is not loaded or holds no such entry.
std::optional<std::uint32_t> shardEntryId(const ShardView& shard, std::string_view project_path);

// Where entry `id` lies within the content area, and its length.
std::uint64_t shardEntryOffset(const ShardView& shard, std::uint32_t id);
std::uint64_t shardEntrySize(const ShardView& shard, std::uint32_t id);

// Reads `out.size()` bytes of the content area from `offset` on, from the
// shard's file while it is still open. False when they cannot be had all
// (the file was closed, has shrunk, or cannot be read): the caller then
// reads the files themselves.
bool readShardContent(ShardView& shard, std::uint64_t offset, std::span<char> out);

}  // namespace sorvik
