/*
 * Loads a file's bytes for searching along one of four roads: the first block alone, the caller's
 * whole buffer, a read-only mapping, or a growing heap string. readFirstBlock must run first.
 * loadFileForSearch continues from what it read and stops at the first road that holds the rest.
 * Shared atomics let tests count the roads taken and force a mapping or prefetch refusal.
 */
#include "service/walk/file_loading.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "config/diagnostics.h"
#include "platform/paths.h"
#include "service/walk/decompress.h"

namespace sorvik {
namespace {

constexpr std::size_t kHeapReadBytes = 65'536;

std::atomic<bool> g_counting{false};
std::array<std::atomic<std::uint64_t>, 4> g_road_counts{};
std::atomic<LoadFault> g_fault{LoadFault::None};

// Reads into `into` until it is full, a read comes back short or empty, or
// a read fails; the bytes read.
std::size_t readOn(FileHandle& file, std::span<char> into) {
  // A short read is taken as end of file, and a failed read keeps the bytes already read.
  std::size_t total = 0;
  while (total < into.size()) {
    const std::span<char> rest = into.subspan(total);
    auto n = file.read(rest);
    if (!n || *n == 0) break;
    total += *n;
    if (*n < rest.size()) break;
  }
  return total;
}

// The buffer's bytes and the rest of the file in a growing heap array.
// False when the array cannot be had.
bool readIntoHeap(FileHandle& file, std::string_view buffered, std::string& heap) {
  // The cap is never below the buffered size, so buffered bytes are never cut. Reading stops once
  // the cap is reached, so a longer file is held only up to the cap.
  const std::size_t cap = std::max(decodedOutputCap(), buffered.size());
  try {
    heap.resize(std::min(cap, buffered.size() + buffered.size() / 2 + 128));
    std::copy(buffered.begin(), buffered.end(), heap.begin());
    std::size_t length = buffered.size();
    while (length < cap) {
      // The string grows by half again plus 128 once less than one read's room remains, never past
      // the cap.
      if (heap.size() - length < kHeapReadBytes && heap.size() < cap)
        heap.resize(std::min(cap, heap.size() + heap.size() / 2 + 128));
      const std::size_t want = std::min(kHeapReadBytes, heap.size() - length);
      auto n = file.read(std::span<char>(heap.data() + length, want));
      if (!n || *n == 0) break;
      length += *n;
    }
    // Trimming to the bytes actually read, then releasing the slack.
    heap.resize(length);
    heap.shrink_to_fit();
    return true;
  } catch (const std::bad_alloc&) {
    // Whatever was allocated is freed before the failure is reported.
    std::string().swap(heap);
    return false;
  }
}

void advisePrefetch(const MappedFile& mapping) {
  // Refusal, real or forced, is only reported under the fault lens; the mapping is still used.
  const bool refused = g_fault.load(std::memory_order_relaxed) == LoadFault::PrefetchRefused || mapping.prefetch() != Error::None;
  if (refused && lensOn(lens::kFault)) writeDiagnostic(sparedLine("advise fault-ahead", Error::OutOfMemory));
}

LoadedFile loadedFrom(LoadRoad road) {
  LoadedFile loaded;
  loaded.road = road;
  loaded.loaded = true;
  return loaded;
}

LoadedFile loadRest(FileReader& reader) {
  FileHandle& file = *reader.file;
  const std::span<char> buffer = reader.buffer;
  // An unfilled first block means the file ended in it, the read failed, or the buffer was empty.
  if (!reader.filled) {
    LoadedFile loaded = loadedFrom(LoadRoad::FirstBlock);
    loaded.buffered = reader.firstBlock();
    return loaded;
  }
  const std::size_t total = reader.first_block + readOn(file, buffer.subspan(reader.first_block));
  // The buffer did not fill, so the file ended inside it.
  if (total < buffer.size()) {
    LoadedFile loaded = loadedFrom(LoadRoad::Buffer);
    loaded.buffered = std::string_view(buffer.data(), total);
    return loaded;
  }
  const auto st = file.stat();
  const bool refused = g_fault.load(std::memory_order_relaxed) == LoadFault::MappingRefused;
  // The whole file is mapped from the start, and the bytes already read are not reused. Files
  // smaller than the buffer, or not regular files, skip mapping.
  if (st && st->kind == FileKind::File && st->size >= buffer.size() && !refused) {
    if (auto mapped = mapFileReadOnly(file, st->size)) {
      LoadedFile loaded = loadedFrom(LoadRoad::Mapped);
      loaded.mapping = std::move(*mapped);
      advisePrefetch(loaded.mapping);
      return loaded;
    }
  }
  // A failed allocation leaves loaded false.
  LoadedFile loaded = loadedFrom(LoadRoad::Heap);
  loaded.loaded = readIntoHeap(file, std::string_view(buffer.data(), total), loaded.heap);
  return loaded;
}

}  // namespace

FileReader readFirstBlock(FileHandle& file, std::span<char> buffer) {
  FileReader reader;
  reader.file = &file;
  reader.buffer = buffer;
  const std::size_t limit = std::min(buffer.size(), kFirstBlockBytes);
  auto n = file.read(buffer.first(limit));
  // A failed read counts as zero bytes.
  reader.first_block = n ? *n : 0;
  // A zero limit never counts as filled.
  reader.filled = limit != 0 && reader.first_block == limit;
  return reader;
}

LoadedFile loadFileForSearch(FileReader& reader) {
  LoadedFile loaded = loadRest(reader);
  // Only successful loads are counted.
  if (loaded.loaded) noteLoadRoad(loaded.road);
  return loaded;
}

void setLoadCountingForTesting(bool on) {
  // Counts reset whenever counting is switched on or off.
  for (auto& count : g_road_counts) count.store(0);
  g_counting.store(on);
}

std::array<std::uint64_t, 4> loadRoadCountsForTesting() {
  std::array<std::uint64_t, 4> counts{};
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = g_road_counts[i].load();
  return counts;
}

void noteLoadRoad(LoadRoad road) {
  // Each road is counted at the index of its enum value.
  if (g_counting.load(std::memory_order_relaxed))
    g_road_counts[static_cast<std::size_t>(road)].fetch_add(1, std::memory_order_relaxed);
}

void setLoadFaultForTesting(LoadFault fault) { g_fault.store(fault); }

}  // namespace sorvik
