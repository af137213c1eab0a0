// The kiln: the bytes of every admitted file under the corpus roots, held in
// memory for the life of a warm corpus, with their paths, first-NUL records
// and crests. A file the content shard holds unchanged is taken from the
// shard's mapping without a copy; every other file is read from disk into
// the kiln's arena. UTF-16 files are stored as UTF-8 and byte-order marks
// removed. Once built the kiln is never edited: later changes live beside
// it in the warm corpus.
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

// What a shard lookup knows of the file on disk: its two times as stat
// reports them (absent when unknown) and its size.
struct FileVersion {
  std::optional<std::int64_t> mtime_ns;
  std::optional<std::int64_t> ctime_ns;
  std::uint64_t size = 0;
};

// Moved as one block: every view stays valid.
struct Kiln {
  ShardView shard;
  std::vector<std::string_view> contents;  // into the shard's mapping or the arena
  std::vector<std::string_view> paths;     // as walked, copies in the arena
  std::vector<NulScan> nul_scans;
  // One per file, or none when the array could not be allocated (the crest
  // sieve then stays off for this corpus).
  std::vector<FileCrest> crests;
  std::uint64_t total_bytes = 0;
  TextArena arena;  // what was read from disk, decoded texts, path copies
};

// The shard's bytes of `path` (relative to the current directory, no
// leading "./") when the file has not changed since the shard was written:
// the shard is loaded, both times are known and strictly earlier than its
// stamp, the entry is as long as the file, and the path made relative to the
// project root names an entry. The bytes, which may be empty, live as long
// as the kiln. Safe on any number of threads at once.
std::optional<std::string_view> kilnLookup(const Kiln& kiln, std::string_view path, const FileVersion& version);

// Builds the kiln of the walked files (paths relative to the current
// directory, in walk order) over `shard`: each file from the shard when it
// holds the file unchanged and without a mark, else from disk; files that
// cannot be read or are empty once their mark is handled are left out.
// Crests are computed on several threads for large corpora. OutOfMemory
// when the kiln's own storage cannot be had.
Result<Kiln> buildKiln(std::span<const std::string> walked_paths, ShardView shard);

}  // namespace sorvik
