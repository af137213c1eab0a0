#include "persist/persistence.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "config/state_dir.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kDefaultAllowanceBytes = 512ull << 20;
// Several attempts only matter when names collide or the file system is busy.
constexpr int kTemporaryNameAttempts = 64;

Result<std::string> temporaryName() {
  std::array<std::uint8_t, 8> random{};
  SORVIK_TRY(randomBytes(random));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(16);
  for (std::uint8_t byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xF];
  }
  return name;
}

// The temporary file of one save, deleted unless it was moved into place.
struct TemporaryFile {
  std::string path;
  FileHandle handle;
  bool placed = false;
  ~TemporaryFile() {
    handle.close();
    if (!path.empty() && !placed) (void)removeFile(path);
  }
};

// Whether the name still leads to the open file itself (no link followed).
bool namesOpenFile(std::string_view path, const FileHandle& file) {
  auto named = statPath(path, /*follow_links=*/false);
  auto open = file.stat();
  return named && open && named->device == open->device && named->inode == open->inode;
}

Error createTemporary(const std::string& prefix, TemporaryFile& temp) {
  Error last = Error::PathAlreadyExists;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    auto name = temporaryName();
    if (!name) return name.error();
    std::string path = prefix + *name;
    auto handle = FileHandle::createExclusive(path);
    if (handle) {
      // The lock tells a sweep that this save is alive; it goes with the
      // descriptor, however the process ends. A file system without locks
      // still saves: the sweep's age rule alone guards the file then.
      const Error locked = handle->tryLock();
      // A sweep may have taken the file between its creation and the lock:
      // it holds the lock, or it has already unlinked the name. That file is
      // the sweep's; this save starts over under a fresh name.
      if (locked == Error::WouldBlock || (locked == Error::None && !namesOpenFile(path, *handle))) {
        last = Error::FileBusy;
        continue;
      }
      temp.path = std::move(path);
      temp.handle = std::move(*handle);
      return Error::None;
    }
    last = handle.error();
    if (last != Error::PathAlreadyExists && last != Error::FileBusy && last != Error::DeviceBusy)
      return last;
  }
  return last;
}

constexpr std::size_t kTemporaryNameBytes = 16;

bool isTemporaryName(std::string_view name) {
  return name.size() == kTemporaryNameBytes &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether `head` (the first bytes of a file) could be the start of an
// artifact: a whole magic, or the part of one that a killed save wrote.
bool startsLikeArtifact(std::string_view head, std::span<const std::string_view> magics) {
  return std::any_of(magics.begin(), magics.end(), [&](std::string_view magic) {
    std::size_t n = std::min(head.size(), magic.size());
    return head.substr(0, n) == magic.substr(0, n);
  });
}

// Pieces of a NUL-separated blob, `count` of them, with the trailing rules of
// the exact splitters.
Result<ByteList> splitCounted(std::string_view blob, std::uint64_t count, bool allow_empty) {
  if (count >= (1ull << 60)) return Error::OutOfMemory;
  // count pieces need count - 1 separators; refusing early keeps a forged
  // count from asking for a huge array.
  if (count > blob.size() + 1) return Error::Corrupt;
  if (count == 0) {
    if (!blob.empty()) return Error::Corrupt;
    return ByteList{};
  }
  ByteList pieces;
  pieces.reserve(count);
  std::size_t start = 0;
  bool ended_at_nul = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (start > blob.size()) return Error::Corrupt;
    std::size_t nul = blob.find('\0', start);
    std::size_t end = nul == std::string_view::npos ? blob.size() : nul;
    std::string_view piece = blob.substr(start, end - start);
    if (piece.empty() && !allow_empty) return Error::Corrupt;
    pieces.push_back(piece);
    ended_at_nul = nul != std::string_view::npos;
    start = end + 1;
    // The blob's end stops the pieces; a further request is a shortfall.
    if (!ended_at_nul && i + 1 < count) return Error::Corrupt;
  }
  // Accept a last piece that ran to the end, or one trailing NUL and nothing more.
  if (ended_at_nul && start != blob.size()) return Error::Corrupt;
  return pieces;
}

}  // namespace

std::string_view cachedStatePath(StatePathCache& cache, std::string_view file_name) {
  // `ready` is published only after the bytes, so the fast path needs no lock.
  if (cache.ready.load(std::memory_order_acquire)) return cache.path;
  std::lock_guard<SpinLock> guard(cache.lock);
  if (!cache.ready.load(std::memory_order_relaxed)) {
    std::string path = stateDirInEffect();
    path += '/';
    path += file_name;
    cache.path = std::move(path);
    cache.ready.store(true, std::memory_order_release);
  }
  return cache.path;
}

namespace {
StatePathCache atlas_path;
StatePathCache fragment_index_path;
StatePathCache codex_shelf_path;
}  // namespace

std::string_view atlasPath() { return cachedStatePath(atlas_path, "kinship.atlas"); }
std::string_view fragmentIndexPath() { return cachedStatePath(fragment_index_path, "concepts.frag"); }
std::string_view codexShelfPath() { return cachedStatePath(codex_shelf_path, "codex.shelf"); }

void forgetStatePath(StatePathCache& cache) {
  std::lock_guard<SpinLock> guard(cache.lock);
  cache.ready.store(false, std::memory_order_release);
  cache.path.clear();
}

void resetArtifactPathsForTest() {
  for (StatePathCache* cache : {&atlas_path, &fragment_index_path, &codex_shelf_path}) forgetStatePath(*cache);
}

