/*
 * Reads, checks and writes the binary files of a warm generation: the trigram index, its list of
 * paths, the codicil and the crest sidecar. Each reader checks magic, version, header fields,
 * sizes and the signet before building a view whose spans point into the caller's bytes, so those
 * bytes must outlive the view. A trigram index is a sorted key table with parallel offset and
 * count tables into a blob of delta-coded varint posting lists; a codicil carries its own embedded
 * trigram index, read by the same code. A crest holds one byte per document per lane plus overflow
 * entries for larger values; writeCrest lays out exactly what readCrest accepts, and the three
 * digests tie a crest to the schema, the dictionary and the index and paths bytes it was built
 * from.
 */
#include "warm/warm_formats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "corpus/changed_files.h"
#include "platform/byte_codec.h"
#include "platform/paths.h"

namespace sorvik {

// Headers and tables are reinterpreted directly as native integers (see u32Array), which matches
// the on-disk order only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the warm files are little-endian and read in place");

namespace {

using Bytes = std::span<const std::uint8_t>;

// Views the same bytes as characters, for magic comparisons and for signet and digest calls that
// take text.
std::string_view asText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Field offsets of the three headers.
namespace index_field {
// Offsets are from the file start; the first 8 bytes of each header hold the magic.
constexpr std::size_t kVersion = 8;           // u32
constexpr std::size_t kDocCount = 12;         // u32
constexpr std::size_t kKeyCount = 16;         // u64
constexpr std::size_t kTotalPostings = 24;    // u64
constexpr std::size_t kTables = 32;           // keys, offsets, counts: u32 each
// The header and the signet: what a file of no keys holds.
constexpr std::size_t kFixedBytes = kTables + kSignetBytes;
}  // namespace index_field

namespace codicil_field {
// kIdentity is also where the variable parts begin: identity, ids, always ids, records, new paths,
// embedded index, then the signet.
constexpr std::size_t kStamp = 8;             // i64
constexpr std::size_t kBaseDocCount = 16;     // u32
constexpr std::size_t kRecordCount = 20;      // u32
constexpr std::size_t kNewCount = 24;         // u32
constexpr std::size_t kAlwaysCount = 28;      // u32
constexpr std::size_t kIdentityLength = 32;   // u32
constexpr std::size_t kNewPathBytes = 40;     // u64
constexpr std::size_t kIndexBytes = 48;       // u64
constexpr std::size_t kIdentity = 56;         // the end of the fixed header
}  // namespace codicil_field

namespace crest_field {
constexpr std::size_t kVersion = 8;           // u16
constexpr std::size_t kHeaderSize = 10;       // u16
constexpr std::size_t kConstant7 = 12;        // u32
constexpr std::size_t kDocCount = 16;         // u32
constexpr std::size_t kClassCount = 20;       // u16
constexpr std::size_t kMaxRank = 22;          // u8
constexpr std::size_t kConstant1 = 23;        // u8
constexpr std::size_t kConstant2 = 24;        // u8
constexpr std::size_t kReserved3 = 25;        // three zero bytes
constexpr std::size_t kLaneCount = 28;        // u32
constexpr std::size_t kOverflowCount = 32;    // u32
constexpr std::size_t kReserved4 = 36;        // u32 zero
constexpr std::size_t kLaneIndexOffset = 40;  // u64
constexpr std::size_t kCellOffset = 48;       // u64
constexpr std::size_t kOverflowOffset = 56;   // u64
constexpr std::size_t kTrailerOffset = 64;    // u64
constexpr std::size_t kDigests = 72;          // schema, dictionary, build binding
constexpr std::size_t kReservedTail = 168;    // 24 zero bytes
constexpr std::size_t kHeaderBytes = 192;
constexpr std::size_t kOverflowEntryBytes = 6;  // u32 document, u16 value
}  // namespace crest_field

// A u32 array inside a file whose alignment was checked.
std::span<const std::uint32_t> u32Array(Bytes bytes, std::uint64_t offset, std::uint64_t count) {
  // No bounds or alignment check here: callers first prove that offset + 4 * count fits and that
  // the base and offset leave the array 4-byte aligned.
  return {reinterpret_cast<const std::uint32_t*>(bytes.data() + offset), static_cast<std::size_t>(count)};
}

bool aligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// Rounds up to a multiple of 8: pad8(0) = 0, pad8(5) = 8, pad8(8) = 8, pad8(13) = 16.
std::uint64_t pad8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

// True for zero or one id, so empty sections pass.
bool strictlyAscending(std::span<const std::uint32_t> ids) {
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i - 1] >= ids[i]) return false;
  return true;
}

// Reads one LEB128 value of at most five bytes with no redundant final zero
// group and below 2^32; advances `pos`.
bool readVarint(Bytes bytes, std::size_t& pos, std::uint32_t& value) {
  // Accumulated in 64 bits so a fifth byte can carry bits past 2^32 and be caught instead of
  // wrapping.
  std::uint64_t v = 0;
  for (unsigned i = 0; i < 5; ++i) {
    if (pos >= bytes.size()) return false;
    std::uint8_t byte = bytes[pos++];
    // Little-endian groups of seven: the bytes 0x81 0x01 give 1 + (1 << 7) = 129.
    v |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      // A last byte of zero after earlier bytes adds nothing, so 0x80 0x00 is refused; this keeps
      // one encoding per value.
      if (i > 0 && byte == 0) return false;
      if (v >= (std::uint64_t{1} << 32)) return false;
      value = static_cast<std::uint32_t>(v);
      return true;
    }
  }
  // Five bytes all with the continuation bit set.
  return false;  // a sixth byte
}

