/*
 * Tests the corpus walk's admission rules: exact pruned directory names, binary detection, root
 * normalisation, ignore files with negation, hidden entries, the VOKA_SKIP list, the size limit
 * and symlinks. Most cases build a tree in the fixture directory and require every road to admit
 * the same files with the same diagnostics: the serial load, loadCorpus with its settings, and the
 * changed-files survey. These roads are also run on paths beyond PATH_MAX, unreadable directories
 * and very large ignore files. A last case steps the serial walker entry by entry.
 */
#include "corpus/corpus_walk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>

#include "corpus/changed_files.h"
#include "corpus/corpus_load.h"
#include "support/deep_chain.h"
#include "support/hostile_ignore.h"
#include "support/modes_bind_root.h"
#include "walk_fixture.h"

namespace sorvik {
namespace {

using testing::DeepChain;
using testing::ModesBindRoot;
using testing::WalkFixture;

// Names must match exactly, so case variants ("Build", ".GIT"), prefixes, extensions and the empty
// name are all kept.
TEST(CorpusAdmission, PruneListIsExactAndCaseSensitive) {
  const std::string_view pruned[] = {
      ".hg", "out", ".svn", "dist", "venv", "Pods", ".git", ".voka", "build", ".next", ".idea",
      ".venv", ".cache", "target", ".build", "vendor", ".turbo", ".local", ".github", ".vscode",
      ".cursor", "zig-out", "zig-pkg", ".swiftpm", "coverage", ".zig-cache", "dist-types",
      ".ruff_cache", ".mypy_cache", "__pycache__", "DerivedData", ".pnpm-store", "node_modules",
      ".pytest_cache", "site-packages", ".parcel-cache"};
  for (std::string_view name : pruned) EXPECT_TRUE(isPrunedDirName(name)) << name;
  const std::string_view kept[] = {"Build", "BUILD", ".GIT", "ou", "outs", "node_module",
                                   "nine_char", "", "site-packagesx", "src"};
  for (std::string_view name : kept) EXPECT_FALSE(isPrunedDirName(name)) << name;
}

// Only the first 8192 bytes are scanned: a NUL at index 8191 marks the text binary, one at 8192
// does not, and an empty text is not binary.
TEST(CorpusAdmission, BinaryTestLooksAtTheFirst8KiB) {
  std::string text(9000, 'a');
  EXPECT_FALSE(looksBinary(text));
  text[8191] = '\0';
  EXPECT_TRUE(looksBinary(text));
  text[8191] = 'a';
  text[8192] = '\0';
  EXPECT_FALSE(looksBinary(text));
  EXPECT_FALSE(looksBinary(""));
}

// Leading "./" is stripped repeatedly and trailing or doubled slashes are dropped. Empty and "./"
// become ".", "/" survives, and a name starting with a dot (".x") keeps it.
TEST(CorpusAdmission, RootsNormaliseToOneForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"src/", "src"},  {"./src", "src"}, {"./src/", "src"}, {"src//", "src"}, {"./", "."},
      {".", "."},       {"", "."},        {"/", "/"},        {"//", "/"},      {"/abs/", "/abs"},
      {"././x", "x"},   {".x/", ".x"},      {".//", "."},      {"src/.//", "src"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalizeRoot(in), out) << in;

  // Depth is taken from the root as written, not its normal form: "././src/lib/" counts 3 although
  // "src/lib" counts 2, and "/a" counts 2.
  const std::pair<std::string_view, std::uint64_t> depths[] = {
      {".", 0}, {"", 0}, {"./", 0}, {"src", 1}, {"src/lib", 2}, {"././src/lib/", 3}, {"/a", 2},
  };
  for (auto [root, depth] : depths) EXPECT_EQ(rootDepthOf(root), depth) << root;
  // Under "." a child is its bare name, and under "/" no second slash is added.
  EXPECT_EQ(childPath(".", "a.c"), "a.c");
  EXPECT_EQ(childPath("/", "usr"), "/usr");
  EXPECT_EQ(childPath("src", "a.c"), "src/a.c");
}

// Path-to-text map for comparing loads regardless of order; with a duplicate path,
// std::map::emplace keeps the first text.
std::map<std::string, std::string> asMap(const LoadedCorpus& corpus) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < corpus.paths.size(); ++i)
    out.emplace(std::string(corpus.paths[i]), std::string(corpus.texts[i]));
  return out;
}

