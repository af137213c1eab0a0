#include "service/kiln/overlay.h"

#include <new>
#include <string>
#include <utility>

#include "platform/fs.h"

namespace sorvik {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Changed unless both times are known and strictly earlier than the stamp.
bool changedSince(DirStamp mtime, DirStamp ctime, std::int64_t stamp_ns) {
  return !mtime.known || !ctime.known || mtime.ns >= stamp_ns || ctime.ns >= stamp_ns;
}

// Whether the corpus knows the file as it was when it last caught up: with
// bytes, or as an empty file. A tombstone of a file that went away or could
// not be read counts as a file that is new again.
bool known(const WarmCorpus& corpus, std::string_view path, std::optional<std::uint32_t> kiln_id) {
  if (auto it = corpus.overlay.find(path); it != corpus.overlay.end())
    return !it->second.tombstone || it->second.empty;
  return kiln_id.has_value() || kilnHoldsEmpty(corpus.kiln, path);
}

// The file's text in a string of its own: the bytes as read, or the text
// once the mark is handled, in an allocation of its own length.
std::string fileText(std::string bytes) {
  const ByteOrderMark mark = byteOrderMarkOf(bytes);
  if (mark == ByteOrderMark::None) return bytes;
  std::string decoded;
  const std::string_view text = textWithoutByteOrderMark(bytes, decoded);
  return mark == ByteOrderMark::Utf8 ? std::string(text) : decoded;
}

}  // namespace

Error putOverlayEntry(WarmCorpus& corpus, std::string_view path, OverlayEntry entry) {
  try {
    if (auto it = corpus.overlay.find(path); it != corpus.overlay.end()) {
      it->second = std::move(entry);
      return Error::None;
    }
    corpus.overlay.emplace(std::string(path), std::move(entry));
    return Error::None;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Error putTombstone(WarmCorpus& corpus, std::string_view path) {
  OverlayEntry tombstone;
  tombstone.tombstone = true;
  return putOverlayEntry(corpus, path, std::move(tombstone));
}

Error rereadChangedFile(WarmCorpus& corpus, std::string_view path, std::optional<std::uint32_t> kiln_id,
                        DirStamp mtime, DirStamp ctime) {
  if (!known(corpus, path, kiln_id)) return rereadFileContent(corpus, path);
  if (!mtime.known || !ctime.known) {
    auto st = statPath(path);
    if (!st) return rereadFileContent(corpus, path);
    mtime = DirStamp{st->mtime_ns, true};
    ctime = DirStamp{st->ctime_ns, true};
  }
  if (!changedSince(mtime, ctime, corpus.reconciled_at_ns)) return Error::None;
  return rereadFileContent(corpus, path);
}

bool unchangedSinceReconcile(const WarmCorpus& corpus, std::string_view path,
                             std::optional<std::uint32_t> kiln_id, DirStamp mtime, DirStamp ctime) {
  return known(corpus, path, kiln_id) && !changedSince(mtime, ctime, corpus.reconciled_at_ns);
}

Error rereadFileContent(WarmCorpus& corpus, std::string_view path) {
  corpus.rereads.fetch_add(1, std::memory_order_relaxed);
  std::string text;
  try {
    // Only a regular file is opened: a pipe or a directory in its place is
    // refused at once instead of blocking or failing half-way.
    auto read = readRegularFile(path, UINT64_MAX);
    if (!read) return putTombstone(corpus, path);
    text = fileText(std::move(*read));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (text.empty()) {
    OverlayEntry empty;
    empty.tombstone = true;
    empty.empty = true;
    return putOverlayEntry(corpus, path, std::move(empty));
  }
  OverlayEntry entry;
  entry.nul_scan = scanForNul(text);
  entry.crest = computeFileCrest(bytesOf(text));
  entry.content = std::move(text);
  return putOverlayEntry(corpus, path, std::move(entry));
}

Error forgetUnlistedEmptyFiles(WarmCorpus& corpus, const std::function<bool(std::string_view)>& listed) {
  std::vector<std::string_view> gone;
  for (std::string_view path : corpus.kiln.empty_paths) {
    if (!listed(path) && !corpus.overlay.contains(path)) gone.push_back(path);
  }
  for (const auto& [path, entry] : corpus.overlay) {
    if (entry.empty && !listed(path)) gone.push_back(path);
  }
  // The keys stay in place: a tombstone put under an existing key keeps it.
  for (std::string_view path : gone) SORVIK_TRY(putTombstone(corpus, path));
  return Error::None;
}

std::optional<std::string_view> nextUnflaggedFile(FileSetCursor& cursor) {
  const WarmCorpus& corpus = *cursor.corpus;
  const auto& paths = corpus.kiln.paths;
  while (cursor.next_id < paths.size()) {
    const auto id = static_cast<std::uint32_t>(cursor.next_id++);
    const std::string_view path = paths[id];
    auto it = corpus.overlay.find(path);
    if (it == corpus.overlay.end() || !it->second.tombstone) {
      cursor.kiln_id = id;
      return path;
    }
  }
  cursor.kiln_id.reset();
  while (cursor.slot != corpus.overlay.end()) {
    const auto& [path, entry] = *cursor.slot;
    ++cursor.slot;
    if (!entry.tombstone && !kilnFileId(corpus, path)) return std::string_view(path);
  }
  return std::nullopt;
}

}  // namespace sorvik
