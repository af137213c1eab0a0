/*
 * Tests the three on-disk formats of the warm index: the trigram index, the codicil and the crest.
 * Files come from the fixture writers or, for the trigram index, from rawIndex, which lays out
 * every header field and posting list by hand so that a single rule can be broken. Each format is
 * checked for a round trip, for the refusal of single-byte flips, and for its table, id and
 * binding rules. Edits made after writing go through patch and then resign, so only the edited
 * field can cause a refusal.
 */
#include "warm/warm_formats.h"

#include <cstring>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "support/voka_writer.h"

namespace sorvik {
namespace {

using testing::VokaDocument;

// A view over the string's bytes; the string must outlive it.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class T>
void put(std::string& out, T value) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  out.append(b, sizeof(T));
}

template <class T>
void patch(std::string& file, std::size_t at, T value) {
  std::memcpy(file.data() + at, &value, sizeof(T));
}

// Replaces the trailer after an edit, so that the edit itself is what is judged.
void resign(std::string& file) {
  // Drops the old trailer of kSignetBytes and appends a new one computed over the edited bytes.
  file.resize(file.size() - kSignetBytes);
  appendSignet(file);
}

std::vector<VokaDocument> sampleDocs() {
  // d's text "xy" is too short for any trigram; "main" occurs in a.c, b/b.txt and c.md, so its
  // trigrams carry postings for several documents.
  return {{"a.c", "int main() { return 0; }\n"},
          {"b/b.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                      "aaaaaaaaaaaaaaaaaaaaaa main"},
          {"c.md", "# main\nreturn of the int\n"},
          {"d", "xy"}};
}

// A trigram index written field by field: lists given as raw posting bytes.
std::string rawIndex(std::uint32_t docs, const std::vector<std::uint32_t>& keys,
                     const std::vector<std::uint32_t>& counts, const std::vector<std::string>& lists,
                     std::uint32_t version = 3, std::string extra_blob = "") {
  // Each offset is its list's start in the blob and total sums the counts; extra_blob lands after
  // the last list. counts must be at least as long as lists.
  std::string blob;
  std::vector<std::uint32_t> offsets;
  std::uint64_t total = 0;
  for (std::size_t j = 0; j < lists.size(); ++j) {
    offsets.push_back(static_cast<std::uint32_t>(blob.size()));
    blob += lists[j];
    total += counts[j];
  }
  blob += extra_blob;
  std::string out(kTrigramIndexMagic);
  put<std::uint32_t>(out, version);
  put<std::uint32_t>(out, docs);
  put<std::uint64_t>(out, keys.size());
  put<std::uint64_t>(out, total);
  for (auto v : keys) put<std::uint32_t>(out, v);
  for (auto v : offsets) put<std::uint32_t>(out, v);
  for (auto v : counts) put<std::uint32_t>(out, v);
  out += blob;
  appendSignet(out);
  return out;
}

TEST(TrigramIndexFormat, RoundTripDecodesEveryPostingList) {
  auto docs = sampleDocs();
  std::string file = testing::buildTrigramIndexFile(docs);
  auto view = readTrigramIndex(bytesOf(file));
  ASSERT_TRUE(view.ok()) << errorName(view.error());
  EXPECT_EQ(view->doc_count, 4u);
  std::map<std::uint32_t, std::set<std::uint32_t>> truth;
  // Each text gives its size minus 2 windows; the std::map keeps keys ascending, the order in
  // which the view's keys are compared.
  for (std::uint32_t d = 0; d < docs.size(); ++d)
    for (std::size_t i = 0; i + 2 < docs[d].text.size(); ++i) {
      const auto* t = reinterpret_cast<const std::uint8_t*>(docs[d].text.data()) + i;
      truth[trigramKey(t[0], t[1], t[2])].insert(d);
    }
  ASSERT_EQ(view->keys.size(), truth.size());
  std::size_t j = 0;
  // j walks the view's tables in step with the map, so a missing, extra or misplaced key fails the
  // key check.
  for (const auto& [key, ids] : truth) {
    EXPECT_EQ(view->keys[j], key);
    std::vector<std::uint32_t> out(view->counts[j]);
    auto span = postingSpan(*view, j);
    ASSERT_TRUE(span.ok());
    ASSERT_TRUE(decodePostingList(*span, view->counts[j], view->doc_count, out).ok());
    EXPECT_EQ(out, std::vector<std::uint32_t>(ids.begin(), ids.end()));
    ++j;
  }
}

TEST(TrigramIndexFormat, EverySingleByteFlipIsRefused) {
  std::string file = testing::buildTrigramIndexFile(sampleDocs());
  for (std::size_t i = 0; i < file.size(); ++i) {
    std::string flipped = file;
    // XOR 0x20 changes every byte, trailer included; each position must make the read fail.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x20);
    EXPECT_FALSE(readTrigramIndex(bytesOf(flipped)).ok()) << i;
  }
}

TEST(TrigramIndexFormat, TableAndPostingRules) {
  struct Case {
    const char* what;
    std::string file;
    Error expected;
  };
  using namespace std::literals;
  // Lists are raw posting bytes, the first id and then deltas, as the next test shows with 01 02
  // decoding to 1 and 3; so "two lists" holds ids 0 and 2 under key 5 and id 1 under key 9, all
  // below D = 3.
  const Case cases[] = {
      {"empty index", rawIndex(3, {}, {}, {}), Error::None},
      {"empty index with blob bytes", rawIndex(3, {}, {}, {}, 3, "x"), Error::Corrupt},
      {"two lists", rawIndex(3, {5, 9}, {2, 1}, {"\x00\x02"s, "\x01"s}), Error::None},
      {"equal keys", rawIndex(3, {5, 5}, {1, 1}, {"\x00"s, "\x01"s}), Error::Corrupt},
      {"count 1 in 6 bytes", rawIndex(3, {5}, {1}, {"\x80\x80\x80\x80\x80\x00"s}), Error::Corrupt},
      {"zero delta", rawIndex(3, {5}, {2}, {"\x01\x00"s}), Error::Corrupt},
      {"redundant zero group", rawIndex(3, {5}, {1}, {"\x81\x00"s}), Error::Corrupt},
      {"id equal to D", rawIndex(3, {5}, {1}, {"\x03"s}), Error::Corrupt},
      {"count above D", rawIndex(1, {5}, {2}, {"\x00\x01"s}), Error::Corrupt},
      {"bytes left over", rawIndex(3, {5}, {1}, {"\x00\x00"s}), Error::Corrupt},
      {"two-byte id", rawIndex(200, {5}, {1}, {"\x81\x01"s}), Error::None},
      {"version 2", rawIndex(3, {5}, {1}, {"\x00"s}, 2), Error::VersionMismatch},
  };
  for (const Case& c : cases) {
    auto view = readTrigramIndex(bytesOf(c.file));
    // A successful read maps to Error::None, so one comparison covers both outcomes.
    EXPECT_EQ(view.ok() ? Error::None : view.error(), c.expected) << c.what;
  }
  // Header sizes that do not fit the file.
  std::string huge = rawIndex(3, {5}, {1}, {"\x00"s});
  // One 64-bit header size is raised far past the file's length; resign keeps the trailer valid,
  // so only the size check can refuse it.
  patch<std::uint64_t>(huge, 16, std::uint64_t{1} << 62);
  resign(huge);
  EXPECT_EQ(readTrigramIndex(bytesOf(huge)).error(), Error::Corrupt);
  std::string many = rawIndex(3, {5}, {1}, {"\x00"s});
  // The same for another 64-bit header field, now set to 2^32.
  patch<std::uint64_t>(many, 24, std::uint64_t{1} << 32);
  resign(many);
  EXPECT_EQ(readTrigramIndex(bytesOf(many)).error(), Error::Corrupt);
}

TEST(TrigramIndexFormat, DecodeRefusesShortOutputAndSixthByte) {
  using namespace std::literals;
  std::string list = "\x01\x02"s;
  auto bytes = bytesOf(list);
  std::vector<std::uint32_t> one(1);
  // The output has one slot for a count of 2, so decoding is refused instead of writing past it.
  EXPECT_EQ(decodePostingList(bytes, 2, 10, one).error(), Error::Corrupt);
  std::vector<std::uint32_t> two(2);
  ASSERT_TRUE(decodePostingList(bytes, 2, 10, two).ok());
  EXPECT_EQ(two, (std::vector<std::uint32_t>{1, 3}));
  std::string six = "\x80\x80\x80\x80\x80\x01"s;
  // A single id written in six bytes is refused, as in the case "count 1 in 6 bytes".
  EXPECT_FALSE(decodePostingList(bytesOf(six), 1, 10).ok());
  std::string big = "\xff\xff\xff\xff\x1f"s;  // 2^35 - 1
  // Refused even with D at UINT32_MAX, so the refusal does not come from the id-below-D rule.
  EXPECT_FALSE(decodePostingList(bytesOf(big), 1, UINT32_MAX).ok());
}

TEST(ContainsSortedId, FindsPositions) {
  std::vector<std::uint32_t> ids = {2, 5, 9, 40};
  // Gives the position when found: 9 is at index 2 and 2 at index 0; an absent id or an empty list
  // gives no value.
  EXPECT_EQ(containsSortedId(ids, 9), 2u);
  EXPECT_EQ(containsSortedId(ids, 2), 0u);
  EXPECT_FALSE(containsSortedId(ids, 3));
  EXPECT_FALSE(containsSortedId({}, 3));
}

testing::CodicilSpec sampleCodicil(std::string identity = "g7") {
  // Over a base of 4 documents: ids 1 and 3 change, the two added files take ids 4 and 5, the
  // always id 3 is a changed id, and the stamp is negative.
  testing::CodicilSpec spec;
  spec.identity = std::move(identity);
  spec.changed_ids = {1, 3};
  spec.changed_texts = {"return the changed text", "xyz"};
  spec.added = {{"new/one.c", "brand new file main"}, {"two.h", "#define TWO 2"}};
  spec.always_ids = {3};
  spec.stamp = -5;
  return spec;
}

TEST(CodicilFormat, RoundTripAndEveryFlipRefused) {
  std::string file = testing::buildCodicilFile(4, sampleCodicil());
  CodicilView view = readCodicil(bytesOf(file), 4, "g7");
  ASSERT_TRUE(view.valid);
  EXPECT_EQ(view.stamp, -5);
  EXPECT_EQ(std::vector<std::uint32_t>(view.ids.begin(), view.ids.end()),
            (std::vector<std::uint32_t>{1, 3, 4, 5}));
  EXPECT_EQ(std::vector<std::uint32_t>(view.always_ids.begin(), view.always_ids.end()),
            std::vector<std::uint32_t>{3});
  EXPECT_EQ(view.new_count, 2u);
  // Paths are NUL-terminated and back to back: 10 bytes for new/one.c and 6 for two.h.
  EXPECT_EQ(view.new_paths, std::string_view("new/one.c\0two.h\0", 16));
  EXPECT_EQ(view.trigrams.doc_count, 4u);
  // One crest record for each changed or added document, 4 in all, in id order; the first is built
  // from doc 1's new text.
  EXPECT_EQ(view.records.size(), 4 * kCrestRecordBytes);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(view.records.data()), kCrestRecordBytes),
            testing::crestRecordOf("return the changed text"));
  for (std::size_t i = 0; i < file.size(); ++i) {
    std::string flipped = file;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_FALSE(readCodicil(bytesOf(flipped), 4, "g7").valid) << i;
  }
}

