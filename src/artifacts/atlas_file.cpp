#include "artifacts/atlas_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "config/display_text.h"
#include "persist/artifact_in_the_way.h"
#include "persist/persistence.h"
#include "persist/signet.h"
#include "persist/state_dir_file.h"
#include "platform/byte_codec.h"
#include "platform/fs.h"
#include "platform/threads.h"
#include "platform/work_split.h"
#include "config/diagnostics.h"

namespace sorvik {
namespace {

// Layout of both files: magic, u32 version, i64 stamp, u32 count, u64 path
// blob length, then the path blob, u64 root blob length and the root blob.
constexpr std::size_t kHeadBytes = 4 + 4 + 8 + 4 + 8;  // up to the path blob
constexpr std::size_t kMinFileBytes = 4 + kSignetBytes;
// Atlas records: u16 count and every value slot, used or not.
constexpr std::size_t kSketchRecordBytes = 2 + 8 * 128;
constexpr std::size_t kSilhouetteRecordBytes = 2 + 8 * 256;
constexpr std::size_t kAtlasFileRecordBytes = kSketchRecordBytes + kSilhouetteRecordBytes;
// Fragment records: u32 path index, four u32 range fields, u16 count, then
// only the used values.
constexpr std::size_t kFragmentRecordFixedBytes = 4 + 4 * 4 + 2;

std::uint64_t blobLength(std::span<const std::string_view> items) {
  std::uint64_t total = 0;
  for (std::string_view item : items) total += item.size() + 1;
  return total;
}

void putBlob(std::string& out, std::span<const std::string_view> items) {
  for (std::string_view item : items) {
    out += item;
    out += '\0';
  }
}

// Values within count must ascend strictly: the encoder never writes equal
// neighbours, and a list that does not ascend would break the merge-based
// distance that reads it. `stored` (at most N) little-endian values start at
// `at`, which the caller has checked holds them.
template <std::size_t N>
bool readValues(const char* at, std::uint16_t count, std::size_t stored, std::array<std::uint64_t, N>& values) {
  if (count > N || stored > N) return false;
  for (std::size_t i = 0; i < stored; ++i) values[i] = loadLe<std::uint64_t>(at + 8 * i);
  for (std::size_t i = 1; i < count; ++i)
    if (values[i] <= values[i - 1]) return false;
  return true;
}

// One fixed-size atlas record: u16 count, then every value slot.
template <class Fingerprint>
bool readFixedRecord(const char* at, Fingerprint& out) {
  out.count = loadLe<std::uint16_t>(at);
  return readValues(at + 2, out.count, out.values.size(), out.values);
}

template <class Fingerprint>
void writeFixedRecord(char* at, const Fingerprint& in) {
  storeLe<std::uint16_t>(at, in.count);
  for (std::size_t i = 0; i < in.values.size(); ++i) storeLe<std::uint64_t>(at + 2 + 8 * i, in.values[i]);
}

// Whether the signet closes `file` and body(first, last) accepts every
// share of `count` records of about `record_bytes` each. The signet is hashed
// on its own thread beside the shares, so the records are read before the
// file is known to be whole; nothing read is kept unless both pass.
bool signedAndAllSharesPass(std::string_view file, std::size_t count, std::size_t record_bytes,
                            const std::function<bool(std::size_t, std::size_t)>& body) {
  const std::vector<std::uint64_t> bounds = splitChunks(count, record_bytes, 64);
  const std::size_t shares = bounds.size() - 1;
  if (shares == 1) return verifySignet(file).ok() && body(0, count);
  std::atomic<bool> passed{true};
  runShares(shares + 1, [&](std::size_t share) {
    const bool ok = share == shares ? verifySignet(file).ok() : body(bounds[share], bounds[share + 1]);
    if (!ok) passed.store(false, std::memory_order_relaxed);
  });
  return passed.load();
}

// Most of the cost of fresh rows is the first touch of their pages: the
// rows' storage is touched a page at a time in shares, so that those faults
// run in parallel, before the vector zeroes and the shares fill it.
template <class T>
void resizeRows(std::vector<T>& rows, std::size_t count) {
  constexpr std::size_t kPage = 4096;
  rows.reserve(count);
  const std::size_t pages = count * sizeof(T) / kPage;
  const std::vector<std::uint64_t> bounds = splitChunks(pages, kPage, 16);
  volatile char* storage = reinterpret_cast<char*>(rows.data());
  runShares(bounds.size() - 1, [&](std::size_t share) {
    for (std::uint64_t page = bounds[share]; page < bounds[share + 1]; ++page) storage[page * kPage] = 0;
  });
  rows.resize(count);
}

struct Header {
  std::int64_t built_ns = 0;
  std::uint32_t count = 0;
};

// Magic, version, stamp, count, path blob and root blob: common to both files.
template <class Artifact>
bool readHead(ByteReader& reader, std::string_view magic, std::uint32_t version, Artifact& out,
              std::uint32_t& count) {
  std::uint32_t file_version;
  std::uint64_t stamp, path_len, root_len;
  if (failed(reader.expect(magic))) return false;
  if (failed(reader.read(file_version)) || file_version != version) return false;
  if (failed(reader.read(stamp)) || failed(reader.read(count)) || failed(reader.read(path_len))) return false;
  out.built_ns = static_cast<std::int64_t>(stamp);
  std::string_view path_blob, root_blob;
  if (failed(reader.take(path_len, path_blob))) return false;
  out.path_blob.assign(path_blob.begin(), path_blob.end());
  auto paths = splitPathBlob(std::string_view(out.path_blob.data(), out.path_blob.size()), count);
  if (!paths) return false;
  out.paths = std::move(*paths);
  if (failed(reader.read(root_len)) || failed(reader.take(root_len, root_blob))) return false;
  ByteList roots = splitNulList(root_blob);
  if (roots.empty()) return false;
  for (std::string_view root : roots) {
    out.roots_text.insert(out.roots_text.end(), root.begin(), root.end());
    out.roots_text.push_back('\0');
  }
  std::size_t at = 0;
  for (std::string_view root : roots) {
    out.roots.emplace_back(out.roots_text.data() + at, root.size());
    at += root.size() + 1;
  }
  return true;
}

enum class ReadOutcome { Missing, Unreadable, Refused, Read };

// The artifact's bytes, mapped where the system maps the file and read
// otherwise.
struct ArtifactBytes {
  MappedFile mapped;
  std::string copy;
  std::string_view view;
};

ReadOutcome readArtifact(std::string_view path, ArtifactBytes& bytes, Error& error) {
  auto mapped = MappedFile::openRegular(path, artifactReadLimit());
  if (mapped) {
    bytes.mapped = std::move(*mapped);
    bytes.view = bytes.mapped.text();
    static_cast<void>(bytes.mapped.prefetch());  // advice only
    return ReadOutcome::Read;
  }
  error = mapped.error();
  if (error == Error::MemoryMappingNotSupported) {
    auto file = readRegularFile(path, artifactReadLimit());
    if (file) {
      bytes.copy = std::move(*file);
      bytes.view = bytes.copy;
      return ReadOutcome::Read;
    }
    error = file.error();
  }
  switch (error) {
    case Error::FileNotFound: return ReadOutcome::Missing;
    // No run of `index` leaves a FIFO, a device or a file past the allowance
    // under this name: the file is not one of ours.
    case Error::Unsupported: case Error::FileTooBig: return ReadOutcome::Refused;
    default: return ReadOutcome::Unreadable;
  }
}

void noteArtifact(std::string_view text) { writeStderrLocked(text); }

}  // namespace

std::string encodeAtlas(std::int64_t built_ns, std::span<const std::string_view> paths,
                        std::span<const std::string_view> roots, std::span<const ByteSketch> sketches,
                        std::span<const Silhouette> silhouettes) {
  std::string out;
  std::uint64_t k = blobLength(paths), j = blobLength(roots);
  const std::size_t head = kHeadBytes + k + 8 + j;
  const std::size_t count = paths.size();
  const std::size_t records = kSketchRecordBytes * sketches.size() + kSilhouetteRecordBytes * silhouettes.size();
  out.reserve(head + records + kSignetBytes);
  out += kAtlasMagic;
  putLe<std::uint32_t>(out, kAtlasVersion);
  putLe<std::uint64_t>(out, static_cast<std::uint64_t>(built_ns));
  putLe<std::uint32_t>(out, static_cast<std::uint32_t>(count));
  putLe<std::uint64_t>(out, k);
  putBlob(out, paths);
  putLe<std::uint64_t>(out, j);
  putBlob(out, roots);
  // Records have fixed places, so shares write them side by side.
  out.resize(head + records);
  char* sketch_at = out.data() + head;
  char* silhouette_at = sketch_at + kSketchRecordBytes * sketches.size();
  const std::size_t rows = std::max(sketches.size(), silhouettes.size());
  const std::vector<std::uint64_t> bounds = splitChunks(rows, kAtlasFileRecordBytes, 64);
  runShares(bounds.size() - 1, [&](std::size_t share) {
    for (std::size_t i = bounds[share]; i < bounds[share + 1]; ++i) {
      if (i < sketches.size()) writeFixedRecord(sketch_at + i * kSketchRecordBytes, sketches[i]);
      if (i < silhouettes.size()) writeFixedRecord(silhouette_at + i * kSilhouetteRecordBytes, silhouettes[i]);
    }
  });
  appendSignet(out);
  return out;
}

std::string encodeFragmentIndex(std::int64_t built_ns, std::span<const std::string_view> paths,
                                std::span<const std::uint32_t> file_ids,
                                std::span<const FragmentRange> ranges,
                                std::span<const Silhouette> silhouettes,
                                std::span<const std::string_view> roots) {
  std::string out;
  std::uint64_t k = blobLength(paths), j = blobLength(roots);
  std::uint64_t body = 0;
  for (const Silhouette& s : silhouettes) body += kFragmentRecordFixedBytes + 8 * std::uint64_t{s.count};
  out.reserve(kHeadBytes + k + 8 + j + 4 + body + kSignetBytes);
  out += kFragmentIndexMagic;
  putLe<std::uint32_t>(out, kFragmentIndexVersion);
  putLe<std::uint64_t>(out, static_cast<std::uint64_t>(built_ns));
  putLe<std::uint32_t>(out, static_cast<std::uint32_t>(paths.size()));
  putLe<std::uint64_t>(out, k);
  putBlob(out, paths);
  putLe<std::uint64_t>(out, j);
  putBlob(out, roots);
  putLe<std::uint32_t>(out, static_cast<std::uint32_t>(file_ids.size()));
  for (std::size_t i = 0; i < file_ids.size(); ++i) {
    putLe<std::uint32_t>(out, file_ids[i]);
    putLe<std::uint32_t>(out, ranges[i].start);
    putLe<std::uint32_t>(out, ranges[i].end);
    putLe<std::uint32_t>(out, ranges[i].first_line);
    putLe<std::uint32_t>(out, ranges[i].last_line);
    putLe<std::uint16_t>(out, silhouettes[i].count);
    for (std::uint16_t v = 0; v < silhouettes[i].count; ++v) putLe<std::uint64_t>(out, silhouettes[i].values[v]);
  }
  appendSignet(out);
  return out;
}

namespace {

// Size and magic, then the common head; a reader positioned after it, over
// the payload. The signet is checked by the caller, beside the records.
template <class Artifact>
std::optional<ByteReader> openArtifact(std::string_view file, std::string_view magic, std::uint32_t version,
                                   Artifact& artifact, std::uint32_t& count) {
  if (file.size() < kMinFileBytes || file.substr(0, 4) != magic) return std::nullopt;
  ByteReader reader(file.substr(0, file.size() - kSignetBytes));
  if (!readHead(reader, magic, version, artifact, count)) return std::nullopt;
  return reader;
}

}  // namespace

std::optional<Atlas> parseAtlas(std::string_view file) {
  Atlas atlas;
  std::uint32_t count = 0;
  std::optional<ByteReader> opened = openArtifact(file, kAtlasMagic, kAtlasVersion, atlas, count);
  if (!opened) return std::nullopt;
  ByteReader& reader = *opened;
  // Exactly the records the count announces, checked before allocating.
  if (reader.remaining() != std::size_t{count} * kAtlasFileRecordBytes) return std::nullopt;
  const char* sketch_at = reader.rest().data();
  const char* silhouette_at = sketch_at + std::size_t{count} * kSketchRecordBytes;
  resizeRows(atlas.sketches, count);
  resizeRows(atlas.silhouettes, count);
  const bool valid = signedAndAllSharesPass(file, count, kAtlasFileRecordBytes, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
      if (!readFixedRecord(sketch_at + i * kSketchRecordBytes, atlas.sketches[i]) ||
          !readFixedRecord(silhouette_at + i * kSilhouetteRecordBytes, atlas.silhouettes[i]))
        return false;
    return true;
  });
  if (!valid) return std::nullopt;
  return atlas;
}