// Class i (0 to 14) has two more copies, at 15 + i with the suffix "+u" and at 30 + i with "+cp";
// classNames and buildMembership both keep this order.
constexpr const char* kBaseClassNames[15] = {
    "digit", "hex",   "upper",  "lower", "alpha",  "word",       "space",     "punct",
    "literal_space", "dot", "quote", "lparen", "slash", "underscore", "assign_sep"};

// Both bounds are inclusive, as the loop in buildMembership runs while b <= hi.
struct ByteRange {
  std::uint8_t lo, hi;
};

// The byte sets of the fifteen base classes.
constexpr std::initializer_list<ByteRange> kBaseClassRanges[15] = {
    {{0x30, 0x39}},
    {{0x30, 0x39}, {0x41, 0x46}, {0x61, 0x66}},
    {{0x41, 0x5A}},
    {{0x61, 0x7A}},
    {{0x41, 0x5A}, {0x61, 0x7A}},
    {{0x30, 0x39}, {0x41, 0x5A}, {0x5F, 0x5F}, {0x61, 0x7A}},
    {{0x09, 0x0D}, {0x20, 0x20}},
    {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x5E}, {0x60, 0x60}, {0x7B, 0x7E}},
    {{0x20, 0x20}},
    {{0x2E, 0x2E}},
    {{0x22, 0x22}, {0x27, 0x27}},
    {{0x28, 0x28}},
    {{0x2F, 0x2F}, {0x5C, 0x5C}},
    {{0x5F, 0x5F}},
    {{0x3A, 0x3A}, {0x3D, 0x3D}},
};

// Order: the 15 base names, their "+u" copies, their "+cp" copies, then three exact names at 45 to
// 47; this order is written into the schema and dictionary blocks, so reordering changes both
// digests.
std::array<std::string, kCrestClasses> buildClassNames() {
  std::array<std::string, kCrestClasses> names;
  for (std::size_t i = 0; i < 15; ++i) {
    names[i] = kBaseClassNames[i];
    names[15 + i] = std::string(kBaseClassNames[i]) + "+u";
    names[30 + i] = std::string(kBaseClassNames[i]) + "+cp";
  }
  names[45] = "exact:nd";
  names[46] = "exact:letter";
  names[47] = "exact:white_space";
  return names;
}

// Built once on first use and shared afterwards.
const std::array<std::string, kCrestClasses>& classNames() {
  static const std::array<std::string, kCrestClasses> names = buildClassNames();
  return names;
}

// Bit c of table[b] says byte b belongs to class c; every base-class byte sets all three copies of
// its class.
std::array<std::uint64_t, 256> buildMembership() {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t cls = 0; cls < 15; ++cls) {
    for (ByteRange range : kBaseClassRanges[cls]) {
      for (unsigned b = range.lo; b <= range.hi; ++b) {
        table[b] |= std::uint64_t{1} << cls;
        table[b] |= std::uint64_t{1} << (15 + cls);
        table[b] |= std::uint64_t{1} << (30 + cls);
      }
    }
    // Every byte from 0x80 up joins each "+u" class and every byte from 0xC0 up each "+cp" class,
    // on top of their base bytes. Bits 45 to 47 are never set by this table.
    for (unsigned b = 0x80; b <= 0xFF; ++b) table[b] |= std::uint64_t{1} << (15 + cls);
    for (unsigned b = 0xC0; b <= 0xFF; ++b) table[b] |= std::uint64_t{1} << (30 + cls);
  }
  return table;
}

// Field names are NUL-terminated so neighbouring fields cannot run together.
void appendField(std::string& out, std::string_view name) {
  out += name;
  out += '\0';
}

// The 256 masks as 2048 raw bytes in host order, which the static_assert pins to little-endian.
std::string_view membershipBytes() {
  const auto& table = crestMembership();
  return {reinterpret_cast<const char*>(table.data()), table.size() * sizeof(std::uint64_t)};
}

// Each entry is a NUL-terminated label followed by its value in little-endian; variable-length
// values carry a u16 length first. Any change here changes the schema digest and so refuses every
// crest written before it.
std::string buildSchemaBlock() {
  std::string out;
  appendField(out, "orbanex/crest-sidecar-semantic-schema");
  appendField(out, "format-version/u16le");
  putLe<std::uint16_t>(out, 6);
  appendField(out, "class-count/u8");
  putLe<std::uint8_t>(out, 48);
  appendField(out, "max-rank/u8");
  putLe<std::uint8_t>(out, 4);
  appendField(out, "element-width/u8");
  putLe<std::uint8_t>(out, 2);
  appendField(out, "class-order/nul-separated");
  std::string order;
  for (const std::string& name : classNames()) {
    if (!order.empty()) order += '\0';
    order += name;
  }
  // The class order is NUL-separated, not NUL-terminated, so its length has no trailing NUL.
  putLe<std::uint16_t>(out, static_cast<std::uint16_t>(order.size()));
  out += order;
  appendField(out, "saturation-cap/u16le");
  putLe<std::uint16_t>(out, 0xFFFF);
  appendField(out, "element-interpretation/utf8");
  constexpr std::string_view kInterpretation =
      "q longest disjoint maximal runs per predicate and document; exact UCD lanes count "
      "decoded scalars; saturated at the numeric cap";
  putLe<std::uint16_t>(out, static_cast<std::uint16_t>(kInterpretation.size()));
  out += kInterpretation;
  appendField(out, "membership-table/u64le-x256");
  // 256 masks of 8 bytes each.
  putLe<std::uint16_t>(out, 2048);
  out += membershipBytes();
  return out;
}