TEST(CodicilFormat, IdentityIdsAndAlwaysRules) {
  std::string file = testing::buildCodicilFile(4, sampleCodicil());
  // The base count and identity must match exactly: neither a prefix nor an extension of g7 is
  // accepted, whichever side holds it.
  EXPECT_FALSE(readCodicil(bytesOf(file), 5, "g7").valid) << "other base count";
  EXPECT_FALSE(readCodicil(bytesOf(file), 4, "g").valid);
  EXPECT_FALSE(readCodicil(bytesOf(file), 4, "g7x").valid);
  EXPECT_FALSE(readCodicil(bytesOf(testing::buildCodicilFile(4, sampleCodicil("g7x"))), 4, "g7").valid);

  auto only_new = sampleCodicil();
  only_new.changed_ids.clear();
  only_new.changed_texts.clear();
  only_new.always_ids.clear();
  // With nothing changed, the new ids must start at the base count, here 4 and 5.
  std::string all_new = testing::buildCodicilFile(4, only_new);
  ASSERT_TRUE(readCodicil(bytesOf(all_new), 4, "g7").valid);
  // First new id D + 1 instead of D: the ids start after the padded identity.
  patch<std::uint32_t>(all_new, 64, 5);
  patch<std::uint32_t>(all_new, 68, 6);
  resign(all_new);
  EXPECT_FALSE(readCodicil(bytesOf(all_new), 4, "g7").valid);

  auto always_new = sampleCodicil();
  // An always id must be a changed id: 4 is a new document and 2 is unchanged, so both are
  // refused, as are changed ids out of order.
  always_new.always_ids = {4};
  EXPECT_FALSE(readCodicil(bytesOf(testing::buildCodicilFile(4, always_new)), 4, "g7").valid);
  auto always_unchanged = sampleCodicil();
  always_unchanged.always_ids = {2};
  EXPECT_FALSE(readCodicil(bytesOf(testing::buildCodicilFile(4, always_unchanged)), 4, "g7").valid);
  auto unordered = sampleCodicil();
  unordered.changed_ids = {3, 1};
  EXPECT_FALSE(readCodicil(bytesOf(testing::buildCodicilFile(4, unordered)), 4, "g7").valid);
}

