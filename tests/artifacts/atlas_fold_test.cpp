// The folds over an atlas and a fragment index built in memory, in a small
// project that is the current directory. The built stamp decides what the
// walk reports: 0 makes every file changed, the largest stamp none.
#include "artifacts/atlas_fold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include "artifacts/fragment_fold.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "config/charter.h"
#include "config/skip_list.h"
#include "config/state_dir.h"
#include "support/process_caches.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

// Used as built_ns, this stamp is one that no file time can exceed, so a fold with it judges rows
// only by whether their files are gone or ignored.
constexpr std::int64_t kNothingChanged = std::numeric_limits<std::int64_t>::max();

// Unwraps computeByteSketch's result so expectations compare plain ByteSketch values. Each caller
// passes a non-empty text with no NUL byte.
ByteSketch sketchOf(std::string_view text) { return *computeByteSketch(text); }

// One atlas row per path, each with a recognisable (stale) fingerprint.
Atlas makeAtlas(std::int64_t built_ns, const std::vector<std::string>& paths) {
  // Rows are parallel vectors: paths[i], sketches[i] and silhouettes[i] describe the same file.
  Atlas atlas;
  atlas.built_ns = built_ns;
  // Every path byte is appended before any view is taken, because growing path_blob later could
  // move its buffer and leave earlier views pointing at freed memory.
  for (const std::string& p : paths) atlas.path_blob.insert(atlas.path_blob.end(), p.begin(), p.end());
  // `at` walks the concatenated blob. For "f0.txt" then "f1.txt", the views start at offsets 0 and
  // 6, each 6 bytes long.
  std::size_t at = 0;
  for (const std::string& p : paths) {
    atlas.paths.emplace_back(atlas.path_blob.data() + at, p.size());
    at += p.size();
    // Fingerprints come from "stale " plus the path, never from the file's contents "file number
    // i\n", so a row that was read again differs from one left alone.
    atlas.sketches.push_back(sketchOf("stale " + p));
    atlas.silhouettes.push_back(computeSilhouette("stale " + p));
  }
  // The recorded root "." is stored as a one-byte view into roots_text, following the same
  // blob-and-view layout as the paths.
  atlas.roots_text = {'.'};
  atlas.roots.emplace_back(atlas.roots_text.data(), 1);
  return atlas;
}

// The fixture builds a project of ten text files f0.txt to f9.txt with a .git directory, makes it
// the current directory and frames it. Each test then folds an atlas against that frame.
class Fold : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME points at an empty temporary directory and the VOKA_* variables are cleared, so no user
    // configuration or state reaches the fold.
    env_.set("HOME", home_.path());
    for (const char* name : {"VOKA_DIR", "VOKA_ROOTS", "VOKA_NO_CONFIG"}) env_.unset(name);
    project_.mkdir(".git");
    for (int i = 0; i < 10; ++i) project_.write("f" + std::to_string(i) + ".txt", "file number " + std::to_string(i) + "\n");
    // cwd_ is optional so it can be entered only once the project exists, and left in TearDown
    // before the caches are forgotten.
    cwd_.emplace(project_.path());
    // Caches are forgotten after the directory change so the frame taken next reflects this test's
    // project, not a previous one.
    testing::forgetProcessCaches();
    frame_ = *currentProjectFrame();
  }
  void TearDown() override {
    cwd_.reset();
    testing::forgetProcessCaches();
  }
  // The default root "." is the whole project, since the current directory is the project itself.
  std::vector<FramedRoot> roots(std::vector<std::string_view> given = {"."}) { return frameRoots(frame_, given); }
  // These names match the files SetUp writes, so an atlas of them is fully backed by disk.
  static std::vector<std::string> tenPaths() {
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) out.push_back("f" + std::to_string(i) + ".txt");
    return out;
  }

  TempDir home_;
  TempDir project_;
  ScopedEnv env_;
  std::optional<ScopedCwd> cwd_;
  ProjectFrame frame_;
};

