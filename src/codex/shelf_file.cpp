#include "codex/shelf_file.h"

#include <bit>
#include <cstring>
#include <vector>

#include "persist/persistence.h"
#include "persist/signet.h"
#include "platform/byte_codec.h"
#include "platform/fs.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

constexpr std::string_view kCodexMagic = "CDX1";

std::uint64_t symbolCount(const Codex& codex, unsigned s) {
  std::uint64_t end = s + 1 < kSymbolCount ? codex.c_array[s + 1] : codex.n;
  return end - codex.c_array[s];
}

// The tree must have the shape of the codes: every node reached once from the
// root, every present symbol's code ending at its own leaf, each side's row
// count equal to what the child holds (the child's length, or the symbol's
// count from the C array), and a missing child only where no row goes. Then
// every rank and access of a walk stays inside its node.
bool treeFollowsCodes(const Codex& codex) {
  const auto& nodes = codex.tree.nodes;
  const auto& lengths = codex.tree.code_lengths;
  const auto& codes = codex.tree.codes;
  for (unsigned s = 0; s < kSymbolCount; ++s)
    if (lengths[s] == 0 && symbolCount(codex, s) != 0) return false;

  struct Visit {
    std::int32_t node;
    unsigned depth;
    std::uint64_t path;
  };
  std::vector<std::uint8_t> visited(nodes.size(), 0);
  std::array<std::uint8_t, kSymbolCount> leaf_seen{};
  std::vector<Visit> stack{{0, 0, 0}};
  visited[0] = 1;
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    const WaveletNode& node = nodes[static_cast<std::size_t>(v.node)];
    std::uint64_t m = node.bits.length();
    std::uint64_t ones = rrrRank(node.bits, m);
    for (unsigned b = 0; b < 2; ++b) {
      std::int32_t link = b ? node.child1 : node.child0;
      std::uint64_t rows = b ? ones : m - ones;
      unsigned depth = v.depth + 1;
      std::uint64_t path = (v.path << 1) | b;
      if (link == kNoChild) {
        if (rows != 0) return false;
      } else if (link >= 0) {
        auto index = static_cast<std::size_t>(link);
        if (visited[index] || depth >= 63 || nodes[index].bits.length() != rows) return false;
        visited[index] = 1;
        stack.push_back({link, depth, path});
      } else {
        auto s = static_cast<unsigned>(~link);
        if (leaf_seen[s] || lengths[s] != depth || codes[s] != path || symbolCount(codex, s) != rows)
          return false;
        leaf_seen[s] = 1;
      }
    }
  }
  for (std::uint8_t seen : visited)
    if (!seen) return false;
  for (unsigned s = 0; s < kSymbolCount; ++s)
    if (lengths[s] != 0 && !leaf_seen[s]) return false;
  return true;
}

bool samplesFitMarker(const Codex& codex) {
  for (std::uint32_t position : codex.samples)
    if (position >= codex.n) return false;
  if (!codex.sample_marker) return true;
  return rrrRank(*codex.sample_marker, codex.n) == codex.samples.size();
}

bool validLink(std::int32_t link, std::uint32_t node_count) {
  if (link == kNoChild) return true;
  if (link >= 0) return static_cast<std::uint32_t>(link) < node_count;
  return link >= -static_cast<std::int32_t>(kSymbolCount);
}

}  // namespace

void codexSerializedSize(Codex& codex) {
  codex.text_length = codex.n - 1;
  std::uint64_t tree = 56 + 9 * kSymbolCount;
  for (const WaveletNode& node : codex.tree.nodes)
    tree += 88 + 8 * bitvectorWordCount(node.bits) + 4 * bitvectorEntryCount(node.bits);
  std::uint64_t samples = 4 * codex.samples.size();
  if (codex.sample_marker)
    samples += 8 * bitvectorWordCount(*codex.sample_marker) + 4 * bitvectorEntryCount(*codex.sample_marker);
  codex.tree_bytes = tree;
  codex.sample_bytes = samples;
  codex.footprint_bytes = 2280 + tree + samples;
}