CrestDigests someDigests(char seed) {
  // Each seed gives three different non-zero digests here, so seeds 7 and 8 never agree and none
  // matches an empty CrestDigests.
  CrestDigests d;
  d.schema.fill(static_cast<std::uint8_t>(seed));
  d.dictionary.fill(static_cast<std::uint8_t>(seed + 1));
  d.build_binding.fill(static_cast<std::uint8_t>(seed + 2));
  return d;
}

std::string twoRecords() {
  // Values above 255 need overflow entries: 300 and 65535 at rank 0 and 1000 at rank 3, so 3
  // entries when q is 4 and 2 below that, where rank 3 is not stored; 255 fits the cell itself.
  std::string records = testing::crestRecordOf("aaaa bbb") + testing::crestRecordOf("x");
  auto r = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(records.data()), records.size());
  setCrestRecordValue(r.subspan(0, kCrestRecordBytes), 0, 3, 300);
  setCrestRecordValue(r.subspan(0, kCrestRecordBytes), 0, 4, 255);
  setCrestRecordValue(r.subspan(kCrestRecordBytes), 0, 3, 65535);
  setCrestRecordValue(r.subspan(kCrestRecordBytes), 3, 7, 1000);  // rank 3: only at q = 4
  return records;
}

TEST(CrestFormat, WriteReadRoundTripWithOverflow) {
  std::string records = twoRecords();
  auto size = crestFileSize(bytesOf(records), 2);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, 996u + 384 + 18);
  // For each q the size matches a layout with the overflow count above, and cell c * q + r of
  // document d reads back as the record's value, the large ones through overflow.
  for (unsigned q : {1u, 2u, 4u}) {
    std::string file = testing::buildCrestFileFromRecords(records, 2, q, someDigests(7));
    EXPECT_EQ(file.size(), crestLayout(2, q, q == 4 ? 3 : 2).file_size) << q;
    CrestView view = readCrest(bytesOf(file), ExpectedCrest{2, static_cast<std::uint8_t>(q), someDigests(7)});
    ASSERT_TRUE(view.valid) << q;
    for (std::uint32_t d = 0; d < 2; ++d) {
      auto record = std::span<const std::uint8_t>(bytesOf(records)).subspan(d * kCrestRecordBytes, kCrestRecordBytes);
      for (std::size_t c = 0; c < kCrestClasses; ++c)
        for (std::size_t r = 0; r < q; ++r)
          EXPECT_EQ(crestValue(view, c * q + r, d), crestRecordValue(record, r, c)) << q << " " << c << " " << r;
    }
    // A wrong document count or digests from another seed refuse the same file.
    EXPECT_FALSE(readCrest(bytesOf(file), ExpectedCrest{3, static_cast<std::uint8_t>(q), someDigests(7)}).valid);
    EXPECT_FALSE(readCrest(bytesOf(file), ExpectedCrest{2, static_cast<std::uint8_t>(q), someDigests(8)}).valid);
  }
}

