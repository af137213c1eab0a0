#include "service/kiln/kiln.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/state_dir.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "service/transcode/utf16_decode.h"

namespace sorvik {
namespace {

// Crests are spread over threads only with this many files for each.
constexpr std::size_t kFilesPerCrestThread = 64;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole of a regular file, read into the arena. OutOfMemory when the
// arena cannot grow; any other error means the file cannot be read (gone
// since the walk, or something other than a regular file in its place,
// which is refused before it could block the read).
Result<std::string_view> readIntoArena(std::string_view path, TextArena& arena) {
  auto file = FileHandle::openRegular(path, UINT64_MAX);
  if (!file) return file.error();
  auto st = file->stat();
  if (!st) return st.error();
  if (st->size == 0) return std::string_view();
  if (st->size > SIZE_MAX) return Error::OutOfMemory;
  const auto size = static_cast<std::size_t>(st->size);
  char* buffer = arena.allocate(size);
  if (!buffer) return Error::OutOfMemory;
  std::size_t done = 0;
  while (done < size) {
    auto n = file->read(std::span<char>(buffer + done, size - done));
    if (!n) return n.error();
    if (*n == 0) break;  // shrank while we read; a later reconcile sees the change
    done += *n;
  }
  return std::string_view(buffer, done);
}

// The content without its byte-order mark, a decoded text copied into the
// arena. Decoding throws std::bad_alloc when memory runs out.
Result<std::string_view> withoutByteOrderMark(std::string_view content, TextArena& arena) {
  const ByteOrderMark mark = byteOrderMarkOf(content);
  std::string decoded;
  const std::string_view text = textWithoutByteOrderMark(content, decoded);
  if (mark != ByteOrderMark::Utf16Le && mark != ByteOrderMark::Utf16Be) return text;
  auto copy = arena.copy(decoded);
  if (!copy) return Error::OutOfMemory;
  return *copy;
}

// One read of the shard takes adjacent entries up to this many bytes (an
// entry longer than that alone): few reads, and little of an arena block
// left unused when a run does not fit what remains of it.
constexpr std::uint64_t kShardRunBytes = 1u << 20;

// Per walked file, the shard entry that holds it unchanged, or kNotTaken.
std::vector<std::uint32_t> plannedEntries(const ShardView& shard, std::span<const std::string> walked_paths) {
  std::vector<std::uint32_t> entries(walked_paths.size(), kNotTaken);
  for (std::size_t i = 0; i < walked_paths.size(); ++i) {
    const std::string& path = walked_paths[i];
    auto st = statPath(path);
    if (!st || st->kind != FileKind::File) continue;
    const FileVersion version{st->mtime_ns, st->ctime_ns, st->size};
    if (auto entry = unchangedShardEntry(shard, stripDotSlash(path), version)) entries[i] = *entry;
  }
  return entries;
}

// Adds a file whose text is `content`: to the searched files, or to the
// empty ones. `entry` is the shard entry it came from, or kNotTaken.
Error addFile(Kiln& kiln, std::string_view path, std::string_view content, std::uint32_t entry) {
  auto path_copy = kiln.arena.copy(path);
  if (!path_copy) return Error::OutOfMemory;
  if (content.empty()) {
    kiln.empty_paths.push_back(*path_copy);
    return Error::None;
  }
  if (entry != kNotTaken) kiln.shard.kiln_ids[entry] = static_cast<std::uint32_t>(kiln.contents.size());
  kiln.contents.push_back(content);
  kiln.paths.push_back(*path_copy);
  kiln.nul_scans.push_back(scanForNul(content));
  kiln.total_bytes += content.size();
  return Error::None;
}

// The file read from disk and added; one that cannot be read is left out.
Error addFromDisk(Kiln& kiln, std::string_view path) {
  auto read = readIntoArena(path, kiln.arena);
  if (!read) return read.error() == Error::OutOfMemory ? Error::OutOfMemory : Error::None;
  auto decoded = withoutByteOrderMark(*read, kiln.arena);
  if (!decoded) return decoded.error();
  return addFile(kiln, path, *decoded, kNotTaken);
}

// Files whose entries lie end to end in the shard, [begin, end) of its
// content area, read in one go. The entries are taken as they are, so one
// that carries a mark is read from disk; so is every file of the run when
// the shard no longer holds the bytes.
Error addShardRun(Kiln& kiln, std::span<const std::string> paths, std::span<const std::uint32_t> entries,
                  std::uint64_t begin, std::uint64_t end) {
  if (end - begin > SIZE_MAX) return Error::OutOfMemory;
  const auto bytes = static_cast<std::size_t>(end - begin);
  char* buffer = nullptr;
  if (bytes != 0) {
    buffer = kiln.arena.allocate(bytes);
    if (!buffer) return Error::OutOfMemory;
    if (!readShardContent(kiln.shard, begin, std::span<char>(buffer, bytes))) {
      kiln.arena.giveBack(std::string_view(buffer, bytes));
      for (const std::string& path : paths) SORVIK_TRY(addFromDisk(kiln, path));
      return Error::None;
    }
  }
  std::size_t at = 0;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string_view content(buffer + at, static_cast<std::size_t>(shardEntrySize(kiln.shard, entries[k])));
    at += content.size();
    if (byteOrderMarkOf(content) != ByteOrderMark::None) {
      SORVIK_TRY(addFromDisk(kiln, paths[k]));
      continue;
    }
    SORVIK_TRY(addFile(kiln, paths[k], content, entries[k]));
  }
  return Error::None;
}

// Every walked file in walk order, runs of adjacent shard entries read
// together.
Error addWalkedFiles(Kiln& kiln, std::span<const std::string> walked_paths, std::span<const std::uint32_t> entries) {
  const ShardView& shard = kiln.shard;
  const std::size_t n = walked_paths.size();
  std::size_t i = 0;
  while (i < n) {
    if (entries.empty() || entries[i] == kNotTaken) {
      SORVIK_TRY(addFromDisk(kiln, walked_paths[i]));
      ++i;
      continue;
    }
    const std::uint64_t begin = shardEntryOffset(shard, entries[i]);
    std::uint64_t end = begin + shardEntrySize(shard, entries[i]);
    std::size_t j = i + 1;
    while (j < n && entries[j] != kNotTaken && shardEntryOffset(shard, entries[j]) == end &&
           end - begin + shardEntrySize(shard, entries[j]) <= kShardRunBytes) {
      end += shardEntrySize(shard, entries[j]);
      ++j;
    }
    SORVIK_TRY(addShardRun(kiln, walked_paths.subspan(i, j - i), entries.subspan(i, j - i), begin, end));
    i = j;
  }
  return Error::None;
}

void crestsOf(Kiln& kiln, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) kiln.crests[i] = computeFileCrest(bytesOf(kiln.contents[i]));
}