// Unlike the schema block, the names here are each NUL-terminated and the membership bytes follow
// with no length prefix.
std::string buildDictionaryBlock() {
  std::string out;
  appendField(out, "orbanex/crest-dictionary");
  appendField(out, "unicode-version");
  appendField(out, "16.0.0");
  appendField(out, "class-order");
  for (const std::string& name : classNames()) appendField(out, name);
  appendField(out, "membership/u64le-x256");
  out += membershipBytes();
  return out;
}

// The explicit length keeps the trailing NUL in the 28 bytes of the tag.
constexpr std::string_view kBuildBindingTag{"orbanex/crest-build-binding\0", 28};

// The three digests sit back to back, 32 bytes each, in the order schema, dictionary, build
// binding, as writeCrest stores them.
bool sameDigests(Bytes at, const CrestDigests& digests) {
  return std::memcmp(at.data(), digests.schema.data(), 32) == 0 &&
         std::memcmp(at.data() + 32, digests.dictionary.data(), 32) == 0 &&
         std::memcmp(at.data() + 64, digests.build_binding.data(), 32) == 0;
}

bool allZero(Bytes bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// ---- trigram index ----

std::optional<std::vector<std::string_view>> readPathsList(std::string_view bytes, std::uint64_t doc_count,
                                                           std::span<const std::string_view> roots) {
  // Roots become relative keys to match paths against; a single absolute root clears the keys, and
  // then every path is accepted.
  std::vector<std::string_view> root_keys;
  for (std::string_view root : roots) {
    const std::string_view key = normalizePathArg(root);
    if (isAbsolutePath(key)) {
      root_keys.clear();
      break;
    }
    root_keys.push_back(key);
  }
  // With relative roots, an absolute path or one outside every root refuses the whole list.
  auto underARoot = [&](std::string_view path) {
    if (root_keys.empty()) return true;
    if (isAbsolutePath(path)) return false;
    return std::any_of(root_keys.begin(), root_keys.end(),
                       [&](std::string_view key) { return isUnderRoot(path, key); });
  };
  // Bytes below 0x20 and 0x7F; this also rejects newlines in paths.
  auto isControl = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  };

  // Every path takes two bytes at least: one of its own and its NUL.
  if (doc_count > bytes.size() / 2) return std::nullopt;
  // Reserving is bounded by the check above, so a huge doc_count in a small file cannot force a
  // large allocation.
  std::vector<std::string_view> paths;
  paths.reserve(static_cast<std::size_t>(doc_count));
  while (!bytes.empty()) {
    const std::size_t nul = bytes.find('\0');
    // Each path must end in NUL and be non-empty; a file of zero bytes yields an empty list,
    // accepted only when doc_count is 0.
    if (nul == std::string_view::npos || nul == 0) return std::nullopt;  // unterminated, or empty
    const std::string_view path = bytes.substr(0, nul);
    if (std::any_of(path.begin(), path.end(), isControl) || !underARoot(path)) return std::nullopt;
    // Refused as soon as a path past doc_count appears, rather than after reading them all.
    if (paths.size() == doc_count) return std::nullopt;
    paths.push_back(path);
    bytes.remove_prefix(nul + 1);
  }
  if (paths.size() != doc_count) return std::nullopt;
  return paths;
}

// Only locates the tables and the blob; checkTrigramTables and decodePostingList check their
// contents.
Result<TrigramIndexView> parseTrigramIndex(Bytes bytes) {
  using namespace index_field;
  if (bytes.size() < kTables || asText(bytes.first(8)) != kTrigramIndexMagic) return Error::Corrupt;
  if (loadLe<std::uint32_t>(bytes.data() + kVersion) != kTrigramIndexVersion) return Error::VersionMismatch;
  std::uint32_t doc_count = loadLe<std::uint32_t>(bytes.data() + kDocCount);
  std::uint64_t keys = loadLe<std::uint64_t>(bytes.data() + kKeyCount);
  std::uint64_t total = loadLe<std::uint64_t>(bytes.data() + kTotalPostings);
  // The total must fit the u32 field of the view.
  if (total >= (std::uint64_t{1} << 32)) return Error::Corrupt;
  // The first test keeps 12 * keys + kFixedBytes from overflowing; with keys = 2 the tables take
  // 24 bytes from kTables on, and the blob is what remains before the signet.
  if (keys > (UINT64_MAX - kFixedBytes) / 12 || 12 * keys + kFixedBytes > bytes.size()) return Error::Corrupt;
  // The three u32 tables are read in place, and kTables is a multiple of 4, so the base must be
  // 4-aligned.
  if (!aligned(bytes.data(), 4)) return Error::Corrupt;
  TrigramIndexView view;
  view.keys = u32Array(bytes, kTables, keys);
  view.offsets = u32Array(bytes, kTables + 4 * keys, keys);
  view.counts = u32Array(bytes, kTables + 8 * keys, keys);
  // The blob ends where the signet begins, because kFixedBytes includes the signet.
  view.blob = bytes.subspan(kTables + 12 * keys, bytes.size() - 12 * keys - kFixedBytes);
  view.doc_count = doc_count;
  view.total_postings = static_cast<std::uint32_t>(total);
  view.borrowed = true;
  return view;
}