TEST(CrestFormat, EverySingleByteFlipIsRefused) {
  std::string records = twoRecords();
  std::string file = testing::buildCrestFileFromRecords(records, 2, 4, someDigests(3));
  for (std::size_t i = 0; i < file.size(); ++i) {
    std::string flipped = file;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x04);
    EXPECT_FALSE(readCrest(bytesOf(flipped), ExpectedCrest{2, 4, someDigests(3)}).valid) << i;
  }
}

TEST(CrestFormat, RankOverflowAndWriterRules) {
  std::string records = twoRecords();
  std::vector<std::uint8_t> out(1 << 16);
  // The writer refuses q = 3, empty digests, an output buffer too small, and a document count of
  // 2^32.
  EXPECT_EQ(writeCrest(bytesOf(records), 2, 3, someDigests(1), out).error(), Error::Unsupported);
  EXPECT_EQ(writeCrest(bytesOf(records), 2, 4, CrestDigests{}, out).error(), Error::GenerationMismatch);
  std::vector<std::uint8_t> small(100);
  EXPECT_EQ(writeCrest(bytesOf(records), 2, 4, someDigests(1), small).error(), Error::Oversized);
  EXPECT_EQ(crestFileSize(bytesOf(records), std::uint64_t{1} << 32).error(), Error::Oversized);
  EXPECT_FALSE(crestLayout(2, 3, 0).valid);

  std::string file = testing::buildCrestFileFromRecords(records, 2, 4, someDigests(1));
  // q = 3 in the header.
  std::string q3 = file;
  q3[22] = 3;
  resign(q3);
  EXPECT_FALSE(readCrest(bytesOf(q3), ExpectedCrest{2, 3, someDigests(1)}).valid);
  // Cell 255 with no overflow entry reads 255 (class 4, rank 0, document 0).
  CrestView view = readCrest(bytesOf(file), ExpectedCrest{2, 4, someDigests(1)});
  ASSERT_TRUE(view.valid);
  // At q = 4 the cell of class 4, rank 0 is c * q + r = 16.
  EXPECT_EQ(crestValue(view, 4 * 4, 0), 255);
  // An overflow entry whose value is 255 is refused: the first entry is (0, 300).
  CrestLayout layout = crestLayout(2, 4, 3);
  std::string low = file;
  // resign follows the edit, so the refusal comes from the entry's value alone.
  patch<std::uint16_t>(low, layout.overflow_offset + 4, 255);
  resign(low);
  EXPECT_FALSE(readCrest(bytesOf(low), ExpectedCrest{2, 4, someDigests(1)}).valid);
  // Missing expected digests refuse everything.
  EXPECT_FALSE(readCrest(bytesOf(file), ExpectedCrest{2, 4, CrestDigests{}}).valid);
}

