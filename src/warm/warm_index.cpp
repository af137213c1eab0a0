/*
 * Loads one warm generation from a state directory and keeps its mapped bytes together with the
 * views that point into them. loadWarmIndexAt reads the generation pointer "pair.gen" and builds
 * the file paths; an empty pointer means the flat layout in the state directory itself.
 * loadWarmGeneration then works in order: map and verify the index, map the path list, read the
 * roots, check the paths, match the crest against digests over the index and path bytes, and
 * finally merge the codicil. The codicil merge widens the crest into a heap buffer. Once loaded,
 * the pointer is read again and a changed pointer drops the load. DocPathTable maps a path back to
 * its document id.
 */
#include "warm/warm_index.h"

#include <atomic>
#include <bit>

#include "persist/persistence.h"
#include "fingerprint/wyhash.h"
#include "config/diagnostics.h"
#include "config/display_text.h"
#include "config/state_dir.h"

namespace sorvik {
namespace {

// Upper bound handed to readRegularFile for the pointer file.
constexpr std::uint64_t kPairGenLimit = 128;
constexpr std::uint64_t kRootsLimit = 65536;
// The one rank the loader expects of a crest file and writes when it rebuilds one.
constexpr unsigned kLoaderCrestRank = 4;

// The limit is inclusive. For example, a 500-byte directory plus "/" plus "codicil.bin" comes to
// 512 bytes and is accepted.
Result<std::string> joinBounded(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  path += '/';
  path += name;
  if (path.size() > kGenerationPathLimit) return Error::NoSpaceLeft;
  return path;
}

// Rank 0 of every class below 3: the document has no trigram-bearing run, so
// only the crest can speak for it to one- and two-byte needles.
std::vector<std::uint32_t> shortRunDocuments(const CrestView& crest) {
  // A crest cell of 255 with no overflow entry reads as 255, so it counts as long. In a lane-major
  // crest, rank 0 of class c sits in lane c * max_rank.
  std::vector<bool> too_long(crest.doc_count, false);
  for (std::size_t c = 0; c < kCrestClasses; ++c) {
    std::size_t lane = c * crest.max_rank;
    for (std::uint32_t d = 0; d < crest.doc_count; ++d)
      if (!too_long[d] && crestValue(crest, lane, d) >= 3) too_long[d] = true;
  }
  std::vector<std::uint32_t> docs;
  for (std::uint32_t d = 0; d < crest.doc_count; ++d)
    if (!too_long[d]) docs.push_back(d);
  return docs;
}

// The generation's crest widened to the codicil's documents, written and
// validated in memory; replaces the crest of `index`.
Error rebuildCrest(WarmIndex& index, const CrestDigests& digests) {
  const CrestView& old = index.crest;
  const CodicilView& codicil = index.codicil;
  std::uint64_t base = old.doc_count;
  std::uint64_t total = base + codicil.new_count;
  auto records = allocCrestRecords(total);
  if (!records) return records.error();
  std::span<std::uint8_t> all = records->bytes();
  auto record = [&](std::uint64_t d) { return all.subspan(d * kCrestRecordBytes, kCrestRecordBytes); };
  // Copies each base document's values into a rank-4 record. Ranks at or above the old crest's
  // max_rank have no lane and are set to 0.
  for (std::uint64_t d = 0; d < base; ++d) {
    for (std::size_t r = 0; r < kCrestRanks; ++r)
      for (std::size_t c = 0; c < kCrestClasses; ++c)
        setCrestRecordValue(record(d), r, c,
                            r < old.max_rank
                                ? crestValue(old, c * old.max_rank + r, static_cast<std::uint32_t>(d))
                                : 0);
  }
  // New documents start all-0xFF. Any new document the codicil gives no record for keeps that
  // fill.
  for (std::uint64_t d = base; d < total; ++d) std::fill(record(d).begin(), record(d).end(), 0xFF);
  for (std::size_t i = 0; i < codicil.ids.size(); ++i) {
    auto from = codicil.records.subspan(i * kCrestRecordBytes, kCrestRecordBytes);
    // Record i of the codicil replaces the whole record of document ids[i], whether that is a base
    // or a new document.
    std::copy(from.begin(), from.end(), record(codicil.ids[i]).begin());
  }
  // This runs after the codicil copies, so an always id ends all-0xFF even when the codicil also
  // gave it a record.
  for (std::uint32_t id : codicil.always_ids) std::fill(record(id).begin(), record(id).end(), 0xFF);

  auto size = crestFileSize(all, total);
  if (!size) return size.error();
  // Checked before the cast so that a 64-bit size cannot be truncated into a smaller allocation.
  if (*size > SIZE_MAX) return Error::Oversized;
  auto buffer = HeapBytes::allocate(static_cast<std::size_t>(*size));
  if (!buffer) return buffer.error();
  auto written = writeCrest(all, total, kLoaderCrestRank, digests, buffer->bytes());
  if (!written) return written.error();
  // The written bytes are read back under the same expectations a crest file on disk must meet. If
  // they fail, Corrupt is returned and the old crest is left in place.
  CrestView rebuilt = readCrest(buffer->bytes().first(*written),
                                ExpectedCrest{static_cast<std::uint32_t>(total), kLoaderCrestRank, digests});
  if (!rebuilt.valid) return Error::Corrupt;
  // The crest view is replaced before crest_bytes drops the old mapping. The new view points into
  // crest_buffer, whose heap block survives the move.
  index.crest = rebuilt;
  index.crest_bytes = MappedFile();
  index.crest_buffer = std::move(*buffer);
  return Error::None;
}

// Reads the codicil of the generation into `index`; any refusal leaves it out.
Error loadCodicil(WarmIndex& index, const GenerationPaths& paths, const CrestDigests& digests) {
  // A missing, unreadable, invalid or unsplittable codicil only means "no codicil": each of these
  // returns None and the load goes on.
  auto mapped = MappedFile::openRegular(paths.codicil, kWarmIndexFileLimit);
  if (!mapped) return Error::None;
  CodicilView codicil = readCodicil(mapped->bytes(), index.trigrams.doc_count, index.generation);
  if (!codicil.valid) return Error::None;
  auto new_paths = splitPathBlob(codicil.new_paths, codicil.new_count);
  if (!new_paths) return Error::None;
  // New paths take ids after the base documents, in codicil order, matching the records
  // rebuildCrest places at base onward.
  index.paths.insert(index.paths.end(), new_paths->begin(), new_paths->end());
  index.codicil = codicil;
  index.codicil_bytes = std::move(*mapped);
  // The crest is widened only when one was accepted. A rebuild failure fails the whole load.
  if (index.crest.valid) SORVIK_TRY(rebuildCrest(index, digests));
  return Error::None;
}

}  // namespace

std::string readPairGen(std::string_view path) {
  auto content = readRegularFile(path, kPairGenLimit);
  if (!content) return {};
  std::string name = std::move(*content);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

bool isPlainGenerationName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set of refused bytes.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<GenerationPaths> buildGenerationPaths(std::string_view directory) {
  GenerationPaths out;
  std::pair<std::string*, std::string_view> files[] = {
      {&out.index, "index.voka"}, {&out.paths, "paths.list"},   {&out.roots, "roots.list"},
      {&out.crest, "crest.bin"},  {&out.codicil, "codicil.bin"}, {&out.base, "base.ns"}};
  // The first path over the limit fails all six.
  for (auto& [field, name] : files) {
    auto path = joinBounded(directory, name);
    if (!path) return path.error();
    *field = std::move(*path);
  }
  return out;
}

Result<MappedFile> mapIndexFile(std::string_view path) {
  auto mapped = MappedFile::openRegular(path, kWarmIndexFileLimit);
  if (!mapped) return mapped.error();
  if (mapped->size() == 0) return Error::Corrupt;
  return mapped;
}

Result<WarmIndex> loadWarmGeneration(const GenerationPaths& paths, std::string_view generation) {
  WarmIndex index;
  auto index_file = mapIndexFile(paths.index);
  // A missing or unmappable index is not an error: the result is simply a WarmIndex with loaded
  // false.
  if (!index_file) return WarmIndex{};
  // Everything below reads only these mapped bytes, so a file replaced after
  // this point cannot change what was validated.
  index.index_bytes = std::move(*index_file);
  // The trailer is checked even though it costs a pass over the file: a
  // damaged posting list can still decode to wrong ids, and a cover built on
  // them would skip documents that match.
  if (!verifySignet(index.index_bytes.text())) return Error::Corrupt;
  auto trigrams = parseTrigramIndex(index.index_bytes.bytes());
  // Unlike a missing file, damaged tables are returned as an error.
  if (!trigrams) return trigrams.error();
  SORVIK_TRY(checkTrigramTables(*trigrams));
  index.trigrams = *trigrams;

  auto paths_file = MappedFile::openRegular(paths.paths, kWarmIndexFileLimit);
  if (!paths_file) return WarmIndex{};
  index.paths_bytes = std::move(*paths_file);

  auto roots = readRegularFile(paths.roots, kRootsLimit);
  if (roots) {
    index.roots_bytes.assign(roots->begin(), roots->end());
    // The roots are views into roots_bytes. A vector's buffer moves with it, so the views survive
    // moves of the WarmIndex.
    index.roots = splitNulList(std::string_view(index.roots_bytes.data(), index.roots_bytes.size()));
  }
  // Both an unreadable roots file and one that splits to no entries fall back to the project root.
  if (index.roots.empty()) {
    index.roots_bytes.clear();
    index.roots = {"."};
  }

  // The refused result carries nothing but the file name, and loaded stays false.
  auto refusePaths = [&] {
    WarmIndex refused;
    refused.refused_file = paths.paths;
    return refused;
  };
  auto doc_paths = readPathsList(index.paths_bytes.text(), index.trigrams.doc_count, index.roots);
  if (!doc_paths) return refusePaths();
  index.paths = std::move(*doc_paths);

  // The digests bind the crest to these exact index and path bytes. The codicil rebuild reuses
  // them.
  CrestDigests digests = expectedCrestDigests(index.index_bytes.bytes(), index.paths_bytes.bytes());
  // A missing crest file leaves the load without a crest and costs nothing else.
  if (auto crest_file = MappedFile::openRegular(paths.crest, kWarmIndexFileLimit)) {
    const ExpectedCrest expected{index.trigrams.doc_count, kLoaderCrestRank, digests};
    CrestView crest = readCrest(crest_file->bytes(), expected);
    if (crest.valid) {
      index.crest_bytes = std::move(*crest_file);
      index.crest = crest;
      index.short_run_docs = shortRunDocuments(crest);
    } else if (crestBoundElsewhere(crest_file->bytes(), expected)) {
      // The index's own signet held, so the crest's binding says the path
      // list is not the one this generation was built with: its ids would
      // name the wrong files, and rows would drop without a word.
      return refusePaths();
    } else if (lensOn(lens::kIndex)) {
      writeDiagnostic("sorvik: crest sidecar refused \xE2\x80\x94 sieve stands down for this load\n");
    }
  }

  index.generation.assign(generation);
  // The flat layout takes no codicil.
  if (!generation.empty()) SORVIK_TRY(loadCodicil(index, paths, digests));
  index.loaded = true;
  return index;
}

Result<WarmIndex> loadWarmIndexAt(std::string_view state_dir, const std::function<void()>& between_reads) {
  auto pointer = joinBounded(state_dir, "pair.gen");
  if (!pointer) return pointer.error();
  std::string generation = readPairGen(*pointer);
  if (generation.empty()) {
    auto paths = buildGenerationPaths(state_dir);
    if (!paths) return paths.error();
    // The flat layout has no second pointer read.
    return loadWarmGeneration(*paths, {});
  }
  // A name that would lead out of "gens" names no generation we may read.
  if (!isPlainGenerationName(generation)) return WarmIndex{};
  std::string directory = std::string(state_dir) + "/gens/" + generation;
  if (directory.size() > kGenerationPathLimit) return Error::NoSpaceLeft;
  auto paths = buildGenerationPaths(directory);
  if (!paths) return paths.error();
  auto index = loadWarmGeneration(*paths, generation);
  // Errors and unloaded results are returned as they are, without the pointer check.
  if (!index || !index->loaded) return index;
  if (between_reads) between_reads();
  // If the pointer changed during the load, the files read may mix two generations, so the whole
  // load is dropped.
  if (readPairGen(*pointer) != generation) return WarmIndex{};
  return index;
}

Result<WarmIndex> loadWarmIndex() {
  Result<WarmIndex> index = loadWarmIndexAt(stateDirInEffect());
  // Once a run: every verb that reads the warm index may load it again.
  static std::atomic<bool> noted{false};
  // exchange returns true once noted has been set, so only the first refused load of the process
  // may write the note.
  if (index && !index->refused_file.empty() && !noted.exchange(true) && diagnosticsOn())
    writeDiagnostic("sorvik: corrupt warm path list at " + displayText(index->refused_file) +
                    " \xE2\x80\x94 answering live\n");
  return index;
}

DocPathTable buildDocPathTable(std::span<const std::string_view> paths) {
  // The capacity is a power of two, at least twice the path count and at least 8. For example, 5
  // paths give bit_ceil(10) = 16 slots and mask 15. At most half the slots are ever filled, so
  // probing always finds a free one.
  std::size_t capacity = std::max<std::size_t>(8, std::bit_ceil(paths.size() * 2));
  DocPathTable table;
  table.slots.assign(capacity, kNoDocument);
  std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::size_t slot = wyhash(paths[i]) & mask;
    while (table.slots[slot] != kNoDocument) slot = (slot + 1) & mask;
    table.slots[slot] = static_cast<std::uint32_t>(i);
  }
  return table;
}

std::optional<std::uint32_t> docIdForProjectPath(const DocPathTable& table,
                                                 std::span<const std::string_view> paths,
                                                 std::string_view path) {
  // An empty table would make mask wrap around, so the lookup returns before masking.
  if (table.slots.empty()) return std::nullopt;
  std::size_t mask = table.slots.size() - 1;
  std::size_t slot = wyhash(path) & mask;
  // The lookup stops at the first empty slot or after one full pass. The id bound keeps a table
  // built over other paths from indexing past the span.
  for (std::size_t probes = 0; probes < table.slots.size(); ++probes) {
    std::uint32_t id = table.slots[slot];
    if (id == kNoDocument) return std::nullopt;
    if (id < paths.size() && paths[id] == path) return id;
    slot = (slot + 1) & mask;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> docIdForPath(const DocPathTable& table,
                                          std::span<const std::string_view> paths,
                                          std::string_view path) {
  // The caller's path is turned into a project-relative one first. If it cannot be expressed that
  // way, no id is returned.
  auto joined = projectRelativeCwd(path);
  if (!joined) return std::nullopt;
  return docIdForProjectPath(table, paths, *joined);
}

}  // namespace sorvik