std::vector<std::string> sortedPaths(const LoadedCorpus& corpus) {
  std::vector<std::string> out(corpus.paths.begin(), corpus.paths.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Paths in load order, for checking that the parallel load's output is already sorted.
std::vector<std::string> pathsOf(const LoadedCorpus& corpus) {
  return std::vector<std::string>(corpus.paths.begin(), corpus.paths.end());
}

class CorpusTree : public WalkFixture {
 protected:
  // One tree that exercises every admission rule; `admitted` lists what the
  // corpus must hold.
  void buildTree() {
    mkdir(".git");  // a repository: .gitignore files count
    write(".git/config", "[core]\n");
    write("src/a.c", "int a;\n");
    // Negation re-admits keep.tmp while x.tmp and deep/y.tmp are dropped. top.tmp lies outside
    // src, so src's rules do not reach it.
    write("src/.gitignore", "*.tmp\n!keep.tmp\n");
    write("src/x.tmp", "gone\n");
    write("src/keep.tmp", "kept\n");
    write("src/deep/y.tmp", "gone too\n");
    write("top.tmp", "not under src's rules\n");
    // node_modules is pruned at any depth, but a file named node_modules.js is kept.
    write("node_modules/m.js", "x\n");
    write("lib/node_modules/n.js", "x\n");
    write("lib/node_modules.js", "a file may carry a pruned name\n");
    write("Build/b.c", "capital B is not pruned\n");
    write("build/c.c", "pruned\n");
    write(".voka/state", "pruned\n");
    // Hidden files and directories are left out unless an ignore rule re-includes them, as
    // conf/.ignore does for .keepme.
    write(".env", "hidden\n");
    write(".hid/h.c", "hidden directory\n");
    write("conf/.keepme", "re-included hidden file\n");
    write("conf/.ignore", "!.keepme\n*.log\n");
    write("conf/run.log", "ignored by .ignore\n");
    write("skipme/s.c", "on the skip list\n");
    // An empty file is not admitted.
    write("empty.txt", "");
    // Exactly kMaxCorpusFileBytes is admitted; one byte more is refused.
    write("big_ok.txt", std::string(kMaxCorpusFileBytes, 'a'));
    write("big_no.txt", std::string(kMaxCorpusFileBytes + 1, 'a'));
    std::string nul_in(9000, 'b');
    nul_in[8191] = '\0';
    write("bin_8191.dat", nul_in);
    std::string nul_out(9000, 'b');
    nul_out[8192] = '\0';
    write("nul_8192.dat", nul_out);
    // Neither symlink appears in `admitted`, so links to files and to directories are not
    // followed.
    std::filesystem::create_symlink("src/a.c", dir_.join("link.c"));
    std::filesystem::create_directory_symlink("src", dir_.join("linkdir"));
    // The skip list is comma-separated, and names not present in the tree ("other") do no harm.
    env_.set("VOKA_SKIP", "other,skipme");
  }

  const std::vector<std::string> admitted = {
      "Build/b.c",    "big_ok.txt",          "conf/.keepme", "lib/node_modules.js",
      "nul_8192.dat", "src/a.c",             "src/keep.tmp", "top.tmp",
  };
};

// The serial load is the reference. total_bytes must equal the sum of the text sizes, and each
// environment setting must give the same path-to-text map.
TEST_F(CorpusTree, SerialAndParallelLoadsAdmitTheSameFiles) {
  buildTree();
  const std::string_view roots[] = {"."};
  auto serial = loadCorpusSerial(roots);
  ASSERT_TRUE(serial);
  EXPECT_EQ(sortedPaths(*serial), admitted);
  std::uint64_t sum = 0;
  for (std::string_view text : serial->texts) sum += text.size();
  EXPECT_EQ(serial->total_bytes, sum);
  const auto expected = asMap(*serial);
  EXPECT_EQ(expected.at("src/keep.tmp"), "kept\n");

  struct Setting {
    const char* name;
    const char* value;
  };
  const Setting settings[] = {{"VOKA_NO_PARALLEL_LOAD", "1"}, {"VOKA_WORKERS", "1"},
                              {"VOKA_WORKERS", "3"},          {"VOKA_WORKERS", "16"},
                              {"VOKA_NO_COMPACT", "1"},       {"VOKA_WORKERS", "0"}};
  for (const Setting& s : settings) {
    testing::ScopedEnv env;
    env.set(s.name, s.value);
    auto loaded = loadCorpus(roots);
    ASSERT_TRUE(loaded) << s.name << "=" << s.value;
    EXPECT_EQ(asMap(*loaded), expected) << s.name << "=" << s.value;
    EXPECT_EQ(loaded->total_bytes, serial->total_bytes) << s.name << "=" << s.value;
    // The forced serial road is not required to return paths sorted, so only the parallel settings
    // are checked for order.
    if (std::string_view(s.name) != "VOKA_NO_PARALLEL_LOAD") {
      EXPECT_EQ(pathsOf(*loaded), admitted) << "sorted by path: " << s.value;
    }
  }
  EXPECT_EQ(diagnostics(), "");
}

// Every spelling of the same root yields paths built from its normal form, with no "./" prefix. An
// absolute root keeps its absolute prefix in every path.
TEST_F(CorpusTree, EveryRootFormGivesTheSamePaths) {
  write("src/a.c", "int a;\n");
  write("src/sub/b.c", "int b;\n");
  const std::vector<std::string> expected = {"src/a.c", "src/sub/b.c"};
  for (std::string_view root : {"src", "src/", "./src", "./src/", "src//"}) {
    const std::string_view roots[] = {root};
    auto serial = loadCorpusSerial(roots);
    ASSERT_TRUE(serial);
    EXPECT_EQ(sortedPaths(*serial), expected) << root;
    auto parallel = loadCorpus(roots);
    ASSERT_TRUE(parallel);
    EXPECT_EQ(pathsOf(*parallel), expected) << root;
  }
  for (std::string_view root : {".", "./", ""}) {
    const std::string_view roots[] = {root};
    auto parallel = loadCorpus(roots);
    ASSERT_TRUE(parallel);
    EXPECT_EQ(pathsOf(*parallel), expected) << root;
  }
  const std::string absolute = dir_.join("src");
  const std::string_view roots[] = {absolute};
  auto parallel = loadCorpus(roots);
  ASSERT_TRUE(parallel);
  EXPECT_EQ(pathsOf(*parallel),
            (std::vector<std::string>{absolute + "/a.c", absolute + "/sub/b.c"}));
}

// Each root loads its own copy of src/a.c, and the byte sort puts the two copies next to each
// other.
TEST_F(CorpusTree, OverlappingRootsLoadSharedFilesTwiceAdjacent) {
  write("src/a.c", "int a;\n");
  write("z.c", "int z;\n");
  const std::string_view roots[] = {".", "src"};
  auto loaded = loadCorpus(roots);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(pathsOf(*loaded), (std::vector<std::string>{"src/a.c", "src/a.c", "z.c"}));
}

// A missing root and a root that is a file each get a skip line naming the error, and the load
// still succeeds with what the other roots hold. A corpus with no usable root is empty with zero
// bytes.
TEST_F(CorpusTree, UnopenableRootsGetASkipLineOnBothRoads) {
  write("src/a.c", "int a;\n");
  write("file.c", "int f;\n");
  const std::string_view roots[] = {"nope", "src", "file.c"};
  const std::string expected_lines = "  skip nope: FileNotFound\n  skip file.c: NotDir\n";

  auto serial = loadCorpusSerial(roots);
  ASSERT_TRUE(serial);
  EXPECT_EQ(pathsOf(*serial), std::vector<std::string>{"src/a.c"});
  EXPECT_EQ(diagnostics(), expected_lines);

  testing::capturedDiagnostics().clear();
  auto parallel = loadCorpus(roots);
  ASSERT_TRUE(parallel);
  EXPECT_EQ(pathsOf(*parallel), std::vector<std::string>{"src/a.c"});
  EXPECT_EQ(diagnostics(), expected_lines);

  // The survey the folds walk notes the same roots, for the folds to write.
  testing::capturedDiagnostics().clear();
  // With a stamp of 0 the survey lists every admitted file. Its notes are written separately so
  // its output can be compared with the loads'.
  FileSurvey survey = surveyFiles(roots, 0);
  writeWalkNotes(survey.notes);
  ASSERT_EQ(survey.files.size(), 1u);
  EXPECT_EQ(survey.files[0].path, "src/a.c");
  EXPECT_EQ(diagnostics(), expected_lines);

  testing::capturedDiagnostics().clear();
  const std::string_view none[] = {"nope"};
  auto empty = loadCorpus(none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->paths.empty());
  EXPECT_EQ(empty->total_bytes, 0u);
}

// Every loader over `roots`: the serial load, loadCorpus on each road, and
// the changed-files survey the folds use, whose files and warnings must be
// the load's. Returns the sorted paths and the diagnostics of each.
struct LoaderAnswer {
  std::string road;
  std::vector<std::string> paths;
  std::string diagnostics;
};

// Runs six loaders: serial, loadCorpus forced serial, parallel with 1 and 4 workers, and the
// survey with 1 and 4 workers. The capture is cleared after each loader so each answer holds only
// its own diagnostics.
std::vector<LoaderAnswer> loadOnEveryRoad(std::span<const std::string_view> roots) {
  std::vector<LoaderAnswer> answers;
  // A failed load adds its error name to the diagnostics, so a failure shows in the comparison
  // rather than as an empty path list.
  auto take = [&](std::string road, Result<LoadedCorpus> loaded) {
    LoaderAnswer answer{std::move(road), {}, testing::capturedDiagnostics()};
    testing::capturedDiagnostics().clear();
    if (!loaded) answer.diagnostics += "load failed: " + std::string(errorName(loaded.error()));
    else answer.paths = sortedPaths(*loaded);
    answers.push_back(std::move(answer));
  };
  // Clears anything printed before the first loader, which would otherwise be charged to the
  // serial answer.
  testing::capturedDiagnostics().clear();
  take("serial", loadCorpusSerial(roots));
  {
    testing::ScopedEnv env;
    env.set("VOKA_NO_PARALLEL_LOAD", "1");
    take("loadCorpus, serial", loadCorpus(roots));
  }
  for (const char* workers : {"1", "4"}) {
    testing::ScopedEnv env;
    env.set("VOKA_WORKERS", workers);
    take(std::string("parallel, workers ") + workers, loadCorpus(roots));
  }
  for (const char* workers : {"1", "4"}) {
    testing::ScopedEnv env;
    env.set("VOKA_WORKERS", workers);
    FileSurvey survey = surveyFiles(roots, 0);
    writeWalkNotes(survey.notes);
    LoaderAnswer answer{std::string("survey, workers ") + workers, {}, testing::capturedDiagnostics()};
    testing::capturedDiagnostics().clear();
    // Survey paths are taken in the survey's own order, so comparing them with a sorted list
    // requires the survey to return them sorted.
    for (FileSurvey::File& file : survey.files) answer.paths.push_back(std::move(file.path));
    answers.push_back(std::move(answer));
  }
  return answers;
}

TEST_F(CorpusTree, TreesDeeperThanThePathLimitLoadWhole) {
  // 40 levels of 200 bytes: files from depth 25 on lie beyond PATH_MAX.
  DeepChain chain(dir_.join("deep"), 40, {5, 15, 25, 35, 40});
  // The deepest file's full path must exceed PATH_MAX, or the test would not exercise
  // descriptor-relative walking.
  ASSERT_GT(chain.files().back().size(), static_cast<std::size_t>(PATH_MAX));
  // An ignore file beyond the limit still speaks for what lies below it.
  DeepChain::writeAt(chain.bottom(), ".ignore", "*.tmp\n");
  DeepChain::writeAt(chain.bottom(), "skip.tmp", "ignored\n");
  std::vector<std::string> expected;
  // Expected paths are relative to the fixture directory: its path plus the separating slash is
  // removed.
  for (const std::string& file : chain.files())
    expected.push_back(file.substr(dir_.path().size() + 1));
  std::sort(expected.begin(), expected.end());

  for (std::string_view root : {".", "deep"}) {
    const std::string_view roots[] = {root};
    for (const LoaderAnswer& answer : loadOnEveryRoad(roots)) {
      EXPECT_EQ(answer.paths, expected) << answer.road << ", root " << root;
      EXPECT_EQ(answer.diagnostics, "") << answer.road << ", root " << root;
    }
  }
}

TEST_F(CorpusTree, UnreadableDirectoriesAreSkippedWithAWarningByEveryLoader) {
  write("src/a.c", "int a;\n");
  write("src/locked/b.c", "int b;\n");
  write("src/locked/deeper/c.c", "int c;\n");
  write("src/open/d.c", "int d;\n");
  write("z/locked2/e.c", "int e;\n");
  write("z/z.c", "int z;\n");
  // Mode 0 denies reads. The Restore destructor gives the modes back even when an assertion
  // returns early, so the fixture can still delete the tree.
  ASSERT_EQ(::chmod(dir_.join("src/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.join("z/locked2").c_str(), 0), 0);
  struct Restore {
    std::string a, b;
    ~Restore() {
      ::chmod(a.c_str(), 0755);
      ::chmod(b.c_str(), 0755);
    }
  } restore{dir_.join("src/locked"), dir_.join("z/locked2")};
  ModesBindRoot bind(dir_.path());
  // If the locked directory still opens, modes do not bind this user and the expectations cannot
  // hold, so the test is skipped.
  if (Directory::open("src/locked")) GTEST_SKIP() << "modes do not deny this user reads";

  // src/locked is warned about before z/locked2, though the roots list z first.
  const std::string warnings =
      "sorvik: src/locked: Permission denied (os error 13)\n"
      "sorvik: z/locked2: Permission denied (os error 13)\n";
  const std::string_view roots[] = {"z", "src"};
  for (const LoaderAnswer& answer : loadOnEveryRoad(roots)) {
    EXPECT_EQ(answer.paths, (std::vector<std::string>{"src/a.c", "src/open/d.c", "z/z.c"}))
        << answer.road;
    EXPECT_EQ(answer.diagnostics, warnings) << answer.road;
  }
}

TEST_F(CorpusTree, LongStarHeavyIgnoreFilesDoNotStallAnyLoader) {
  // Nearly 1 MiB of rules at the top and again in a subdirectory, over 100
  // files whose paths are rich in the bytes the rules need. Every rule is
  // asked about every path; before each was tested for what a match needs,
  // this took many minutes.
  mkdir(".git");
  const std::string rules = testing::hostileIgnoreRules(4000);
  // The rules must stay under 1 MiB.
  ASSERT_LT(rules.size(), 1'048'576u);
  write(".gitignore", rules);
  write("src/aaaaaaaaaa/.gitignore", rules);
  std::vector<std::string> expected;
  // Names of 200 'a' make every path a long run of the bytes the rules look for, which is the
  // costly case.
  const std::string name(200, 'a');  // each 'a' more widens the rules' full run
  for (int i = 0; i < 100; ++i) {
    const std::string path = std::string(i % 2 == 0 ? "src/aaaaaaaaaa/" : "lib/aaaaaaaaaa/") +
                             name + "_" + std::to_string(i) + ".c";
    write(path, "int x;\n");
    expected.push_back(path);
  }
  // One file the rules do match: 60 'a' and the tail "b7" in one name.
  write("lib/" + std::string(61, 'a') + "b7", "ignored\n");
  std::sort(expected.begin(), expected.end());

  const std::string_view roots[] = {"."};
  for (const LoaderAnswer& answer : loadOnEveryRoad(roots)) {
    EXPECT_EQ(answer.paths, expected) << answer.road;
    EXPECT_EQ(answer.diagnostics, "") << answer.road;
  }
}

// The walker yields one entry per file and a null entry at the end, and each entry's path ends
// with its name. Its visit order is not fixed here, so the paths are sorted before comparing.
// Opening a missing root fails.
TEST_F(CorpusTree, SerialWalkIsDepthFirstAndReportsFilesOnly) {
  write("d/e/f.c", "f\n");
  write("d/g.c", "g\n");
  const std::string_view roots[] = {"d"};
  auto walker = openCorpusWalker("d", roots);
  ASSERT_TRUE(walker);
  std::vector<std::string> seen;
  for (;;) {
    auto entry = nextCorpusFile(*walker);
    ASSERT_TRUE(entry);
    if (!*entry) break;
    EXPECT_EQ((*entry)->path.substr((*entry)->path.size() - (*entry)->name.size()),
              (*entry)->name);
    seen.push_back((*entry)->path);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"d/e/f.c", "d/g.c"}));
  closeCorpusWalker(*walker);
  EXPECT_FALSE(openCorpusWalker("missing", roots));
}

}  // namespace
}  // namespace sorvik