// Tables must be parallel and keys strictly ascending; each list's byte span runs from its offset
// to the next offset, or to the blob's end for the last.
Error checkTrigramTables(const TrigramIndexView& view) {
  std::size_t q = view.keys.size();
  if (view.offsets.size() != q || view.counts.size() != q) return Error::Corrupt;
  // An index with no keys must have no blob and no postings.
  if (q == 0) return view.blob.empty() && view.total_postings == 0 ? Error::None : Error::Corrupt;
  if (view.offsets[0] != 0) return Error::Corrupt;
  std::uint64_t sum = 0;
  for (std::size_t j = 0; j < q; ++j) {
    if (j > 0 && view.keys[j - 1] >= view.keys[j]) return Error::Corrupt;
    std::uint64_t count = view.counts[j];
    // Each trigram is in at least one document and in no more documents than exist.
    if (count < 1 || count > view.doc_count) return Error::Corrupt;
    std::uint64_t start = view.offsets[j];
    std::uint64_t end = j + 1 < q ? view.offsets[j + 1] : view.blob.size();
    if (start > end || end > view.blob.size()) return Error::Corrupt;
    // Each posting is a varint of 1 to 5 bytes, so a list of 3 postings spans 3 to 15 bytes.
    if (end - start < count || end - start > 5 * count) return Error::Corrupt;
    sum += count;
  }
  // Counts must add up to the header's total, which catches a header that disagrees with its
  // tables.
  return sum == view.total_postings ? Error::None : Error::Corrupt;
}

// Repeats the table checks, so it can be called on a view that checkTrigramTables has not checked.
Result<std::span<const std::uint8_t>> postingSpan(const TrigramIndexView& view, std::size_t position) {
  if (position >= view.keys.size() || view.offsets.size() != view.keys.size() ||
      view.counts.size() != view.keys.size())
    return Error::Corrupt;
  std::uint64_t start = view.offsets[position];
  std::uint64_t end = position + 1 < view.offsets.size() ? view.offsets[position + 1] : view.blob.size();
  if (start > end || end > view.blob.size()) return Error::Corrupt;
  return view.blob.subspan(start, end - start);
}

// With an empty `out` the list is only checked; otherwise `out` must hold at least `count` ids.
Result<std::uint32_t> decodePostingList(Bytes bytes, std::uint32_t count, std::uint32_t doc_count,
                                        std::span<std::uint32_t> out) {
  if (count < 1 || count > doc_count || bytes.empty()) return Error::Corrupt;
  if (!out.empty() && out.size() < count) return Error::Corrupt;
  std::size_t pos = 0;
  // Ids add up in 64 bits so a delta that goes past 2^32 is caught by the doc_count check, not
  // wrapped.
  std::uint64_t id = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t value;
    if (!readVarint(bytes, pos, value)) return Error::Corrupt;
    if (i == 0) {
      id = value;
    } else {
      // The first value is an absolute id and each later one a gap to the previous id; a zero gap
      // would repeat an id, so lists stay strictly ascending. Bytes 03 02 05 with count 3 decode
      // to 3, 5, 10.
      if (value == 0) return Error::Corrupt;
      id += value;
    }
    if (id >= doc_count) return Error::Corrupt;
    if (!out.empty()) out[i] = static_cast<std::uint32_t>(id);
  }
  // Every byte of the span must be used; trailing bytes mean the count and the bytes disagree.
  if (pos != bytes.size()) return Error::Corrupt;
  return count;
}

// The signet is checked first, over the whole file, before any field is trusted; then the header,
// the tables, and every posting list is decoded once for checking only.
Result<TrigramIndexView> readTrigramIndex(Bytes bytes) {
  if (!verifySignet(asText(bytes))) return Error::Corrupt;
  auto view = parseTrigramIndex(bytes);
  if (!view) return view.error();
  SORVIK_TRY(checkTrigramTables(*view));
  for (std::size_t j = 0; j < view->keys.size(); ++j) {
    auto span = postingSpan(*view, j);
    if (!span) return span.error();
    SORVIK_TRY(decodePostingList(*span, view->counts[j], view->doc_count));
  }
  return view;
}

// Binary search over strictly ascending ids; returns the position of `value` or nothing.
std::optional<std::size_t> containsSortedId(std::span<const std::uint32_t> ids, std::uint32_t value) {
  std::size_t lo = 0, hi = ids.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (ids[mid] == value) return mid;
    if (ids[mid] < value) lo = mid + 1; else hi = mid;
  }
  return std::nullopt;
}

// ---- codicil ----