std::string writeCodexShelf(const CodexShelf& shelf) {
  const Codex& codex = shelf.codex;
  std::string blob;
  blob.reserve(codex.footprint_bytes + 64);  // the sizes counted at build: no regrowth
  blob.append(kCodexMagic);
  putLe<std::uint32_t>(blob, kCodexVersion);
  putLe<std::uint64_t>(blob, codex.n);
  putLe<std::uint32_t>(blob, codex.sample_rate);
  for (std::uint64_t c : codex.c_array) putLe(blob, c);
  for (std::uint8_t length : codex.tree.code_lengths) putLe(blob, length);
  putLe<std::uint32_t>(blob, static_cast<std::uint32_t>(codex.tree.nodes.size()));
  for (const WaveletNode& node : codex.tree.nodes) {
    putLe(blob, node.child0);
    putLe(blob, node.child1);
    writeBitvector(blob, node.bits);
  }
  putLe<std::uint8_t>(blob, codex.sample_marker ? 1 : 0);
  if (codex.sample_marker) writeBitvector(blob, *codex.sample_marker);
  putLe<std::uint64_t>(blob, codex.samples.size());
  if constexpr (std::endian::native == std::endian::little) {
    blob.append(reinterpret_cast<const char*>(codex.samples.data()), 4 * codex.samples.size());
  } else {
    for (std::uint32_t s : codex.samples) putLe(blob, s);
  }
  appendSignet(blob);

  std::string file;
  file.reserve(blob.size() + shelf.path_bytes.size() + 8 * shelf.file_starts.size() + 68);
  file.append(kShelfMagic);
  putLe<std::uint32_t>(file, kShelfVersion);
  putLe<std::uint64_t>(file, shelf.build_time_ns);
  putLe<std::uint32_t>(file, static_cast<std::uint32_t>(shelf.file_starts.size()));
  for (std::uint64_t start : shelf.file_starts) putLe(file, start);
  putLe<std::uint64_t>(file, shelf.path_bytes.size());
  file.append(shelf.path_bytes.data(), shelf.path_bytes.size());
  putLe<std::uint64_t>(file, blob.size());
  file.append(blob);
  appendSignet(file);
  return file;
}

namespace {

// Hashes `artifact` for its signet on a thread of its own while the caller
// parses, since the parse refuses malformed bytes by itself; ok() waits for
// the answer. Where no thread can start, the check runs at once.
class SignetCheck {
 public:
  explicit SignetCheck(std::string_view artifact) : artifact_(artifact) {
    thread_ = Thread::start([this] { valid_ = verifySignet(artifact_).ok(); });
    if (!thread_.joinable()) valid_ = verifySignet(artifact_).ok();
  }
  bool ok() {
    thread_.join();
    return valid_;
  }

 private:
  std::string_view artifact_;
  bool valid_ = false;
  Thread thread_;
};

// How far a read goes: the whole codex, or its header alone (the length, the
// C array and the code lengths), which is what a damaged or foreign file
// fails besides its signets. The nodes' rank directories and the shape
// checks after them take a large shelf a hundred milliseconds and more.
enum class ShelfDepth : std::uint8_t { Header, Whole };

// The blob's fields, its signet left to the caller.
Result<Codex> parseCodex(std::string_view payload, ShelfDepth depth) {
  ByteReader reader{payload, 4};

  Codex codex;
  std::uint32_t version = 0;
  if (failed(reader.read(version)) || version != kCodexVersion) return Error::Corrupt;
  if (failed(reader.read(codex.n)) || codex.n == 0) return Error::Corrupt;
  if (failed(reader.read(codex.sample_rate))) return Error::Corrupt;
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    std::uint64_t& c = codex.c_array[s];
    if (failed(reader.read(c)) || c > codex.n || (s == 0 ? c != 0 : c < codex.c_array[s - 1]))
      return Error::Corrupt;
  }
  std::string_view stored_lengths;
  if (failed(reader.take(kSymbolCount, stored_lengths))) return Error::Corrupt;
  Result<CanonicalCode> code = readCodeLengths(stored_lengths);
  if (!code) return Error::Corrupt;
  codex.tree.code_lengths = code->code_lengths;
  codex.tree.codes = code->codes;
  codex.tree.n = codex.n;
  if (depth == ShelfDepth::Header) return codex;

  std::uint32_t node_count = 0;
  if (failed(reader.read(node_count)) || node_count < 1 || node_count > kSymbolCount) return Error::Corrupt;
  codex.tree.nodes.resize(node_count);
  for (WaveletNode& node : codex.tree.nodes) {
    if (failed(reader.read(node.child0)) || failed(reader.read(node.child1)) || !validLink(node.child0, node_count) ||
        !validLink(node.child1, node_count))
      return Error::Corrupt;
    Result<Bitvector> bits = readBitvectorWords(reader);
    if (!bits) return Error::Corrupt;
    node.bits = std::move(*bits);
  }
  if (codex.tree.nodes[0].bits.length() != codex.n) return Error::Corrupt;

  std::uint8_t flag = 0;
  if (failed(reader.read(flag))) return Error::Corrupt;
  if (flag == 1) {
    Result<Bitvector> marker = readBitvectorWords(reader);
    if (!marker || marker->length() != codex.n) return Error::Corrupt;
    codex.sample_marker = std::move(*marker);
  }
  // Samples and rank directories are rebuilt per vector, the vectors at once.
  std::vector<Bitvector*> vectors;
  for (WaveletNode& node : codex.tree.nodes) vectors.push_back(&node.bits);
  if (codex.sample_marker) vectors.push_back(&*codex.sample_marker);
  if (!finishBitvectors(vectors, processorCount())) return Error::Corrupt;
  std::uint64_t sample_count = 0;
  if (failed(reader.read(sample_count)) || sample_count > codex.n || sample_count > reader.remaining() / 4)
    return Error::Corrupt;
  std::string_view sample_bytes;
  SORVIK_TRY(reader.take(4 * sample_count, sample_bytes));
  codex.samples.resize(sample_count);
  // Millions of samples: one copy where the file's order is the machine's.
  if constexpr (std::endian::native == std::endian::little) {
    if (sample_count != 0) std::memcpy(codex.samples.data(), sample_bytes.data(), sample_bytes.size());
  } else {
    ByteReader samples{sample_bytes};
    for (std::uint32_t& s : codex.samples) SORVIK_TRY(samples.read(s));
  }
  if (reader.remaining() != 0) return Error::Corrupt;