// Two identical atlases are built because the fold moves fingerprints out of `atlas`; `stored`
// keeps the values to compare against.
TEST_F(Fold, NothingChangedKeepsTheAtlasRows) {
  Atlas atlas = makeAtlas(kNothingChanged, tenPaths());
  const Atlas stored = makeAtlas(kNothingChanged, tenPaths());
  auto rows = foldChangedIntoAtlas(atlas, frame_, roots());
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->refreshed, 0u);
  EXPECT_EQ(rows->paths, atlas.paths);
  EXPECT_EQ(rows->sketches, stored.sketches);
  EXPECT_EQ(rows->silhouettes, stored.silhouettes);
  EXPECT_EQ(rows->paths[0].data(), atlas.paths[0].data()) << "unchanged paths are views into the atlas";
  // The fingerprints moved into the rows: a second fold over the same atlas
  // is refused rather than reading rows that are no longer there.
  EXPECT_FALSE(foldChangedIntoAtlas(atlas, frame_, roots()).ok());
}

// f3.txt becomes empty, f7.txt gets a NUL byte at offset 3, and new.txt appears. Stamp 0 marks
// every file changed, so all ten plus new.txt are read. f3.txt and f7.txt yield no fingerprint and
// drop out, leaving 9 rows, all refreshed. The new file is appended last, at index 8.
TEST_F(Fold, ChangedRowsRefreshInPlaceAndUnfingerprintableOnesLeave) {
  project_.write("f3.txt", "");
  project_.write("f7.txt", std::string("bin\0ary", 7));
  project_.write("new.txt", "a new file\n");
  Atlas atlas = makeAtlas(0, tenPaths());
  auto rows = foldChangedIntoAtlas(atlas, frame_, roots());
  ASSERT_TRUE(rows.ok());
  std::vector<std::string_view> expected = {"f0.txt", "f1.txt", "f2.txt", "f4.txt", "f5.txt",
                                            "f6.txt", "f8.txt", "f9.txt", "new.txt"};
  EXPECT_EQ(rows->paths, expected);
  EXPECT_EQ(rows->refreshed, 9u);
  EXPECT_EQ(rows->sketches[1], sketchOf("file number 1\n"));
  EXPECT_EQ(rows->silhouettes[1], computeSilhouette("file number 1\n"));
  EXPECT_EQ(rows->sketches[8], sketchOf("a new file\n"));
}

// f2.txt is deleted, f5.txt is moved into keep/, f8.txt is ignored, and keep/gone.txt never
// existed on disk. With the largest stamp nothing counts as changed, so keep/f5.txt is not added
// as a row.
TEST_F(Fold, GoneAndNewlyIgnoredFilesLeaveOnlyUnderTheRoots) {
  project_.mkdir("keep");
  project_.write("keep/k.txt", "kept\n");
  std::filesystem::remove(project_.join("f2.txt"));
  std::filesystem::rename(project_.join("f5.txt"), project_.join("keep/f5.txt"));
  project_.write(".ignore", "f8.txt\n");
  std::vector<std::string> paths = tenPaths();
  paths.push_back("keep/k.txt");
  paths.push_back("keep/gone.txt");
  Atlas atlas = makeAtlas(kNothingChanged, paths);
  // The first fold consumes `atlas`, so the narrow fold needs its own copy.
  Atlas again = makeAtlas(kNothingChanged, paths);

  auto whole = foldChangedIntoAtlas(atlas, frame_, roots());
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->paths, (std::vector<std::string_view>{"f0.txt", "f1.txt", "f3.txt", "f4.txt", "f6.txt",
                                                          "f7.txt", "f9.txt", "keep/k.txt"}));

  // Rows outside the walk roots are not judged (the scope drops them anyway).
  auto narrow = foldChangedIntoAtlas(again, frame_, roots({"keep"}));
  ASSERT_TRUE(narrow.ok());
  // Of the 12 rows, only the two under keep/ are judged. keep/gone.txt leaves, so 11 remain,
  // including f2.txt and f8.txt.
  EXPECT_EQ(narrow->paths.size(), 11u);
  EXPECT_EQ(std::count(narrow->paths.begin(), narrow->paths.end(), "keep/gone.txt"), 0);
}