CodicilView readCodicil(Bytes bytes, std::uint32_t base_doc_count, std::string_view generation) {
  // Every refusal returns this default view, which readers tell apart by its cleared `valid` flag
  // instead of an error code.
  const CodicilView refused{};
  // The header must be whole and the base 8-aligned, since the sections start at multiples of 8
  // and their u32 arrays are read in place.
  if (bytes.size() < codicil_field::kIdentity || asText(bytes.first(8)) != kCodicilMagic) return refused;
  if (!aligned(bytes.data(), 8)) return refused;
  if (loadLe<std::uint32_t>(bytes.data() + codicil_field::kBaseDocCount) != base_doc_count) return refused;
  std::uint64_t n = loadLe<std::uint32_t>(bytes.data() + codicil_field::kRecordCount);
  std::uint64_t k = loadLe<std::uint32_t>(bytes.data() + codicil_field::kNewCount);
  std::uint64_t t = loadLe<std::uint32_t>(bytes.data() + codicil_field::kAlwaysCount);
  std::uint64_t v = loadLe<std::uint32_t>(bytes.data() + codicil_field::kIdentityLength);
  std::uint64_t w = loadLe<std::uint64_t>(bytes.data() + codicil_field::kNewPathBytes);
  std::uint64_t b = loadLe<std::uint64_t>(bytes.data() + codicil_field::kIndexBytes);
  std::uint64_t size = bytes.size();
  // n counts all records: k new documents and n - k changed base documents; t always ids are among
  // them; the identity holds 1 to 128 bytes.
  if (n < 1 || k > n || t > n || v < 1 || v > 128 || w > size || b > size) return refused;
  // New documents take ids base_doc_count to base_doc_count + k - 1, which must fit a u32.
  if (std::uint64_t{base_doc_count} + k >= (std::uint64_t{1} << 32)) return refused;

  // Each section starts at a multiple of 8: with v = 5, n = 3, t = 1, ids start at 64, always ids
  // at 80 and records at 88.
  const std::uint64_t identity_at = codicil_field::kIdentity;
  const std::uint64_t ids_at = identity_at + pad8(v);
  const std::uint64_t always_at = ids_at + pad8(4 * n);
  const std::uint64_t records_at = always_at + pad8(4 * t);
  const std::uint64_t paths_at = records_at + kCrestRecordBytes * n;
  const std::uint64_t index_at = paths_at + pad8(w);
  // The computed layout must use every byte exactly, leaving nothing unaccounted between the
  // embedded index and the signet.
  if (index_at + b + kSignetBytes != size) return refused;
  // The signet is checked only after the layout adds up, and before any section content is read.
  if (!verifySignet(asText(bytes))) return refused;
  // The codicil must name this generation, so a codicil left from another generation is refused.
  if (asText(bytes.subspan(identity_at, v)) != generation) return refused;

  auto ids = u32Array(bytes, ids_at, n);
  // The first n - k ids are changed base documents and the last k are new.
  std::uint64_t changed = n - k;
  // Changed ids are strictly ascending and all below base_doc_count.
  if (!strictlyAscending(ids.first(changed))) return refused;
  if (changed > 0 && ids[changed - 1] >= base_doc_count) return refused;
  // New ids run on from the base without gaps: with base_doc_count 100 and k = 2 they must be 100
  // and 101.
  for (std::uint64_t j = 0; j < k; ++j)
    if (ids[changed + j] != base_doc_count + j) return refused;

  // Always ids must be ascending base documents that are also among the changed ids.
  auto always = u32Array(bytes, always_at, t);
  if (!strictlyAscending(always)) return refused;
  for (std::uint32_t id : always)
    if (id >= base_doc_count || !containsSortedId(ids.first(changed), id)) return refused;

  std::string_view paths = asText(bytes.subspan(paths_at, w));
  // New paths are k non-empty names, each NUL-terminated: with no new documents the section is
  // empty; otherwise it ends in NUL, holds exactly k NULs and never two in a row.
  if (k == 0) {
    if (w != 0) return refused;
  } else {
    if (w == 0 || paths.back() != '\0') return refused;
    if (static_cast<std::uint64_t>(std::count(paths.begin(), paths.end(), '\0')) != k) return refused;
    if (paths.find(std::string_view("\0\0", 2)) != std::string_view::npos) return refused;
  }

  // The embedded index covers the n records, so its document ids are record positions, not
  // generation ids.
  auto embedded = readTrigramIndex(bytes.subspan(index_at, b));
  if (!embedded || embedded->doc_count != n) return refused;

  CodicilView view;
  view.stamp = loadLe<std::int64_t>(bytes.data() + codicil_field::kStamp);
  view.ids = ids;
  view.always_ids = always;
  view.records = bytes.subspan(records_at, kCrestRecordBytes * n);
  view.new_paths = paths;
  view.trigrams = *embedded;
  view.new_count = static_cast<std::uint32_t>(k);
  view.valid = true;
  return view;
}

// ---- crest ----

CrestLayout crestLayout(std::uint64_t doc_count, unsigned max_rank, std::uint64_t overflow_count) {
  // A layout with an unsupported rank keeps `valid` clear.
  CrestLayout layout;
  if (max_rank != 1 && max_rank != 2 && max_rank != 4) return layout;
  // One lane per class per rank; the lane index has one more u32 entry than lanes, so lane L's
  // overflow entries run from entry L to entry L + 1.
  layout.lanes = kCrestClasses * max_rank;
  layout.lane_index_offset = crest_field::kHeaderBytes;
  // After the fixed header come the lane index, then one byte per document per lane, then 6-byte
  // overflow entries, then the signet.
  layout.cell_offset = layout.lane_index_offset + 4 * (layout.lanes + 1);
  layout.overflow_offset = layout.cell_offset + doc_count * layout.lanes;
  layout.trailer_offset = layout.overflow_offset + crest_field::kOverflowEntryBytes * overflow_count;
  layout.file_size = layout.trailer_offset + kSignetBytes;
  layout.valid = true;
  return layout;
}

