/*
 * Bounds-checked views into the snapshot's flat arrays; a range that does not fit gives nullopt
 * rather than a span.
 */
#include "service/walk/directory_snapshot.h"

namespace sorvik {

std::optional<std::span<const DirectorySnapshot::Entry>> DirectorySnapshot::entriesOf(
    std::uint32_t dir) const {
  if (dir >= dirs.size()) return std::nullopt;
  const DirRange range = dirs[dir];
  // Compared by subtraction so that the sum cannot wrap. For example, first 10 and count 5 over 12
  // entries is refused.
  if (range.first_entry > entries.size() || range.entry_count > entries.size() - range.first_entry)
    return std::nullopt;
  return std::span<const Entry>(entries).subspan(range.first_entry, range.entry_count);
}

std::optional<std::string_view> DirectorySnapshot::nameOf(const Entry& entry) const {
  if (entry.name_offset > names.size() || entry.name_length > names.size() - entry.name_offset)
    return std::nullopt;
  return std::string_view(names).substr(entry.name_offset, entry.name_length);
}

}  // namespace sorvik