TEST(CrestFormat, BindingFollowsTheExactIndexAndPaths) {
  auto docs = sampleDocs();
  std::string index = testing::buildTrigramIndexFile(docs);
  std::string paths = testing::buildPathsList(docs);
  std::string crest = testing::buildCrestFile(docs, index, paths);
  CrestDigests good = expectedCrestDigests(bytesOf(index), bytesOf(paths));
  EXPECT_TRUE(readCrest(bytesOf(crest), ExpectedCrest{4, 4, good}).valid);
  std::string other_paths = paths;
  // Changing one byte of the paths list is enough to change the expected binding.
  other_paths[0] = 'z';
  const ExpectedCrest other{4, 4, expectedCrestDigests(bytesOf(index), bytesOf(other_paths))};
  EXPECT_FALSE(readCrest(bytesOf(crest), other).valid);
  // The schema and dictionary digests are computed differently and must not coincide.
  EXPECT_NE(good.schema, good.dictionary);

  // Only a crest sound in all else is bound elsewhere: refused for its
  // binding alone, it vouches that the paths are not the ones it was built on.
  EXPECT_TRUE(crestBoundElsewhere(bytesOf(crest), other));
  EXPECT_FALSE(crestBoundElsewhere(bytesOf(crest), ExpectedCrest{4, 4, good}));
  // A wrong document count or q makes the crest unsound, so it does not count as bound elsewhere.
  EXPECT_FALSE(crestBoundElsewhere(bytesOf(crest), ExpectedCrest{5, 4, other.digests}));
  EXPECT_FALSE(crestBoundElsewhere(bytesOf(crest), ExpectedCrest{4, 2, other.digests}));
  // A flip at the first byte, at 140 or at the last byte, and a truncation to 100 bytes, each
  // spoil the crest, so none is bound elsewhere.
  for (std::size_t at : {std::size_t{0}, std::size_t{140}, crest.size() - 1}) {
    std::string flipped = crest;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x04);
    EXPECT_FALSE(crestBoundElsewhere(bytesOf(flipped), other)) << at;
  }
  EXPECT_FALSE(crestBoundElsewhere(bytesOf(crest.substr(0, 100)), other));
}

TEST(CrestFormat, SchemaAndDictionaryBlocks) {
  EXPECT_EQ(crestSchemaBlock().size(), 2820u);
  EXPECT_EQ(crestDictionaryBlock().size(), 2557u);
  EXPECT_EQ(crestClassName(0), "digit");
  EXPECT_EQ(crestClassName(29), "assign_sep+u");
  EXPECT_EQ(crestClassName(44), "assign_sep+cp");
  EXPECT_EQ(crestClassName(47), "exact:white_space");
  const auto& m = crestMembership();
  EXPECT_EQ(m['5'] & 0x7FFF, 0b000000000100011u);  // digit, hex, word
  EXPECT_EQ(m['_'], (1ull << 5) | (1ull << 13) | (1ull << 20) | (1ull << 28) | (1ull << 35) | (1ull << 43));
  EXPECT_EQ(m[0x90], 0x7FFFull << 15);                   // every +u class
  EXPECT_EQ(m[0xC3], (0x7FFFull << 15) | (0x7FFFull << 30));
  // No byte belongs to a class numbered 45 or above.
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(m[b] >> 45, 0u) << b;
}

}  // namespace
}  // namespace sorvik
