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

// The content without its byte-order mark, UTF-16 decoded to UTF-8.
// Decoding throws std::bad_alloc when memory runs out.
Result<std::string_view> withoutByteOrderMark(std::string_view content, TextArena& arena) {
  const ByteOrderMark mark = byteOrderMarkOf(content);
  if (mark == ByteOrderMark::None) return content;
  if (mark == ByteOrderMark::Utf8) return content.substr(3);
  const std::string utf8 = utf16ToUtf8Lossy(bytesOf(content.substr(2)), mark == ByteOrderMark::Utf16Le);
  auto copy = arena.copy(utf8);
  if (!copy) return Error::OutOfMemory;
  return *copy;
}

// A file's bytes from the shard when it holds them unchanged; the shard's
// entries are taken as they are, so one that carries a mark is not used.
std::optional<std::string_view> fromShard(const Kiln& kiln, std::string_view path) {
  if (!kiln.shard.loaded) return std::nullopt;
  auto st = statPath(path);
  if (!st || st->kind != FileKind::File) return std::nullopt;
  auto hit = kilnLookup(kiln, stripDotSlash(path), FileVersion{st->mtime_ns, st->ctime_ns, st->size});
  if (!hit || hit->empty() || byteOrderMarkOf(*hit) != ByteOrderMark::None) return std::nullopt;
  return hit;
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

std::optional<std::string_view> kilnLookup(const Kiln& kiln, std::string_view path, const FileVersion& version) {
  const ShardView& shard = kiln.shard;
  if (!shard.loaded || !version.mtime_ns || !version.ctime_ns) return std::nullopt;
  if (*version.mtime_ns >= shard.stamp || *version.ctime_ns >= shard.stamp) return std::nullopt;
  try {
    const auto key = projectRelativeCwd(path);
    if (!key) return std::nullopt;
    const auto entry = shardEntry(shard, *key);
    // The stamp alone would trust another process's clock; a file of
    // another length is surely not the entry.
    if (!entry || entry->size() != version.size) return std::nullopt;
    return entry;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the caller reads the file instead
  }
}

Result<Kiln> buildKiln(std::span<const std::string> walked_paths, ShardView shard) {
  Kiln kiln;
  kiln.shard = std::move(shard);
  kiln.contents.reserve(walked_paths.size());
  kiln.paths.reserve(walked_paths.size());
  kiln.nul_scans.reserve(walked_paths.size());
  for (const std::string& path : walked_paths) {
    std::optional<std::string_view> content = fromShard(kiln, path);
    if (!content) {
      auto read = readIntoArena(path, kiln.arena);
      if (!read) {
        if (read.error() == Error::OutOfMemory) return Error::OutOfMemory;
        continue;  // gone or unreadable: not part of the corpus
      }
      auto decoded = withoutByteOrderMark(*read, kiln.arena);
      if (!decoded) return decoded.error();
      content = *decoded;
    }
    if (content->empty()) continue;
    auto path_copy = kiln.arena.copy(path);
    if (!path_copy) return Error::OutOfMemory;
    kiln.contents.push_back(*content);
    kiln.paths.push_back(*path_copy);
    kiln.nul_scans.push_back(scanForNul(*content));
    kiln.total_bytes += content->size();
  }
  computeCrests(kiln);
  return kiln;
}

}  // namespace sorvik