std::optional<FragmentIndex> parseFragmentIndex(std::string_view file) {
  FragmentIndex index;
  std::uint32_t path_count = 0, fragments = 0;
  std::optional<ByteReader> opened = openArtifact(file, kFragmentIndexMagic, kFragmentIndexVersion, index, path_count);
  if (!opened) return std::nullopt;
  ByteReader& reader = *opened;
  if (failed(reader.read(fragments))) return std::nullopt;
  if (reader.remaining() / kFragmentRecordFixedBytes < fragments) return std::nullopt;
  // Records differ in length: one quick pass finds where each starts (and
  // that they fill the payload exactly), then they are read in shares.
  const std::string_view body = reader.rest();
  std::vector<std::size_t> starts(fragments);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < fragments; ++i) {
    if (body.size() - at < kFragmentRecordFixedBytes) return std::nullopt;
    starts[i] = at;
    const std::uint16_t count = loadLe<std::uint16_t>(body.data() + at + kFragmentRecordFixedBytes - 2);
    if (count > kSilhouetteValues || body.size() - at - kFragmentRecordFixedBytes < 8 * std::size_t{count})
      return std::nullopt;
    at += kFragmentRecordFixedBytes + 8 * std::size_t{count};
  }
  if (at != body.size()) return std::nullopt;
  index.file_ids.resize(fragments);
  index.ranges.resize(fragments);
  resizeRows(index.silhouettes, fragments);
  const bool valid = signedAndAllSharesPass(file, fragments, kFragmentRecordFixedBytes + 8 * 64, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      const char* record = body.data() + starts[i];
      FragmentRange& range = index.ranges[i];
      Silhouette& silhouette = index.silhouettes[i];
      index.file_ids[i] = loadLe<std::uint32_t>(record);
      range.start = loadLe<std::uint32_t>(record + 4);
      range.end = loadLe<std::uint32_t>(record + 8);
      range.first_line = loadLe<std::uint32_t>(record + 12);
      range.last_line = loadLe<std::uint32_t>(record + 16);
      silhouette.count = loadLe<std::uint16_t>(record + 20);
      if (index.file_ids[i] >= path_count) return false;
      // A range must describe bytes in order and lines in order; its bounds
      // against the file's text are checked where the text is read.
      if (range.end < range.start || range.last_line < range.first_line) return false;
      if (!readValues(record + kFragmentRecordFixedBytes, silhouette.count, silhouette.count, silhouette.values))
        return false;
    }
    return true;
  });
  if (!valid) return std::nullopt;
  return index;
}