// One crest per file; none at all when the array cannot be had.
void computeCrests(Kiln& kiln) {
  const std::size_t n = kiln.contents.size();
  try {
    kiln.crests.resize(n);
  } catch (const std::bad_alloc&) {
    std::vector<FileCrest>().swap(kiln.crests);
    return;
  }
  const std::size_t threads = std::min<std::size_t>(processorCount(), n / kFilesPerCrestThread);
  if (threads >= 2) {
    const std::size_t per_share = (n + threads - 1) / threads;
    try {
      runShares(threads, [&](std::size_t share) {
        crestsOf(kiln, std::min(n, share * per_share), std::min(n, (share + 1) * per_share));
      });
      return;
    } catch (const std::bad_alloc&) {
      // The threads could not be set up; the calling thread does it all.
    }
  }
  crestsOf(kiln, 0, n);
}

}  // namespace

NulScan scanForNul(std::string_view content) {
  const void* nul = std::memchr(content.data(), 0, content.size());
  if (!nul) return NulScan{};
  return NulScan{static_cast<std::uint64_t>(static_cast<const char*>(nul) - content.data()), true};
}

ByteOrderMark byteOrderMarkOf(std::string_view content) {
  if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") return ByteOrderMark::Utf8;
  if (content.size() >= 2 && content.substr(0, 2) == "\xFF\xFE") return ByteOrderMark::Utf16Le;
  if (content.size() >= 2 && content.substr(0, 2) == "\xFE\xFF") return ByteOrderMark::Utf16Be;
  return ByteOrderMark::None;
}

std::string_view textWithoutByteOrderMark(std::string_view content, std::string& decoded) {
  const ByteOrderMark mark = byteOrderMarkOf(content);
  if (mark == ByteOrderMark::None) return content;
  if (mark == ByteOrderMark::Utf8) return content.substr(3);
  decoded = utf16ToUtf8Lossy(bytesOf(content.substr(2)), mark == ByteOrderMark::Utf16Le);
  return decoded;
}

std::optional<std::uint32_t> unchangedShardEntry(const ShardView& shard, std::string_view path,
                                                 const FileVersion& version) {
  if (!shard.loaded || !version.mtime_ns || !version.ctime_ns) return std::nullopt;
  if (*version.mtime_ns >= shard.stamp || *version.ctime_ns >= shard.stamp) return std::nullopt;
  try {
    const auto key = joinProjectRelative(shard.key_prefix, path);
    if (!key) return std::nullopt;
    const auto entry = shardEntryId(shard, *key);
    // The stamp alone would trust another process's clock; a file of
    // another length is surely not the entry.
    if (!entry || shardEntrySize(shard, *entry) != version.size) return std::nullopt;
    return entry;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the caller reads the file instead
  }
}

std::optional<std::string_view> kilnLookup(const Kiln& kiln, std::string_view path, const FileVersion& version) {
  const auto entry = unchangedShardEntry(kiln.shard, path, version);
  if (!entry || *entry >= kiln.shard.kiln_ids.size()) return std::nullopt;
  const std::uint32_t id = kiln.shard.kiln_ids[*entry];
  if (id == kNotTaken) return std::nullopt;
  return kiln.contents[id];
}

Result<Kiln> buildKiln(std::span<const std::string> walked_paths, ShardView shard) {
  Kiln kiln;
  kiln.shard = std::move(shard);
  kiln.contents.reserve(walked_paths.size());
  kiln.paths.reserve(walked_paths.size());
  kiln.nul_scans.reserve(walked_paths.size());
  std::vector<std::uint32_t> entries;
  if (kiln.shard.loaded) {
    entries = plannedEntries(kiln.shard, walked_paths);
    kiln.shard.kiln_ids.assign(kiln.shard.paths.size(), kNotTaken);
  }
  SORVIK_TRY(addWalkedFiles(kiln, walked_paths, entries));
  // Nothing reads the shard's file after the load.
  kiln.shard.file.close();
  kiln.empty_index = buildDocPathTable(kiln.empty_paths);
  computeCrests(kiln);
  return kiln;
}

bool kilnHoldsEmpty(const Kiln& kiln, std::string_view path) {
  if (kiln.empty_paths.empty()) return false;
  return docIdForProjectPath(kiln.empty_index, kiln.empty_paths, path).has_value();
}

}  // namespace sorvik
