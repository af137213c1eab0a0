// Readers of the warm generation's files that the family's search tool
// writes: the trigram index, the codicil of documents changed since it, and
// the crest file of per-document character-class runs, plus the crest writer
// used to rebuild a crest in memory. Views point into the bytes they were
// read from and copy nothing; a refused optional file gives an invalid view.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "persist/signet.h"
#include "platform/result.h"

namespace sorvik {

inline constexpr std::string_view kTrigramIndexMagic{"VOKAIDX\x01", 8};
inline constexpr std::string_view kCodicilMagic{"VOKACOD3", 8};
inline constexpr std::string_view kCrestMagic{"VOKACRS6", 8};
inline constexpr std::uint32_t kTrigramIndexVersion = 3;

inline constexpr std::size_t kCrestClasses = 48;
inline constexpr std::size_t kCrestRanks = 4;
inline constexpr std::size_t kCrestRecordValues = kCrestClasses * kCrestRanks;  // 192
inline constexpr std::size_t kCrestRecordBytes = kCrestRecordValues * 2;        // 384
inline constexpr std::uint32_t kNoDocument = 0xFFFFFFFF;

// b0 b1 b2 as b0 * 65536 + b1 * 256 + b2.
inline std::uint32_t trigramKey(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  return (std::uint32_t{b0} << 16) | (std::uint32_t{b1} << 8) | b2;
}

// A trigram index over `doc_count` documents: sorted keys, the byte offset of
// each key's posting list in the blob and the number of documents in it.
struct TrigramIndexView {
  std::span<const std::uint32_t> keys;
  std::span<const std::uint32_t> offsets;
  std::span<const std::uint32_t> counts;
  std::span<const std::uint8_t> blob;
  std::uint32_t doc_count = 0;
  std::uint32_t total_postings = 0;
  bool borrowed = true;  // the arrays point into a file's bytes
};

// The document paths of "paths.list": `doc_count` paths, each followed by a
// NUL byte. The file carries no signet, so what its form allows is checked:
// the count, no empty path, no control byte in a path, and every path under
// one of the generation's `roots` (relative roots only: an absolute one
// cannot be compared with the project-relative paths, and then this test is
// left out). Nothing when a check fails: a damaged list would send answers
// to the wrong files, or to none.
std::optional<std::vector<std::string_view>> readPathsList(std::string_view bytes, std::uint64_t doc_count,
                                                           std::span<const std::string_view> roots);

// The header and tables, without the trailer and without decoding any list.
Result<TrigramIndexView> parseTrigramIndex(std::span<const std::uint8_t> bytes);
// Trailer, header, tables and every posting list.
Result<TrigramIndexView> readTrigramIndex(std::span<const std::uint8_t> bytes);
Error checkTrigramTables(const TrigramIndexView& view);
// The bytes of posting list `position`, or Corrupt when its span leaves the blob.
Result<std::span<const std::uint8_t>> postingSpan(const TrigramIndexView& view, std::size_t position);

// Decodes posting list bytes holding `count` ascending ids below `doc_count`;
// the ids go to `out` when it is given (room for `count` at least).
Result<std::uint32_t> decodePostingList(std::span<const std::uint8_t> bytes, std::uint32_t count,
                                        std::uint32_t doc_count, std::span<std::uint32_t> out = {});

// Position of `value` in a strictly ascending array.
std::optional<std::size_t> containsSortedId(std::span<const std::uint32_t> ids, std::uint32_t value);

struct CodicilView {
  std::int64_t stamp = 0;
  std::span<const std::uint32_t> ids;
  std::span<const std::uint32_t> always_ids;
  std::span<const std::uint8_t> records;  // ids.size() crest records
  std::string_view new_paths;
  TrigramIndexView trigrams;  // local ids: position in `ids`
  std::uint32_t new_count = 0;
  bool valid = false;
};

// The all-zero view unless the file is a sound codicil of a base index of
// `base_doc_count` documents for the generation `generation`.
CodicilView readCodicil(std::span<const std::uint8_t> bytes, std::uint32_t base_doc_count,
                        std::string_view generation);

struct CrestDigests {
  Digest schema{};
  Digest dictionary{};
  Digest build_binding{};
};

struct ExpectedCrest {
  std::uint32_t doc_count = 0;
  std::uint8_t max_rank = 0;
  CrestDigests digests;
};

struct CrestView {
  std::span<const std::uint8_t> cells;       // lane-major, doc_count per lane
  std::span<const std::uint8_t> lane_index;  // lanes + 1 little-endian u32
  std::span<const std::uint8_t> overflow;    // 6-byte entries: u32 doc, u16 value
  std::uint32_t doc_count = 0;
  std::uint8_t max_rank = 0;
  CrestDigests digests;
  bool valid = false;
};

CrestView readCrest(std::span<const std::uint8_t> bytes, const ExpectedCrest& expected);
// Whether the file is a sound crest in every respect but its build binding:
// a crest written for other index or path bytes than the expected ones.
bool crestBoundElsewhere(std::span<const std::uint8_t> bytes, const ExpectedCrest& expected);
// The value of (lane, doc): its cell, or its overflow entry when the cell is
// 255, or 255 when there is none.
std::uint16_t crestValue(const CrestView& crest, std::size_t lane, std::uint32_t doc);

struct CrestLayout {
  std::uint64_t lanes = 0;
  std::uint64_t lane_index_offset = 0;
  std::uint64_t cell_offset = 0;
  std::uint64_t overflow_offset = 0;
  std::uint64_t trailer_offset = 0;
  std::uint64_t file_size = 0;
  bool valid = false;  // q is 1, 2 or 4
};

CrestLayout crestLayout(std::uint64_t doc_count, unsigned max_rank, std::uint64_t overflow_count);
// The crest file size of these records (doc_count × 384 bytes) at rank 4.
Result<std::uint64_t> crestFileSize(std::span<const std::uint8_t> records, std::uint64_t doc_count);
// Writes a crest file into `out`; the size written.
Result<std::size_t> writeCrest(std::span<const std::uint8_t> records, std::uint64_t doc_count,
                               unsigned max_rank, const CrestDigests& digests,
                               std::span<std::uint8_t> out);

// The value of rank r, class c of a crest record.
std::uint16_t crestRecordValue(std::span<const std::uint8_t> record, std::size_t rank, std::size_t cls);
void setCrestRecordValue(std::span<std::uint8_t> record, std::size_t rank, std::size_t cls,
                         std::uint16_t value);

// Heap bytes whose allocation failure is an answer, not the end of the process.
class HeapBytes {
 public:
  static Result<HeapBytes> allocate(std::size_t size);
  // Keeps the first `size` bytes (no more than held) and gives the rest back
  // to the heap when it can; the larger block stays when it cannot.
  void shrink(std::size_t size);
  std::span<std::uint8_t> bytes() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

Result<HeapBytes> allocCrestRecords(std::uint64_t doc_count);

bool isDigestSet(const Digest& digest);
// Schema and dictionary digests, and the binding to these exact index and path bytes.
CrestDigests expectedCrestDigests(std::span<const std::uint8_t> index_bytes,
                                  std::span<const std::uint8_t> paths_bytes);

// The byte-class membership table: bit c of entry b is set when byte b is in class c.
const std::array<std::uint64_t, 256>& crestMembership();
// Name of class c, in class order.
std::string_view crestClassName(std::size_t cls);
// Exposed for checks of the binding blocks' shapes.
std::string_view crestSchemaBlock();
std::string_view crestDictionaryBlock();

}  // namespace sorvik
