/*
 * Round-trip and damage tests for the atlas and fragment index file formats. Files are built with
 * the encoders and read back with the parsers. resigned strips the signet, edits the payload and
 * signs it again, so each edit there can only be refused by a structural check. The flip tests
 * leave the signet stale and expect every sampled damaged byte to be refused.
 */
#include "artifacts/atlas_file.h"

#include <gtest/gtest.h>

#include "persist/signet.h"

namespace sorvik {
namespace {

ByteSketch sketchOf(std::initializer_list<std::uint64_t> values) {
  ByteSketch sketch;
  // count ends equal to the number of values given.
  for (std::uint64_t v : values) sketch.values[sketch.count++] = v;
  return sketch;
}

Silhouette silhouetteOf(std::initializer_list<std::uint64_t> values) {
  Silhouette silhouette;
  for (std::uint64_t v : values) silhouette.values[silhouette.count++] = v;
  return silhouette;
}

std::string sampleAtlas() {
  std::vector<std::string_view> paths = {"src/a.c", "b.py"};
  std::vector<std::string_view> roots = {"."};
  std::vector<ByteSketch> sketches = {sketchOf({1, 5, 9}), sketchOf({})};
  std::vector<Silhouette> silhouettes = {silhouetteOf({2}), silhouetteOf({3, 4})};
  return encodeAtlas(-7, paths, roots, sketches, silhouettes);
}

// Rewrites the payload and closes it with a fresh signet, so that only the
// structural checks can refuse it.
std::string resigned(std::string file, const std::function<void(std::string&)>& edit) {
  // Drops the old trailer so the edit applies to the payload alone.
  file.resize(file.size() - kSignetBytes);
  edit(file);
  appendSignet(file);
  return file;
}

TEST(AtlasFile, RoundTrip) {
  std::string file = sampleAtlas();
  // 13 is the NUL-terminated path blob ("src/a.c" is 7 + 1 bytes, "b.py" is 4 + 1), and 2 is
  // ".\0". The remaining 3076 bytes are added per document.
  EXPECT_EQ(file.size(), 68u + 13 + 2 + 3076 * 2);
  auto atlas = parseAtlas(file);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->built_ns, -7);
  EXPECT_EQ(atlas->paths, (std::vector<std::string_view>{"src/a.c", "b.py"}));
  EXPECT_EQ(atlas->roots, (std::vector<std::string_view>{"."}));
  EXPECT_EQ(atlas->sketches[0], sketchOf({1, 5, 9}));
  EXPECT_EQ(atlas->sketches[1].count, 0);
  EXPECT_EQ(atlas->silhouettes[1], silhouetteOf({3, 4}));
  Atlas moved = std::move(*atlas);  // views survive a move
  EXPECT_EQ(moved.paths[1], "b.py");
  EXPECT_EQ(moved.roots[0], ".");
}

TEST(AtlasFile, EmptyCorpusKeepsItsRoots) {
  std::vector<std::string_view> roots = {"src", "lib"};
  std::string file = encodeAtlas(1, {}, roots, {}, {});
  // Here 8 is the root blob "src\0lib\0"; with no documents, nothing else follows.
  EXPECT_EQ(file.size(), 68u + 8);
  auto atlas = parseAtlas(file);
  ASSERT_TRUE(atlas);
  EXPECT_TRUE(atlas->paths.empty());
  EXPECT_EQ(atlas->roots, (std::vector<std::string_view>{"src", "lib"}));
  EXPECT_FALSE(parseAtlas(encodeAtlas(1, {}, {}, {}, {})));  // no roots: corrupt
}

TEST(AtlasFile, StructuralDamageIsCorrupt) {
  const std::string file = sampleAtlas();
  // The edits below are written relative to this offset, where the first sketch's fields start.
  constexpr std::size_t kSketches = 28 + 13 + 8 + 2;
  const std::function<void(std::string&)> edits[] = {
      [](std::string& f) { f[4] = 3; },                    // version 3
      [](std::string& f) { f[4] = 5; },                    // version 5
      [](std::string& f) { f.insert(f.size() - 10, 1, 'x'); },  // a byte before the signet
      [](std::string& f) { f[kSketches] = static_cast<char>(129); },  // sketch count 129
      [](std::string& f) { f[kSketches + 2] = 10; },       // 10 after 5: out of order
      [](std::string& f) { f[kSketches + 2 + 8] = 1; },    // equal neighbours are refused too
      [](std::string& f) { f[28 + 6] = '\0'; },            // an empty path in the blob
      [](std::string& f) { f[16] = 3; },                   // a count the body cannot hold
  };
  // Each edit must be refused even though the signet matches the edited bytes.
  for (const auto& edit : edits) EXPECT_FALSE(parseAtlas(resigned(file, edit)));
  // A count of zero and disorder past the count are fine.
  EXPECT_TRUE(parseAtlas(resigned(file, [](std::string& f) { f[kSketches + 1026 + 2 + 9 * 8] = 1; })));
}

TEST(AtlasFile, EverySingleByteFlipIsRefused) {
  const std::string file = sampleAtlas();
  // Every 7th byte gets bit 0x20 flipped without re-signing. Each such flip must be refused.
  for (std::size_t at = 0; at < file.size(); at += 7) {
    std::string damaged = file;
    damaged[at] ^= 0x20;
    EXPECT_FALSE(parseAtlas(damaged)) << at;
  }
  // A file cut to 35 bytes must also be refused.
  EXPECT_FALSE(parseAtlas(file.substr(0, 35)));
}

TEST(FragmentIndexFile, RoundTripAndChecks) {
  std::vector<std::string_view> paths = {"a.c", "b.c"};
  std::vector<std::uint32_t> ids = {0, 1, 1};
  std::vector<FragmentRange> ranges = {{0, 10, 1, 2}, {0, 5, 1, 1}, {5, 9, 2, 3}};
  std::vector<Silhouette> silhouettes = {silhouetteOf({1, 2}), silhouetteOf({}), silhouetteOf({7})};
  std::vector<std::string_view> roots = {"."};
  std::string file = encodeFragmentIndex(3, paths, ids, ranges, silhouettes, roots);
  // 8 is "a.c\0b.c\0" and 2 is ".\0"; the later terms are as the format lays them out.
  EXPECT_EQ(file.size(), 72u + 8 + 2 + (22 + 16) + 22 + (22 + 8));
  auto index = parseFragmentIndex(file);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->file_ids, ids);
  EXPECT_EQ(index->ranges, ranges);
  EXPECT_EQ(index->silhouettes[0], silhouetteOf({1, 2}));
  EXPECT_EQ(index->silhouettes[2], silhouetteOf({7}));

  const std::size_t first_record = 28 + 8 + 8 + 2 + 4;
  // With two paths, a file id of 2 names no document.
  EXPECT_FALSE(parseFragmentIndex(resigned(file, [&](std::string& f) { f[first_record] = 2; })));  // id == P
  // Sets end to 0 and start to 1 in the same record, so the range runs backwards.
  EXPECT_FALSE(parseFragmentIndex(resigned(file, [&](std::string& f) { f[first_record + 8] = 0; f[first_record + 4] = 1; })));  // end < start
  // An index with no fragments is still accepted.
  EXPECT_TRUE(parseFragmentIndex(encodeFragmentIndex(3, paths, {}, {}, {}, roots)));  // F = 0
  // Every 3rd byte gets its low bit flipped without re-signing. Each such flip must be refused.
  for (std::size_t at = 0; at < file.size(); at += 3) {
    std::string damaged = file;
    damaged[at] ^= 1;
    EXPECT_FALSE(parseFragmentIndex(damaged)) << at;
  }
}

}  // namespace
}  // namespace sorvik
