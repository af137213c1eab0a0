#include "artifacts/atlas_file.h"

#include <cstring>

#include "persist/persistence.h"
#include "persist/signet.h"
#include "platform/fs.h"
#include "config/diagnostics.h"

namespace sorvik {
namespace {

void putU16(std::string& out, std::uint16_t v) {
  char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  out.append(b, 2);
}
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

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

// A bounds-checked little-endian reader over a payload: every read past the
// end fails, so a damaged file can never be read out of bounds.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return data_.size() - offset_; }
  bool atEnd() const { return offset_ == data_.size(); }

  template <class T>
  bool get(T& out) {
    if (remaining() < sizeof(T)) return false;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      value |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(data_[offset_ + i])) << (8 * i));
    out = value;
    offset_ += sizeof(T);
    return true;
  }
  bool bytes(std::uint64_t n, std::string_view& out) {
    if (n > remaining()) return false;
    out = data_.substr(offset_, n);
    offset_ += n;
    return true;
  }

 private:
  std::string_view data_;
  std::size_t offset_ = 0;
};

// Values within count must ascend strictly: the encoder never writes equal
// neighbours, and a list that does not ascend would break the merge-based
// distance that reads it.
template <std::size_t N>
bool readValues(Reader& reader, std::uint16_t count, std::size_t stored,
                std::array<std::uint64_t, N>& values) {
  if (count > N) return false;
  for (std::size_t i = 0; i < stored; ++i) {
    std::uint64_t v;
    if (!reader.get(v)) return false;
    if (i < N) values[i] = v;
  }
  for (std::size_t i = 1; i < count; ++i)
    if (values[i] <= values[i - 1]) return false;
  return true;
}

struct Header {
  std::int64_t built_ns = 0;
  std::uint32_t count = 0;
};