  if (!treeFollowsCodes(codex) || !samplesFitMarker(codex)) return Error::Corrupt;
  codexSerializedSize(codex);
  return codex;
}

Result<Codex> readCodexTo(std::string_view blob, ShelfDepth depth);

// The file's fields, its signet left to the caller.
Result<CodexShelf> parseShelf(std::string_view payload, ShelfDepth depth) {
  ByteReader reader{payload};
  std::uint32_t version = 0;
  CodexShelf shelf;
  std::uint32_t file_count = 0;
  if (payload.size() < 20 || failed(reader.expect(kShelfMagic)) || failed(reader.read(version)) ||
      version != kShelfVersion || failed(reader.read(shelf.build_time_ns)) || failed(reader.read(file_count)) ||
      file_count > payload.size() / 8 || reader.remaining() / 8 < file_count)
    return Error::Corrupt;
  shelf.file_starts.resize(file_count);
  for (std::uint32_t i = 0; i < file_count; ++i) {
    std::uint64_t& start = shelf.file_starts[i];
    SORVIK_TRY(reader.read(start));
    if (i == 0 ? start != 0 : start <= shelf.file_starts[i - 1]) return Error::Corrupt;
  }
  std::uint64_t table_bytes = 0;
  std::string_view table;
  if (failed(reader.read(table_bytes)) || table_bytes > reader.remaining() || failed(reader.take(table_bytes, table)))
    return Error::Corrupt;
  shelf.path_bytes.assign(table.begin(), table.end());
  Result<ByteList> paths =
      splitExactNulList(std::string_view(shelf.path_bytes.data(), shelf.path_bytes.size()), file_count);
  if (!paths) return Error::Corrupt;
  shelf.paths = std::move(*paths);

  std::uint64_t blob_bytes = 0;
  if (failed(reader.read(blob_bytes)) || blob_bytes != reader.remaining()) return Error::Corrupt;
  Result<Codex> codex = readCodexTo(reader.rest(), depth);
  if (!codex) return Error::Corrupt;
  shelf.codex = std::move(*codex);
  if (file_count > 0 && shelf.file_starts.back() >= shelf.codex.n - 1) return Error::Corrupt;
  return shelf;
}

// Each layer's signet is hashed beside the parse of what it covers.
Result<Codex> readCodexTo(std::string_view blob, ShelfDepth depth) {
  if (blob.size() < 40 || blob.substr(0, 4) != kCodexMagic) return Error::Corrupt;
  SignetCheck signet(blob);
  Result<Codex> codex = parseCodex(blob.substr(0, blob.size() - kSignetBytes), depth);
  if (!signet.ok()) return Error::Corrupt;
  return codex;
}

Result<CodexShelf> loadShelfTo(std::string_view file, ShelfDepth depth) {
  if (file.size() < kSignetBytes) return Error::Corrupt;
  SignetCheck signet(file);
  Result<CodexShelf> shelf = parseShelf(file.substr(0, file.size() - kSignetBytes), depth);
  if (!signet.ok()) return Error::Corrupt;
  return shelf;
}

// A FIFO, device or oversized file in the shelf's place is no shelf.
Result<MappedFile> mapShelf(std::string_view path) {
  Result<MappedFile> file = MappedFile::openRegular(path, shelfReadLimit());
  if (!file && (file.error() == Error::Unsupported || file.error() == Error::FileTooBig)) return Error::Corrupt;
  return file;
}

}  // namespace

Result<Codex> readCodex(std::string_view blob) { return readCodexTo(blob, ShelfDepth::Whole); }

Result<CodexShelf> loadCodexShelf(std::string_view file) { return loadShelfTo(file, ShelfDepth::Whole); }

Error checkCodexShelf(std::string_view file) {
  Result<CodexShelf> header = loadShelfTo(file, ShelfDepth::Header);
  return header ? Error::None : Error::Corrupt;
}

// The shelf mapped, not copied: the load copies what it keeps anyway, and
// the mapping is dropped once the shelf is built from it. The shelf is only
// ever replaced by a rename, so the mapped file cannot shrink under it.
Result<CodexShelf> openCodexShelf(std::string_view path) {
  Result<MappedFile> file = mapShelf(path);
  if (!file) return file.error();
  static_cast<void>(file->prefetch());  // advice only
  Result<CodexShelf> shelf = loadCodexShelf(file->text());
  if (!shelf) return Error::Corrupt;
  return shelf;
}

Error checkCodexShelfFile(std::string_view path) {
  Result<MappedFile> file = mapShelf(path);
  if (!file) return file.error();
  return checkCodexShelf(file->text());
}

std::uint64_t shelfReadLimit() {
  std::uint64_t limit = artifactReadLimit();
  return limit > UINT64_MAX / 2 ? UINT64_MAX : limit * 2;
}

}  // namespace sorvik