// A record holds u16 values rank-major: rank r, class c sits at byte 2 * (r * kCrestClasses + c).
std::uint16_t crestRecordValue(std::span<const std::uint8_t> record, std::size_t rank, std::size_t cls) {
  return loadLe<std::uint16_t>(record.data() + 2 * (rank * kCrestClasses + cls));
}

void setCrestRecordValue(std::span<std::uint8_t> record, std::size_t rank, std::size_t cls,
                         std::uint16_t value) {
  storeLe<std::uint16_t>(record.data() + 2 * (rank * kCrestClasses + cls), value);
}

// Refuses, with a view whose `valid` is clear, any file whose header, layout, digests or overflow
// entries disagree with what is expected.
CrestView readCrest(Bytes bytes, const ExpectedCrest& expected) {
  const CrestView refused{};
  const CrestDigests& want = expected.digests;
  // An all-zero expected digest is never accepted, so a crest cannot be matched against unset
  // digests.
  if (!isDigestSet(want.schema) || !isDigestSet(want.dictionary) || !isDigestSet(want.build_binding))
    return refused;
  if (bytes.size() < 224) return refused;
  const std::uint8_t* h = bytes.data();
  using namespace crest_field;
  // Rank, document count and overflow count come from the header, and layout offsets are then
  // rebuilt from them rather than read.
  unsigned q = h[kMaxRank];
  std::uint32_t n = loadLe<std::uint32_t>(h + kDocCount);
  std::uint32_t m = loadLe<std::uint32_t>(h + kOverflowCount);
  if (asText(bytes.first(8)) != kCrestMagic || loadLe<std::uint16_t>(h + kVersion) != 6 ||
      loadLe<std::uint16_t>(h + kHeaderSize) != kHeaderBytes || loadLe<std::uint32_t>(h + kConstant7) != 7 ||
      n != expected.doc_count || loadLe<std::uint16_t>(h + kClassCount) != kCrestClasses ||
      q != expected.max_rank || (q != 1 && q != 2 && q != 4) || h[kConstant1] != 1 || h[kConstant2] != 2 ||
      !allZero(bytes.subspan(kReserved3, 3)) || loadLe<std::uint32_t>(h + kReserved4) != 0)
    return refused;
  // Every stored offset and the lane count must equal the recomputed layout, and the file size
  // must match it exactly.
  CrestLayout layout = crestLayout(n, q, m);
  if (loadLe<std::uint32_t>(h + kLaneCount) != layout.lanes ||
      loadLe<std::uint64_t>(h + kLaneIndexOffset) != layout.lane_index_offset ||
      loadLe<std::uint64_t>(h + kCellOffset) != layout.cell_offset ||
      loadLe<std::uint64_t>(h + kOverflowOffset) != layout.overflow_offset ||
      loadLe<std::uint64_t>(h + kTrailerOffset) != layout.trailer_offset || layout.file_size != bytes.size())
    return refused;
  if (!sameDigests(bytes.subspan(kDigests, 3 * 32), want) ||
      !allZero(bytes.subspan(kReservedTail, kHeaderBytes - kReservedTail)))
    return refused;

  // Cells are lane-major: the byte of document d in lane L is at L * n + d.
  Bytes lane_index = bytes.subspan(layout.lane_index_offset, 4 * (layout.lanes + 1));
  Bytes cells = bytes.subspan(layout.cell_offset, std::size_t{n} * layout.lanes);
  Bytes overflow = bytes.subspan(layout.overflow_offset, kOverflowEntryBytes * std::size_t{m});
  // Entry 0 must be 0 and the last must be m, so the lane ranges together cover every overflow
  // entry.
  auto entry = [&](std::size_t lane) { return loadLe<std::uint32_t>(lane_index.data() + 4 * lane); };
  if (entry(0) != 0 || entry(layout.lanes) != m) return refused;
  for (std::size_t lane = 0; lane < layout.lanes; ++lane) {
    std::uint32_t start = entry(lane), end = entry(lane + 1);
    if (start > end || end > m) return refused;
    std::uint64_t previous = 0;
    // Within a lane, entries are strictly ascending by document, which crestValue's binary search
    // relies on.
    for (std::uint32_t e = start; e < end; ++e) {
      const std::uint8_t* at = overflow.data() + kOverflowEntryBytes * std::size_t{e};
      std::uint32_t doc = loadLe<std::uint32_t>(at);
      std::uint16_t value = loadLe<std::uint16_t>(at + 4);
      // An overflow entry only exists for a cell of 255 and holds a value of 256 or more.
      if (doc >= n || value < 256 || cells[lane * n + doc] != 255) return refused;
      if (e > start && doc <= previous) return refused;
      previous = doc;
    }
  }
  // The signet is checked last, after the cheaper structural checks.
  if (!verifySignet(asText(bytes))) return refused;

  CrestView view;
  view.cells = cells;
  view.lane_index = lane_index;
  view.overflow = overflow;
  view.doc_count = n;
  view.max_rank = static_cast<std::uint8_t>(q);
  view.digests = want;
  view.valid = true;
  return view;
}