// Magic, version, stamp, count, path blob and root blob: common to both files.
template <class Artifact>
bool readHead(Reader& reader, std::string_view magic, std::uint32_t version, Artifact& out,
              std::uint32_t& count) {
  std::string_view got;
  std::uint32_t file_version;
  std::uint64_t stamp, path_len, root_len;
  if (!reader.bytes(4, got) || got != magic) return false;
  if (!reader.get(file_version) || file_version != version) return false;
  if (!reader.get(stamp) || !reader.get(count) || !reader.get(path_len)) return false;
  out.built_ns = static_cast<std::int64_t>(stamp);
  std::string_view path_blob, root_blob;
  if (!reader.bytes(path_len, path_blob)) return false;
  out.path_blob.assign(path_blob.begin(), path_blob.end());
  auto paths = splitPathBlob(std::string_view(out.path_blob.data(), out.path_blob.size()), count);
  if (!paths) return false;
  out.paths = std::move(*paths);
  if (!reader.get(root_len) || !reader.bytes(root_len, root_blob)) return false;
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

ReadOutcome readArtifact(std::string_view path, std::string& bytes, Error& error) {
  auto file = readRegularFile(path, artifactReadLimit());
  if (file) {
    bytes = std::move(*file);
    return ReadOutcome::Read;
  }
  error = file.error();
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
  out.reserve(28 + k + 8 + j + 3076 * paths.size() + kSignetBytes);
  out += "ATLS";
  putU32(out, kAtlasVersion);
  putU64(out, static_cast<std::uint64_t>(built_ns));
  putU32(out, static_cast<std::uint32_t>(paths.size()));
  putU64(out, k);
  putBlob(out, paths);
  putU64(out, j);
  putBlob(out, roots);
  for (const ByteSketch& sketch : sketches) {
    putU16(out, sketch.count);
    for (std::uint64_t v : sketch.values) putU64(out, v);
  }
  for (const Silhouette& silhouette : silhouettes) {
    putU16(out, silhouette.count);
    for (std::uint64_t v : silhouette.values) putU64(out, v);
  }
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
  for (const Silhouette& s : silhouettes) body += 22 + 8 * std::uint64_t{s.count};
  out.reserve(40 + k + j + body + kSignetBytes);
  out += "FRAG";
  putU32(out, kFragmentIndexVersion);
  putU64(out, static_cast<std::uint64_t>(built_ns));
  putU32(out, static_cast<std::uint32_t>(paths.size()));
  putU64(out, k);
  putBlob(out, paths);
  putU64(out, j);
  putBlob(out, roots);
  putU32(out, static_cast<std::uint32_t>(file_ids.size()));
  for (std::size_t i = 0; i < file_ids.size(); ++i) {
    putU32(out, file_ids[i]);
    putU32(out, ranges[i].start);
    putU32(out, ranges[i].end);
    putU32(out, ranges[i].first_line);
    putU32(out, ranges[i].last_line);
    putU16(out, silhouettes[i].count);
    for (std::uint16_t v = 0; v < silhouettes[i].count; ++v) putU64(out, silhouettes[i].values[v]);
  }
  appendSignet(out);
  return out;
}

namespace {

// Size, magic and signet, then the common head; a reader positioned after it.
template <class Artifact>
std::optional<Reader> openArtifact(std::string_view file, std::string_view magic, std::uint32_t version,
                                   Artifact& artifact, std::uint32_t& count) {
  if (file.size() < 36 || file.substr(0, 4) != magic) return std::nullopt;
  auto payload = verifySignet(file);
  if (!payload) return std::nullopt;
  Reader reader(*payload);
  if (!readHead(reader, magic, version, artifact, count)) return std::nullopt;
  return reader;
}

}  // namespace

std::optional<Atlas> parseAtlas(std::string_view file) {
  Atlas atlas;
  std::uint32_t count = 0;
  std::optional<Reader> opened = openArtifact(file, "ATLS", kAtlasVersion, atlas, count);
  if (!opened) return std::nullopt;
  Reader& reader = *opened;
  // Each file costs 3076 bytes: refuse counts the payload cannot hold before
  // allocating for them.
  if (reader.remaining() / 3076 < count) return std::nullopt;
  atlas.sketches.resize(count);
  atlas.silhouettes.resize(count);
  for (ByteSketch& sketch : atlas.sketches)
    if (!reader.get(sketch.count) || !readValues(reader, sketch.count, 128, sketch.values)) return std::nullopt;
  for (Silhouette& silhouette : atlas.silhouettes)
    if (!reader.get(silhouette.count) || !readValues(reader, silhouette.count, 256, silhouette.values))
      return std::nullopt;
  if (!reader.atEnd()) return std::nullopt;
  return atlas;
}

std::optional<FragmentIndex> parseFragmentIndex(std::string_view file) {
  FragmentIndex index;
  std::uint32_t path_count = 0, fragments = 0;
  std::optional<Reader> opened = openArtifact(file, "FRAG", kFragmentIndexVersion, index, path_count);
  if (!opened) return std::nullopt;
  Reader& reader = *opened;
  if (!reader.get(fragments)) return std::nullopt;
  if (reader.remaining() / 22 < fragments) return std::nullopt;
  index.file_ids.resize(fragments);
  index.ranges.resize(fragments);
  index.silhouettes.resize(fragments);
  for (std::uint32_t i = 0; i < fragments; ++i) {
    FragmentRange& range = index.ranges[i];
    Silhouette& silhouette = index.silhouettes[i];
    if (!reader.get(index.file_ids[i]) || index.file_ids[i] >= path_count) return std::nullopt;
    if (!reader.get(range.start) || !reader.get(range.end) || !reader.get(range.first_line) ||
        !reader.get(range.last_line))
      return std::nullopt;
    // A range must describe bytes in order and lines in order; its bounds
    // against the file's text are checked where the text is read.
    if (range.end < range.start || range.last_line < range.first_line) return std::nullopt;
    if (!reader.get(silhouette.count) || silhouette.count > 256) return std::nullopt;
    if (!readValues(reader, silhouette.count, silhouette.count, silhouette.values)) return std::nullopt;
  }
  if (!reader.atEnd()) return std::nullopt;
  return index;
}

namespace {

// Missing: silent. Unreadable, refused or corrupt: one note, and the caller
// answers live.
template <class Artifact>
std::optional<Artifact> loadArtifact(std::string_view path, std::string_view noun,
                                     std::optional<Artifact> (*parse)(std::string_view)) {
  std::string bytes;
  Error error = Error::None;
  std::optional<Artifact> artifact;
  switch (readArtifact(path, bytes, error)) {
    case ReadOutcome::Missing: return std::nullopt;
    case ReadOutcome::Unreadable:
      noteArtifact("sorvik: " + std::string(noun) + " unreadable (" + std::string(errorName(error)) +
                   ") — answering live; `sorvik index` rebuilds\n");
      return std::nullopt;
    case ReadOutcome::Refused: break;
    case ReadOutcome::Read: artifact = parse(bytes); break;
  }
  if (!artifact)
    noteArtifact("sorvik: corrupt " + std::string(noun) + " at " + std::string(path) +
                 " — answering live; `sorvik index` rebuilds\n");
  return artifact;
}

}  // namespace

std::optional<Atlas> loadAtlas() { return loadArtifact<Atlas>(atlasPath(), "atlas", parseAtlas); }

std::optional<FragmentIndex> loadFragmentIndex() {
  return loadArtifact<FragmentIndex>(fragmentIndexPath(), "fragment index", parseFragmentIndex);
}

}  // namespace sorvik
