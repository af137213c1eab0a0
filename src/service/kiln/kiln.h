// The kiln: the bytes of every admitted file under the corpus roots, held in
// memory for the life of a warm corpus, with their paths, first-NUL records
// and crests. A file the content shard holds unchanged is read from the
// shard, several adjacent entries at a time; every other file is read from
// disk. Either way the bytes land in the kiln's own arena, so nothing done to
// the shard or the files after the load can change them. UTF-16 files are
// stored as UTF-8 and byte-order marks removed. Once built the kiln is never
// edited: later changes live beside it in the warm corpus.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/text_arena.h"
#include "platform/result.h"
#include "service/kiln/content_shard.h"
#include "service/kiln/file_crest.h"

namespace sorvik {

// Where a file's first NUL byte is, if it has one.
struct NulScan {
  std::uint64_t offset = 0;  // meaningful only when `found`
  bool found = false;
};

NulScan scanForNul(std::string_view content);

enum class ByteOrderMark : std::uint8_t { None, Utf8, Utf16Le, Utf16Be };

// EF BB BF (three bytes or more), FF FE or FE FF (two bytes or more).
ByteOrderMark byteOrderMarkOf(std::string_view content);

// A file's text once its byte-order mark is handled: the bytes after a UTF-8
// mark, the rest after a UTF-16 mark decoded to UTF-8 into `decoded`
// (unpaired surrogates become U+FFFD), else the bytes as they are. Throws
// std::bad_alloc when the decoded text cannot be had.
std::string_view textWithoutByteOrderMark(std::string_view content, std::string& decoded);

// What a shard lookup knows of the file on disk: its two times as stat
// reports them (absent when unknown) and its size.
struct FileVersion {
  std::optional<std::int64_t> mtime_ns;
  std::optional<std::int64_t> ctime_ns;
  std::uint64_t size = 0;
};

// Moved as one block: every view stays valid.
struct Kiln {
  ShardView shard;  // its file closed once the kiln is built
  std::vector<std::string_view> contents;  // in the arena
  std::vector<std::string_view> paths;     // as walked, copies in the arena
  std::vector<NulScan> nul_scans;
  // One per file, or none when the array could not be allocated (the crest
  // sieve then stays off for this corpus).
  std::vector<FileCrest> crests;
  std::uint64_t total_bytes = 0;
  // The walked files that were empty once their mark was handled: searched
  // for nothing, yet known, so that a reconcile re-reads one only when its
  // times say it changed. Copies in the arena, in walk order.
  std::vector<std::string_view> empty_paths;
  DocPathTable empty_index;  // empty path -> its position in `empty_paths`
  TextArena arena;  // file bytes, decoded texts, path copies
};

// The entry of `path` (relative to the current directory, no leading "./")
// when the shard holds the file unchanged since it was written: the shard
// is loaded, both times are known and strictly earlier than its stamp, the
// path under the shard's key prefix names an entry, and the entry is as
// long as the file. Safe on any number of threads at once.
std::optional<std::uint32_t> unchangedShardEntry(const ShardView& shard, std::string_view path,
                                                 const FileVersion& version);

// The kiln's copy of the shard's bytes of `path` when the shard holds the
// file unchanged (unchangedShardEntry) and the kiln took that entry when it
// was built (an entry with a mark or that could not be read is not taken).
// The bytes live as long as the kiln; the shard's file is not read. Safe on
// any number of threads at once.
std::optional<std::string_view> kilnLookup(const Kiln& kiln, std::string_view path, const FileVersion& version);

// Builds the kiln of the walked files (paths relative to the current
// directory, in walk order) over `shard`: each file from the shard when it
// holds the file unchanged and without a mark, else from disk; files that
// cannot be read are left out, and those empty once their mark is handled
// are listed in `empty_paths` only. The shard's file is closed once the
// entries are read. Crests are computed on several threads for large
// corpora. OutOfMemory when the kiln's own storage cannot be had.
Result<Kiln> buildKiln(std::span<const std::string> walked_paths, ShardView shard);

// Whether the kiln holds `path` (exactly as walked) as an empty file.
bool kilnHoldsEmpty(const Kiln& kiln, std::string_view path);

}  // namespace sorvik