// True when the file is a well-formed crest for the same schema and dictionary but built against
// different index or paths bytes: its own build binding is substituted and the file is read again.
bool crestBoundElsewhere(Bytes bytes, const ExpectedCrest& expected) {
  if (bytes.size() < crest_field::kDigests + 3 * 32) return false;
  ExpectedCrest own = expected;
  std::memcpy(own.digests.build_binding.data(), bytes.data() + crest_field::kDigests + 64, 32);
  // Equal bindings return false here even if the file reads, since that case is not bound
  // elsewhere.
  return own.digests.build_binding != expected.digests.build_binding && readCrest(bytes, own).valid;
}

// Cells below 255 are the value itself; 255 means look in the lane's overflow entries.
std::uint16_t crestValue(const CrestView& crest, std::size_t lane, std::uint32_t doc) {
  std::uint8_t cell = crest.cells[lane * crest.doc_count + doc];
  if (cell != 255) return cell;
  std::uint32_t lo = loadLe<std::uint32_t>(crest.lane_index.data() + 4 * lane);
  std::uint32_t hi = loadLe<std::uint32_t>(crest.lane_index.data() + 4 * (lane + 1));
  // Binary search over the lane's entries, which are ascending by document.
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    const std::uint8_t* at = crest.overflow.data() + crest_field::kOverflowEntryBytes * std::size_t{mid};
    std::uint32_t entry_doc = loadLe<std::uint32_t>(at);
    if (entry_doc == doc) return loadLe<std::uint16_t>(at + 4);
    if (entry_doc < doc) lo = mid + 1; else hi = mid;
  }
  // A 255 cell with no overflow entry stores exactly 255, since writeCrest adds entries only for
  // values above 255; a value of 300 is stored as cell 255 plus the entry (doc, 300).
  return 255;
}

namespace {

// Values above 255 among ranks below `ranks` of every record; nothing when the
// count passes what a u32 can hold.
std::optional<std::uint64_t> overflowCount(std::span<const std::uint8_t> records,
                                           std::uint64_t doc_count, unsigned ranks) {
  // Counted in 64 bits and checked after each document, so the loop stops soon after passing the
  // u32 limit.
  std::uint64_t m = 0;
  for (std::uint64_t d = 0; d < doc_count; ++d) {
    auto record = records.subspan(d * kCrestRecordBytes, kCrestRecordBytes);
    for (unsigned r = 0; r < ranks; ++r)
      for (std::size_t c = 0; c < kCrestClasses; ++c)
        if (crestRecordValue(record, r, c) > 255) ++m;
    if (m > UINT32_MAX) return std::nullopt;
  }
  return m;
}

}  // namespace

// Sized for kCrestRanks ranks; a crest written with fewer ranks can be smaller.
Result<std::uint64_t> crestFileSize(std::span<const std::uint8_t> records, std::uint64_t doc_count) {
  if (doc_count >= (std::uint64_t{1} << 32)) return Error::Oversized;
  if (records.size() < doc_count * kCrestRecordBytes) return Error::InvalidArgument;
  // The overflow count depends on the values, so the size needs a full pass over the records.
  auto m = overflowCount(records, doc_count, kCrestRanks);
  if (!m) return Error::Oversized;
  return crestLayout(doc_count, kCrestRanks, *m).file_size;
}

