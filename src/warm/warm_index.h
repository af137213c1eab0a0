// One generation of the family search tool's warm index, loaded read-only:
// the trigram index, its document paths, the corpus roots, the crest file and
// the codicil of documents changed since. The generation pointer is read
// before and after the load so that a generation replaced meanwhile is
// dropped rather than half-used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "warm/warm_formats.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

struct GenerationPaths {
  std::string index;    // index.voka
  std::string paths;    // paths.list
  std::string roots;    // roots.list
  std::string crest;    // crest.bin
  std::string codicil;  // codicil.bin
  std::string base;     // base.ns (never read)
};

// Move-only; the views stay valid across moves, since they point into
// mappings and heap buffers.
struct WarmIndex {
  CodicilView codicil;
  MappedFile index_bytes;
  MappedFile paths_bytes;
  TrigramIndexView trigrams;
  MappedFile crest_bytes;
  CrestView crest;
  HeapBytes crest_buffer;
  std::optional<std::vector<std::uint32_t>> short_run_docs;
  MappedFile codicil_bytes;
  // Document paths in id order: the base paths, the codicil's new ones, then
  // whatever warm candidates append.
  std::vector<std::string_view> paths;
  std::vector<char> roots_bytes;
  std::vector<std::string_view> roots;
  std::string generation;  // empty for the flat layout
  bool loaded = false;
  // Not loaded because this file of the generation failed its checks
  // (readPathsList, or a crest bound to other path bytes); empty otherwise.
  std::string refused_file;
};

inline constexpr std::size_t kGenerationPathLimit = 512;
// The largest warm file (index, paths, crest, codicil) the loader maps. The
// family tool writes them, not our `index`, so no allowance bounds them; the
// index's posting offsets are 32-bit, so a sound generation stays far below
// this, and a larger file is refused like an unreadable one.
inline constexpr std::uint64_t kWarmIndexFileLimit = std::uint64_t{8} << 30;

// The generation protocol over the state directory in effect. A generation
// refused for a damaged file is not loaded, with one note a run on the
// diagnostic stream.
Result<WarmIndex> loadWarmIndex();
// The same over a given state directory; `between_reads` runs after the
// generation loaded and before the pointer is read again.
Result<WarmIndex> loadWarmIndexAt(std::string_view state_dir,
                                  const std::function<void()>& between_reads = nullptr);

// The generation named by the file, trailing line ends dropped; empty when it
// cannot be read or holds more than 128 bytes.
std::string readPairGen(std::string_view path);
// Whether a generation name is one plain path component.
bool isPlainGenerationName(std::string_view name);
Result<GenerationPaths> buildGenerationPaths(std::string_view directory);
// A read-only mapping of a whole file; an empty file is Corrupt.
Result<MappedFile> mapIndexFile(std::string_view path);
// Loads one generation's files; `generation` is empty for the flat layout.
Result<WarmIndex> loadWarmGeneration(const GenerationPaths& paths, std::string_view generation);

// Open-addressed table from document path to id (Wyhash, linear probing).
struct DocPathTable {
  std::vector<std::uint32_t> slots;  // kNoDocument when empty
};

DocPathTable buildDocPathTable(std::span<const std::string_view> paths);
// The id of a path given relative to the current directory.
std::optional<std::uint32_t> docIdForPath(const DocPathTable& table,
                                          std::span<const std::string_view> paths,
                                          std::string_view path);
// The id of a path already relative to the project root.
std::optional<std::uint32_t> docIdForProjectPath(const DocPathTable& table,
                                                 std::span<const std::string_view> paths,
                                                 std::string_view path);

}  // namespace sorvik
