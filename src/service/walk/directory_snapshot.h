// A picture of the tree taken at one instant: per directory its entries'
// names and kinds. A walk may take a directory's entries from it instead of
// listing the directory, when the directory has not changed since.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik {

struct DirectorySnapshot {
  struct DirRange {
    std::uint32_t first_entry = 0;
    std::uint32_t entry_count = 0;
  };
  struct Entry {
    std::uint32_t name_offset = 0;
    std::uint16_t name_length = 0;
    std::uint8_t kind = 0;  // 1: directory
    std::uint32_t child_dir = 0;
  };
  static constexpr std::uint8_t kDirectoryKind = 1;

  std::int64_t stamp_ns = 0;
  std::vector<DirRange> dirs;  // indexed by directory id
  std::vector<Entry> entries;
  std::string names;

  // The entries of a directory, or none when the id or its range does not
  // lie within the snapshot.
  std::optional<std::span<const Entry>> entriesOf(std::uint32_t dir) const;
  // An entry's name, or none when it lies outside the name blob.
  std::optional<std::string_view> nameOf(const Entry& entry) const;
};

}  // namespace sorvik
