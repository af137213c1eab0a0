// The overlay of a warm corpus: what changed on disk since the kiln was
// loaded. A file that changed or appeared has an entry with its current
// bytes; a file that vanished or cannot be read has a tombstone, and one
// that became (or appeared) empty a tombstone marked empty, which keeps it
// known. The corpus's current file set is the kiln's files without the
// tombstoned ones, then the live entries the kiln does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/dir_listing.h"
#include "platform/error.h"
#include "service/kiln/warm_corpus.h"

namespace sorvik {

// Puts the entry under `path`, replacing the one there. OutOfMemory when
// the map cannot grow or the key cannot be copied; the map then holds no
// new key. Never throws.
Error putOverlayEntry(WarmCorpus& corpus, std::string_view path, OverlayEntry entry);
Error putTombstone(WarmCorpus& corpus, std::string_view path);

// Whether the file changed since the corpus last caught up and, if so,
// re-reads it (rereadFileContent). It changed when it is new to the corpus,
// comes back after a tombstone (not one marked empty), or either of its
// times is not strictly earlier than `reconciled_at_ns`: an empty file the
// corpus knows as empty is judged by its times like any other. Times not
// given are taken from a status query; a file that cannot be queried counts
// as changed. `kiln_id` is the path's kilnFileId, which the caller has at
// hand. OutOfMemory only.
Error rereadChangedFile(WarmCorpus& corpus, std::string_view path, std::optional<std::uint32_t> kiln_id,
                        DirStamp mtime, DirStamp ctime);

// Whether a listed file needs no re-read: the corpus holds it live and both
// of its times are known and strictly earlier than `reconciled_at_ns`. Only
// reads the corpus, so walkers may ask it side by side.
bool unchangedSinceReconcile(const WarmCorpus& corpus, std::string_view path,
                             std::optional<std::uint32_t> kiln_id, DirStamp mtime, DirStamp ctime);

// Reads the file (relative to the current directory, no size limit) into
// its overlay entry, byte-order mark handled as the kiln does, and counts
// it in `rereads`; a file that cannot be read gets a tombstone, one empty
// once the mark is handled a tombstone marked empty. OutOfMemory only.
Error rereadFileContent(WarmCorpus& corpus, std::string_view path);

// Tombstones every empty file the corpus knows (in the kiln or the
// overlay) that the walk did not list: gone, it is no longer known.
// OutOfMemory only.
Error forgetUnlistedEmptyFiles(WarmCorpus& corpus, const std::function<bool(std::string_view)>& listed);

// A walk over the corpus's current file set: kiln files in id order, then
// the files that appeared since the load, in the overlay's order. The corpus
// must not change while the cursor is used.
struct FileSetCursor {
  explicit FileSetCursor(const WarmCorpus& corpus) : corpus(&corpus), slot(corpus.overlay.begin()) {}

  const WarmCorpus* corpus;
  std::size_t next_id = 0;
  OverlayMap::const_iterator slot;
  // The kiln id of the path last yielded; none for a path of the overlay.
  std::optional<std::uint32_t> kiln_id;
};

// The next path of the current file set, or nothing at its end. The path
// lives as long as the kiln or the overlay key it views.
std::optional<std::string_view> nextUnflaggedFile(FileSetCursor& cursor);

}  // namespace sorvik