// A renamed directory keeps its files' times; the fold still reads them
// under their new name, because the atlas knows no file below it.
TEST_F(Fold, FilesOfADirectoryRenamedSinceTheStampAreRead) {
  // The stamp is taken between two sleeps. Writes before the first sleep fall before it, and the
  // rename and the new file after the second sleep fall after it.
  project_.write("old/a.txt", "first of the moved files\n");
  project_.write("old/b.txt", "second of the moved files\n");
  project_.write("stay/c.txt", "stays where it is\n");
  std::vector<std::string> paths = tenPaths();
  for (const char* p : {"old/a.txt", "old/b.txt", "stay/c.txt"}) paths.push_back(p);
  // File times come from a coarse clock: the stamp falls between two ticks.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Atlas atlas = makeAtlas(wallClockNs(), paths);
  // Index 12 is stay/c.txt (10 and 11 are old/a.txt and old/b.txt). Its stale sketch must survive
  // the fold unchanged.
  const ByteSketch known = atlas.sketches[12];
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::filesystem::rename(project_.join("old"), project_.join("new"));
  project_.write("stay/d.txt", "new beside a known file\n");

  auto rows = foldChangedIntoAtlas(atlas, frame_, roots());
  ASSERT_TRUE(rows.ok());
  // old/a.txt and old/b.txt leave as gone. new/a.txt, new/b.txt and stay/d.txt are appended and
  // are the 3 refreshed rows, while stay/c.txt keeps its place at index 10.
  std::vector<std::string_view> expected(atlas.paths.begin(), atlas.paths.begin() + 10);
  for (const char* p : {"stay/c.txt", "new/a.txt", "new/b.txt", "stay/d.txt"}) expected.push_back(p);
  EXPECT_EQ(rows->paths, expected);
  EXPECT_EQ(rows->refreshed, 3u);
  EXPECT_EQ(rows->sketches[10], known) << "a known file is not read again";
  EXPECT_EQ(rows->sketches[11], sketchOf("first of the moved files\n"));
}

// "d", "d/e" and "./d/" all cover d/e/x.txt. With an empty atlas and stamp 0, the single row shows
// the walk deduplicates across roots.
TEST_F(Fold, OverlappingRootsFoldAFileOnce) {
  project_.write("d/e/x.txt", "deep\n");
  Atlas atlas = makeAtlas(0, {});
  auto rows = foldChangedIntoAtlas(atlas, frame_, roots({"d", "d/e", "./d/"}));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->paths, (std::vector<std::string_view>{"d/e/x.txt"}));
  EXPECT_EQ(rows->refreshed, 1u);
}

TEST_F(Fold, RowsAreKeyedFromTheProjectRootInASubdirectory) {
  project_.write("sub/s.txt", "in a subdirectory\n");
  Atlas atlas = makeAtlas(kNothingChanged, {"f0.txt", "sub/s.txt", "sub/gone.txt"});
  ScopedCwd sub(project_.join("sub"));
  // Resets the state directory after the directory change, before the frame is taken from sub/.
  resetStateDirForTest();
  ProjectFrame frame = *currentProjectFrame();
  project_.write("sub/s.txt", "edited\n");
  atlas.built_ns = 0;
  std::string_view given[] = {"."};
  auto rows = foldChangedIntoAtlas(atlas, frame, frameRoots(frame, given));
  ASSERT_TRUE(rows.ok());
  // f0.txt lies outside the root "." of sub and is left alone; sub/gone.txt left.
  EXPECT_EQ(rows->paths, (std::vector<std::string_view>{"f0.txt", "sub/s.txt"}));
  EXPECT_EQ(rows->sketches[1], sketchOf("edited\n"));
  EXPECT_EQ(rows->refreshed, 1u);
}