namespace {

// A state directory that is a file hides every artifact at once: said once
// for the process, with its remedy, in place of a note per artifact.
void noteStateDirIsAFile(const StateDirFile& dir) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  noteArtifact("sorvik: " + stateDirIsAFileText(dir) + " — answering live\n" + std::string(stateDirIsAFileNote(dir)) +
               "\n");
}

struct ArtifactNoun {
  std::string_view bare;          // "atlas"
  std::string_view with_article;  // "an atlas"
};

// Missing: silent. Unreadable, refused or corrupt: one note, and the caller
// answers live.
template <class Artifact>
Result<Artifact> loadArtifact(std::string_view path, ArtifactNoun noun,
                              std::optional<Artifact> (*parse)(std::string_view)) {
  ArtifactBytes bytes;
  Error error = Error::None;
  std::optional<Artifact> artifact;
  switch (readArtifact(path, bytes, error)) {
    case ReadOutcome::Missing: return Error::FileNotFound;
    case ReadOutcome::Unreadable:
      if (auto dir = error == Error::NotDir ? stateDirThatIsAFile() : std::nullopt) {
        noteStateDirIsAFile(*dir);
        return error;
      }
      // A directory in the artifact's place stops `index` as well: the note
      // names it and what to do first.
      if (error == Error::IsDir) {
        noteArtifact("sorvik: " + artifactPathIsADirectoryText(path, noun.with_article) + " — answering live\n" +
                     artifactPathIsADirectoryNote("run `sorvik index`") + "\n");
        return error;
      }
      noteArtifact("sorvik: " + std::string(noun.bare) + " unreadable (" + std::string(errorName(error)) +
                   ") — answering live; `sorvik index` rebuilds\n");
      return error;
    case ReadOutcome::Refused: break;
    case ReadOutcome::Read: artifact = parse(bytes.view); break;
  }
  if (!artifact) {
    noteArtifact("sorvik: corrupt " + std::string(noun.bare) + " at " + displayText(path) +
                 " — answering live; `sorvik index` rebuilds\n");
    return Error::Corrupt;
  }
  return std::move(*artifact);
}

}  // namespace

Result<Atlas> loadAtlas() { return loadArtifact<Atlas>(atlasPath(), {"atlas", "an atlas"}, parseAtlas); }

Result<FragmentIndex> loadFragmentIndex() {
  return loadArtifact<FragmentIndex>(fragmentIndexPath(), {"fragment index", "a fragment index"},
                                     parseFragmentIndex);
}

}  // namespace sorvik