Result<std::size_t> writeCrest(std::span<const std::uint8_t> records, std::uint64_t doc_count,
                               unsigned max_rank, const CrestDigests& digests,
                               std::span<std::uint8_t> out) {
  // Unset digests would produce a crest that readCrest always refuses.
  if (!isDigestSet(digests.schema) || !isDigestSet(digests.dictionary) ||
      !isDigestSet(digests.build_binding))
    return Error::GenerationMismatch;
  if (doc_count >= (std::uint64_t{1} << 32)) return Error::Oversized;
  if (max_rank != 1 && max_rank != 2 && max_rank != 4) return Error::Unsupported;
  if (records.size() < doc_count * kCrestRecordBytes) return Error::InvalidArgument;
  // Counted with the same ranks and classes the write loop visits, so the entries written below
  // total exactly m.
  auto m = overflowCount(records, doc_count, max_rank);
  if (!m) return Error::Oversized;
  CrestLayout layout = crestLayout(doc_count, max_rank, *m);
  if (out.size() < layout.file_size) return Error::Oversized;

  std::uint8_t* f = out.data();
  // Zero-filling first leaves the reserved fields and the reserved tail zero, as readCrest
  // requires.
  std::memset(f, 0, layout.file_size);
  std::memcpy(f, kCrestMagic.data(), 8);
  using namespace crest_field;
  storeLe<std::uint16_t>(f + kVersion, 6);
  storeLe<std::uint16_t>(f + kHeaderSize, kHeaderBytes);
  storeLe<std::uint32_t>(f + kConstant7, 7);
  storeLe<std::uint32_t>(f + kDocCount, static_cast<std::uint32_t>(doc_count));
  storeLe<std::uint16_t>(f + kClassCount, kCrestClasses);
  f[kMaxRank] = static_cast<std::uint8_t>(max_rank);
  f[kConstant1] = 1;
  f[kConstant2] = 2;
  storeLe<std::uint32_t>(f + kLaneCount, static_cast<std::uint32_t>(layout.lanes));
  storeLe<std::uint32_t>(f + kOverflowCount, static_cast<std::uint32_t>(*m));
  storeLe<std::uint64_t>(f + kLaneIndexOffset, layout.lane_index_offset);
  storeLe<std::uint64_t>(f + kCellOffset, layout.cell_offset);
  storeLe<std::uint64_t>(f + kOverflowOffset, layout.overflow_offset);
  storeLe<std::uint64_t>(f + kTrailerOffset, layout.trailer_offset);
  std::memcpy(f + kDigests, digests.schema.data(), 32);
  std::memcpy(f + kDigests + 32, digests.dictionary.data(), 32);
  std::memcpy(f + kDigests + 64, digests.build_binding.data(), 32);

  std::uint32_t written = 0;
  // Lanes go class-major: lane c * max_rank + r, matching the lanes count crestLayout computes.
  for (std::size_t c = 0; c < kCrestClasses; ++c) {
    for (unsigned r = 0; r < max_rank; ++r) {
      std::size_t lane = c * max_rank + r;
      // Each lane's start is its running entry count before the lane; the entry after the last
      // lane then ends up holding m.
      storeLe<std::uint32_t>(f + layout.lane_index_offset + 4 * lane, written);
      for (std::uint64_t d = 0; d < doc_count; ++d) {
        std::uint16_t value = crestRecordValue(records.subspan(d * kCrestRecordBytes, kCrestRecordBytes), r, c);
        // Values above 255 become cell 255 plus an overflow entry; documents run in ascending
        // order, so each lane's entries come out sorted as readCrest demands.
        f[layout.cell_offset + lane * doc_count + d] = static_cast<std::uint8_t>(std::min<std::uint16_t>(value, 255));
        if (value > 255) {
          std::uint8_t* at = f + layout.overflow_offset + kOverflowEntryBytes * std::uint64_t{written};
          storeLe<std::uint32_t>(at, static_cast<std::uint32_t>(d));
          storeLe<std::uint16_t>(at + 4, value);
          ++written;
        }
      }
      storeLe<std::uint32_t>(f + layout.lane_index_offset + 4 * (lane + 1), written);
    }
  }
  // The signet covers everything before the trailer and is written last, after every other byte is
  // final.
  Digest signet = signetDigest(signet_domain::kArtifact,
                               std::string_view(reinterpret_cast<const char*>(f), layout.trailer_offset));
  std::memcpy(f + layout.trailer_offset, signet.data(), 32);
  return static_cast<std::size_t>(layout.file_size);
}

// A size of zero returns an empty buffer without allocating.
Result<HeapBytes> HeapBytes::allocate(std::size_t size) {
  HeapBytes out;
  if (size == 0) return out;
  out.data_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
  if (!out.data_) return Error::OutOfMemory;
  out.size_ = size;
  return out;
}

// Growing is ignored; shrinking to zero frees the block.
void HeapBytes::shrink(std::size_t size) {
  if (size >= size_) return;
  if (size == 0) {
    data_.reset();
  } else if (void* smaller = std::realloc(data_.get(), size)) {
    // realloc has already freed or moved the old block, so ownership is released without freeing
    // before the new pointer is adopted.
    data_.release();
    data_.reset(static_cast<std::uint8_t*>(smaller));
  }
  size_ = size;
}

// Refuses counts whose byte size would overflow size_t.
Result<HeapBytes> allocCrestRecords(std::uint64_t doc_count) {
  if (doc_count > SIZE_MAX / kCrestRecordBytes) return Error::OutOfMemory;
  return HeapBytes::allocate(static_cast<std::size_t>(doc_count * kCrestRecordBytes));
}

// Set means at least one non-zero byte.
bool isDigestSet(const Digest& digest) {
  return std::any_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b != 0; });
}

// Built once on first use; the schema and dictionary blocks embed these same bytes.
const std::array<std::uint64_t, 256>& crestMembership() {
  static const std::array<std::uint64_t, 256> table = buildMembership();
  return table;
}

// `cls` is not range-checked.
std::string_view crestClassName(std::size_t cls) { return classNames()[cls]; }

// Built once; the schema digest is taken over these bytes.
std::string_view crestSchemaBlock() {
  static const std::string block = buildSchemaBlock();
  return block;
}

std::string_view crestDictionaryBlock() {
  static const std::string block = buildDictionaryBlock();
  return block;
}

// The schema and dictionary digests depend only on this code's tables; the build binding also
// hashes the exact index and paths bytes, so a crest matches only the index and path list it was
// built with.
CrestDigests expectedCrestDigests(Bytes index_bytes, Bytes paths_bytes) {
  CrestDigests digests;
  digests.schema = signetDigest(signet_domain::kSchema, crestSchemaBlock());
  digests.dictionary = signetDigest(signet_domain::kSchema, crestDictionaryBlock());
  // The tag's NUL separates it from the index bytes that follow.
  digests.build_binding = blake3DigestOfParts(
      {signet_domain::kRollup, kBuildBindingTag, asText(index_bytes), asText(paths_bytes)});
  return digests;
}

}  // namespace sorvik