TEST_F(Fold, FragmentsOfChangedFilesAreReplaced) {
  project_.write("a.c", "int one(void) {\n  return 1;\n}\n\nint two(void) {\n  return 2;\n}\n");
  project_.write("b.c", "int b(void) {\n  return 3;\n}\n");
  // Each fold takes the index's rows over, so each folds a fresh index.
  auto makeIndex = [](std::int64_t built_ns) {
    // path_blob holds "a.c", "b.c" and "gone.c" back to back, so the views are offsets 0, 3 and 6
    // with lengths 3, 3 and 6. file_ids maps each range to one of those paths.
    FragmentIndex index;
    index.built_ns = built_ns;
    for (std::string_view p : {"a.c", "b.c", "gone.c"}) {
      index.path_blob.insert(index.path_blob.end(), p.begin(), p.end());
    }
    index.paths = {std::string_view(index.path_blob.data(), 3), std::string_view(index.path_blob.data() + 3, 3),
                   std::string_view(index.path_blob.data() + 6, 6)};
    index.file_ids = {0, 1, 2};
    index.ranges = {{0, 10, 1, 1}, {0, 10, 1, 3}, {0, 10, 1, 2}};
    index.silhouettes.resize(3);
    return index;
  };

  FragmentIndex stored = makeIndex(kNothingChanged);
  // With the largest stamp, only gone.c is judged. It leaves with its range, and the stored ranges
  // of a.c and b.c come through unchanged even though they do not describe the files.
  auto unchanged = foldChangedIntoFragments(stored, frame_, roots());
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(unchanged->paths, (std::vector<std::string_view>{"a.c", "b.c"}));
  EXPECT_EQ(unchanged->refreshed, 0u);
  EXPECT_EQ(unchanged->ranges, (std::vector<FragmentRange>{{0, 10, 1, 1}, {0, 10, 1, 3}}));

  FragmentIndex stale = makeIndex(0);
  auto changed = foldChangedIntoFragments(stale, frame_, roots());
  ASSERT_TRUE(changed.ok());
  // a.c and b.c yield units; the ten text files yield none.
  EXPECT_EQ(changed->refreshed, 2u);
  std::vector<std::pair<std::string_view, std::uint32_t>> got;
  for (std::size_t i = 0; i < changed->paths.size(); ++i) got.emplace_back(changed->paths[i], changed->ranges[i].first_line);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string_view, std::uint32_t>>{{"a.c", 1}, {"a.c", 5}, {"b.c", 1}}));
}

TEST(ProjectFrame, KeysAndSpellings) {
  // The first member is the current directory and the second the project root; "." keys as "src".
  ProjectFrame frame{"/p/src", "/p"};
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  // Keys are relative to the project root. A path above the root keys as absolute ("/other"), and
  // "/pq/a.c" shares only a string prefix with "/p", not a directory, so it stays absolute.
  for (const Case& c : std::initializer_list<Case>{{".", "src"},
                                                   {"./lib/", "src/lib"},
                                                   {"..", ""},
                                                   {"../", ""},
                                                   {"../docs/x.md", "docs/x.md"},
                                                   {"../../other", "/other"},
                                                   {"/p/src/a.c", "src/a.c"},
                                                   {"/p", ""},
                                                   {"/pq/a.c", "/pq/a.c"}})
    EXPECT_EQ(keyFromCwd(frame, c.path), c.key) << c.path;
  EXPECT_EQ(keyFromRecorded(frame, "."), "");
  EXPECT_EQ(keyFromRecorded(frame, "src"), "src");

  // An empty root covers every relative key but no absolute one. A root covers a key only at a '/'
  // boundary, so "srcx/a.c" is not under "src".
  EXPECT_TRUE(keyUnder("src/a.c", ""));
  EXPECT_FALSE(keyUnder("/abs/a.c", ""));
  EXPECT_TRUE(keyUnder("src/a.c", "src"));
  EXPECT_FALSE(keyUnder("srcx/a.c", "src"));

  std::string_view given[] = {"..", "lib/", "./x", "/p/src"};
  std::vector<FramedRoot> roots = frameRoots(frame, given);
  // Each key is spelled back the way its root was given: relative to the cwd for "..", "lib/" and
  // "./x", and absolute for "/p/src".
  EXPECT_EQ(spellUnderRoot(roots[0], "src/lib/a.c"), "../src/lib/a.c");
  EXPECT_EQ(spellUnderRoot(roots[1], "src/lib/a.c"), "lib/a.c");
  EXPECT_EQ(spellUnderRoot(roots[2], "src/x/a.c"), "x/a.c");
  EXPECT_EQ(spellUnderRoot(roots[3], "src/a.c"), "/p/src/a.c");
  // Keys are usable as-is only when the cwd is the project root. These roots are framed from
  // /p/src, so they are not.
  EXPECT_FALSE(spellsKeysAsIs(roots));
  ProjectFrame at_root{"/p", "/p"};
  std::string_view dot[] = {"./"};
  EXPECT_TRUE(spellsKeysAsIs(frameRoots(at_root, dot)));
}

}  // namespace
}  // namespace sorvik