Error atomicSave(std::string_view path, std::string_view content) {
  // Either separator ends the directory part; the rest is the final name.
  std::size_t cut = path.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name.empty()) return Error::IsDir;
  std::string directory;  // empty: the current directory
  std::string prefix;     // what goes before a name in that directory
  if (cut != std::string_view::npos) {
    directory.assign(path.substr(0, cut));
    prefix = directory;
    prefix += '/';
    if (directory.empty()) directory.assign(1, '/');
    SORVIK_TRY(createDirectories(directory));
  }

  TemporaryFile temp;
  SORVIK_TRY(createTemporary(prefix, temp));
  SORVIK_TRY(temp.handle.writeAll(content));
  // The bytes must be on disk before the name points at them, or a crash
  // could leave an empty or torn artifact under the final name.
  SORVIK_TRY(temp.handle.sync());
  SORVIK_TRY(renameOver(temp.path, prefix + std::string(name)));
  temp.placed = true;
  // Make the rename itself durable; a file system that cannot sync a
  // directory has nothing more to give.
  Error synced = syncDirectory(directory.empty() ? "." : directory);
  if (synced != Error::None && synced != Error::InvalidArgument) return synced;
  return Error::None;
}

UnfinishedSaves sweepUnfinishedSaves(std::string_view directory, std::span<const std::string_view> magics) {
  UnfinishedSaves out;
  auto entries = listDirectory(directory);
  if (!entries) return out;
  std::size_t longest = 0;
  for (std::string_view magic : magics) longest = std::max(longest, magic.size());
  const std::int64_t now = wallClockNs();
  for (const DirEntry& entry : *entries) {
    if (!isTemporaryName(entry.name) || entry.kind != FileKind::File) continue;
    std::string path = joinDirName(directory, entry.name);
    auto file = FileHandle::openRegular(path, UINT64_MAX, /*follow_links=*/false);
    if (!file) continue;
    auto st = file->stat();
    if (!st) continue;
    std::string head(longest, '\0');
    auto got = file->readAt(head, 0);
    if (!got) continue;
    head.resize(*got);
    if (!startsLikeArtifact(head, magics)) continue;
    // Fresh: a save may be writing it on a machine whose locks we do not
    // see. The lock is not even tried, so a save on this machine never finds
    // its new file taken. Old and locked: a save is still writing it. Old
    // and free: its save is gone, since a save takes the lock before it
    // writes and gives up a file it could not lock or whose name a sweep
    // unlinked. Where locks do not work at all, the age alone decides.
    const bool unfinished =
        now - st->mtime_ns >= kUnfinishedSaveAgeNs && file->tryLock() != Error::WouldBlock;
    if (unfinished && namesOpenFile(path, *file) && !failed(removeFile(path))) {
      ++out.removed;
    } else {
      out.remaining_bytes = st->size > UINT64_MAX - out.remaining_bytes ? UINT64_MAX : out.remaining_bytes + st->size;
    }
  }
  return out;
}

std::uint64_t diskAllowanceBytes() {
  auto megabytes = envInteger("VOKA_DISK_MB");
  if (!megabytes) return kDefaultAllowanceBytes;
  if (*megabytes > (UINT64_MAX >> 20)) return UINT64_MAX;
  return *megabytes << 20;
}

std::uint64_t artifactReadLimit() { return std::max(diskAllowanceBytes(), kDefaultAllowanceBytes); }

void noteAllowanceDeclined(std::string& out, const DeclinedNotice& notice) {
  out += "sorvik: note: ";
  out += notice.artifact;
  out += " declined \xE2\x80\x94 ";
  appendUnsignedDecimal(out, notice.size_mib);
  out += " MiB does not fit what is left of the tree's ";
  appendUnsignedDecimal(out, notice.allowance_mib);
  out += " MiB artifact allowance (";
  appendUnsignedDecimal(out, notice.spent_mib);
  out += " MiB spent)\n";
  out += "sorvik: note: the verbs it accelerates still answer, live and slower "
         "(VOKA_DISK_MB raises the allowance)\n";
}

void noteArtifactSkipped(std::string& out, std::string_view artifact, std::string_view declined) {
  out += "sorvik: note: ";
  out += artifact;
  out += " skipped \xE2\x80\x94 not built after the declined ";
  out += declined;
  out += " (VOKA_DISK_MB raises the allowance)\n";
}

bool fitsDiskAllowance(std::string_view artifact, std::uint64_t size, std::uint64_t spent) {
  std::uint64_t allowance = diskAllowanceBytes();
  std::uint64_t left = allowance >= spent ? allowance - spent : 0;
  if (allowance != 0 && size <= left) return true;
  if (!diagnosticsOn()) return false;
  std::string note;
  noteAllowanceDeclined(note, DeclinedNotice{artifact, size >> 20, allowance >> 20, spent >> 20});
  writeDiagnostic(note);
  return false;
}

Result<ByteList> splitExactNulList(std::string_view blob, std::uint64_t count) {
  return splitCounted(blob, count, true);
}

Result<ByteList> splitPathBlob(std::string_view blob, std::uint64_t count) {
  return splitCounted(blob, count, false);
}

ByteList splitNulList(std::string_view blob) {
  ByteList pieces;
  pieces.reserve(static_cast<std::size_t>(std::count(blob.begin(), blob.end(), '\0')) + 1);
  std::size_t start = 0;
  while (start <= blob.size()) {
    std::size_t nul = blob.find('\0', start);
    std::size_t end = nul == std::string_view::npos ? blob.size() : nul;
    if (end > start) pieces.push_back(blob.substr(start, end - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return pieces;
}

}  // namespace sorvik
