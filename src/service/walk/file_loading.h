// One walked file's bytes in memory. A first read of at most 64 KiB decides
// binary files and, in the path modes, most matching files; only then is
// the rest read on into the worker's search buffer, mapped (files at least
// as large as the buffer) or, failing that, read into the heap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace sorvik {

inline constexpr std::size_t kFirstBlockBytes = 65'536;

// The first block of an open file, at the start of the search buffer.
struct FileReader {
  FileHandle* file = nullptr;
  std::span<char> buffer;
  std::size_t first_block = 0;
  bool filled = false;  // the block filled its limit: more bytes may follow

  std::string_view firstBlock() const { return {buffer.data(), first_block}; }
};

// One read of up to min(buffer size, kFirstBlockBytes). A read error ends
// the block as end of file does, so the file then reads as empty.
FileReader readFirstBlock(FileHandle& file, std::span<char> buffer);

// Where a file's bytes ended up.
enum class LoadRoad : std::uint8_t {
  FirstBlock = 0,  // nothing was read after the first block
  Buffer = 1,      // read on into the search buffer
  Heap = 2,        // larger than the buffer, copied into `heap`
  Mapped = 3,      // larger than the buffer, mapped
};

struct LoadedFile {
  LoadRoad road = LoadRoad::FirstBlock;
  std::string_view buffered;  // FirstBlock and Buffer: into the search buffer
  std::string heap;
  MappedFile mapping;
  bool loaded = false;  // false: the bytes could not be had and the file is not searched

  std::string_view data() const {
    if (road == LoadRoad::Heap) return heap;
    if (road == LoadRoad::Mapped) return mapping.text();
    return buffered;
  }
};

// The whole file after its first block. Data in the search buffer is valid
// until the worker's next file. The heap copy stops at decodedOutputCap()
// bytes, so a file that keeps growing while it is read cannot exhaust memory.
LoadedFile loadFileForSearch(FileReader& reader);

// Tests only: how many files took each road since counting was switched on
// (which also resets the counts). A file decided by its first block counts
// under FirstBlock once the per-file search notes it.
void setLoadCountingForTesting(bool on);
std::array<std::uint64_t, 4> loadRoadCountsForTesting();
void noteLoadRoad(LoadRoad road);
// Tests only: a fault of the system that cannot be provoked at will.
enum class LoadFault : std::uint8_t { None, PrefetchRefused, MappingRefused };
void setLoadFaultForTesting(LoadFault fault);

}  // namespace sorvik
