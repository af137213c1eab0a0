/*
 * Tests the collection of files from explicit roots and the glob filters used by the walker.
 * collectRootFiles takes the roots and a matcher built for them and fills CollectedFile entries,
 * plus IgnoredFile records when a vector is given. The fixture sorts the entries by rule_path so
 * expectations have a fixed order. The filter tests call passesGlobFilters, pathSelected and
 * admitWalkPath directly on hand-built GlobFilter values, without touching the file system.
 */
#include "corpus/root_collector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "corpus/file_class.h"
#include "corpus/ignore_matcher.h"
#include "walk_fixture.h"

namespace sorvik {
namespace {

using testing::WalkFixture;

class RootCollector : public WalkFixture {
 protected:
  CollectFlags collect(std::vector<std::string_view> roots, std::vector<CollectedFile>& out,
                       std::vector<IgnoredFile>* ignored = nullptr) {
    // The matcher uses default options and the same roots as the collection, so their ignore files
    // and git context match what is collected.
    IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, roots);
    CollectFlags flags = collectRootFiles(roots, matcher, out, ignored);
    // Sorting by byte order puts uppercase first, which is why "README.md" ends up at files[0]
    // below.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.rule_path < b.rule_path; });
    return flags;
  }
  static std::vector<std::string> rulePaths(const std::vector<CollectedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.rule_path);
    return out;
  }
};

TEST_F(RootCollector, ListsEveryFileWithoutPruningOrContentTests) {
  write("src/a.c", "int a;\n");
  write("src/node_modules/m.js", "x\n");
  write("src/build/b.c", "x\n");
  write("src/bin.dat", std::string(100, '\0'));
  write("src/.git/HEAD", "ref\n");
  write("src/.env", "hidden\n");
  write("src/skipme/s.c", "x\n");
  write("README.md", "# r\n");
  // node_modules, build and a file of zero bytes are all listed, so nothing is pruned by directory
  // name or content. The .git contents and the hidden .env are not, and with VOKA_SKIP set to
  // "skipme" that directory's file is absent too.
  env_.set("VOKA_SKIP", "skipme");

  std::vector<CollectedFile> files;
  CollectFlags flags = collect({"src/", "README.md"}, files);
  EXPECT_TRUE(flags.walked_dir);
  EXPECT_FALSE(flags.had_error);
  EXPECT_EQ(rulePaths(files), (std::vector<std::string>{"README.md", "src/a.c", "src/bin.dat",
                                                        "src/build/b.c",
                                                        "src/node_modules/m.js"}));
  const CollectedFile& readme = files[0];
  EXPECT_TRUE(readme.is_explicit);
  // README.md is the second root, so its root_index is 1, and it is marked explicit; every walked
  // file comes from root 0.
  EXPECT_EQ(readme.root_index, 1u);
  EXPECT_EQ(readme.open_path, "README.md");
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_FALSE(files[i].is_explicit);
    EXPECT_EQ(files[i].root_index, 0u);
    EXPECT_EQ(files[i].open_path, files[i].rule_path);
    EXPECT_EQ(files[i].display_path, files[i].rule_path);
  }
  EXPECT_EQ(diagnostics(), "");
}

TEST_F(RootCollector, CurrentDirectoryAndAbsoluteRoots) {
  write("src/a.c", "int a;\n");
  std::vector<CollectedFile> files;
  // With no roots the current directory is walked, and all three paths come out relative.
  CollectFlags flags = collect({}, files);
  EXPECT_TRUE(flags.walked_dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rule_path, "src/a.c");
  EXPECT_EQ(files[0].open_path, "src/a.c");
  EXPECT_EQ(files[0].display_path, "src/a.c");

  files.clear();
  const std::string absolute = dir_.join("src");
  collect({absolute}, files);
  ASSERT_EQ(files.size(), 1u);
  // An absolute root keeps absolute rule and open paths, while the displayed path is relative to
  // the fixture directory.
  EXPECT_EQ(files[0].rule_path, absolute + "/a.c");
  EXPECT_EQ(files[0].open_path, absolute + "/a.c");
  EXPECT_EQ(files[0].display_path, "src/a.c");
}

TEST_F(RootCollector, MissingRootIsWarnedAndTheOthersStillCollected) {
  write("src/a.c", "int a;\n");
  std::vector<CollectedFile> files;
  CollectFlags flags = collect({"nope", "src"}, files);
  // The missing root is warned and raises had_error, yet "src" is still collected and keeps its
  // position 1 as root_index.
  EXPECT_TRUE(flags.had_error);
  EXPECT_EQ(rulePaths(files), std::vector<std::string>{"src/a.c"});
  EXPECT_EQ(files[0].root_index, 1u);
  EXPECT_EQ(diagnostics(), "sorvik: nope: No such file or directory (os error 2)\n");
}

TEST_F(RootCollector, ReportsWhatTheIgnoreDecisionDropped) {
  mkdir(".git");
  write(".gitignore", "*.log\n");
  write("app/run.log", "x\n");
  write("app/.env", "x\n");
  write("app/main.c", "x\n");
  std::vector<CollectedFile> files;
  std::vector<IgnoredFile> ignored;
  collect({"app"}, files, &ignored);
  EXPECT_EQ(rulePaths(files), std::vector<std::string>{"app/main.c"});
  std::sort(ignored.begin(), ignored.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  // by_rule tells the two causes apart: .env fell to the hidden-name default, run.log to the
  // .gitignore line.
  ASSERT_EQ(ignored.size(), 2u);
  EXPECT_EQ(ignored[0].path, "app/.env");
  EXPECT_FALSE(ignored[0].by_rule);
  EXPECT_EQ(ignored[1].path, "app/run.log");
  EXPECT_TRUE(ignored[1].by_rule);
}

TEST_F(RootCollector, ReadsTheIgnoreFilesOfEveryDirectoryItLists) {
  mkdir(".git");
  write("a/.gitignore", "*.log\n");
  write("a/b/.ignore", "*.tmp\n");
  write("a/b/c/.vokaignore", "*.bak\n");
  // Each directory's file hides only what lies at or below it: a's "*.log" hides a/b/x.log, b's
  // "*.tmp" hides a/b/c/x.tmp but not a/keep.tmp, c's "*.bak" hides only c's file, and d has no
  // ignore file at all.
  for (const char* path : {"a/x.log", "a/keep.tmp", "a/b/x.log", "a/b/x.tmp", "a/b/c/x.bak", "a/b/c/x.tmp",
                           "a/b/c/keep.c", "d/keep.bak", "d/keep.log"})
    write(path, "x\n");
  std::vector<CollectedFile> files;
  collect({}, files);
  EXPECT_EQ(rulePaths(files),
            (std::vector<std::string>{"a/b/c/keep.c", "a/keep.tmp", "d/keep.bak", "d/keep.log"}));
  EXPECT_EQ(diagnostics(), "");
}

TEST(GlobFilters, IncludeExcludeAndTypes) {
  GlobFilter empty;
  // An empty filter passes nothing through passesGlobFilters or pathSelected, though admitWalkPath
  // admits everything when the filter is empty.
  EXPECT_FALSE(passesGlobFilters(empty, "a.c"));
  EXPECT_FALSE(pathSelected(empty, "a.c"));

  GlobFilter filter;
  filter.include_globs = {"*.c"};
  filter.include_globs_folded = {"*.H"};
  filter.exclude_globs = {"gen/"};
  filter.type_globs = {"*.py"};
  // A leading "./" does not prevent a match, the folded "*.H" matches "a.h", and the exclusion
  // "gen/" wins over the matching "*.c".
  EXPECT_TRUE(passesGlobFilters(filter, "./src/a.c"));
  EXPECT_TRUE(passesGlobFilters(filter, "src/a.h"));
  EXPECT_FALSE(passesGlobFilters(filter, "gen/a.c"));
  EXPECT_TRUE(pathSelected(filter, "x.py"));
  EXPECT_FALSE(pathSelected(filter, "x.go"));
  // pathSelected accepts a path matched by type_globs, or any path of a known type once
  // any_known_type is set.
  filter.any_known_type = true;
  EXPECT_TRUE(pathSelected(filter, "x.go"));
  EXPECT_TRUE(matchesKnownFileType("src/main.rs"));
  EXPECT_FALSE(matchesKnownFileType("notes.unknownext"));
}

// The walker's filter, one rule at a time in the order it applies them.
TEST(GlobFilters, WalkerAdmitsByGlobTypeAndClass) {
  constexpr std::uint8_t kCode = fileClassBit(FileClass::Code);
  constexpr std::uint8_t kProse = fileClassBit(FileClass::Prose);
  struct Case {
    const char* what;
    GlobFilter filter;
    const char* path;
    bool admitted;
  };
  const auto with = [](auto set) {
    GlobFilter f;
    set(f);
    return f;
  };
  // Exclusions are tested before inclusions, even through "././"; a set include decides alone,
  // refusing "a.c" despite its type and admitting "a.md" despite a type exclusion.
  // exclude_all_types only affects files of a known type, and class_include and any_known_type
  // admit a path if either matches.
  const Case cases[] = {
      {"empty", {}, "x.unknownext", true},
      {"exclude", with([](GlobFilter& f) { f.exclude_globs = {"*.c"}; }), "a.c", false},
      {"exclude first", with([](GlobFilter& f) { f.exclude_globs = {"src/*.c"}; f.include_globs = {"*.c"}; }),
       "././src/a.c", false},
      {"include final", with([](GlobFilter& f) { f.include_globs = {"*.md"}; f.type_globs = {"*.c"}; }), "a.c",
       false},
      {"include", with([](GlobFilter& f) { f.include_globs = {"*.md"}; f.type_exclude_globs = {"*.md"}; }),
       "a.md", true},
      {"include folded", with([](GlobFilter& f) { f.include_globs_folded = {"*.MD"}; }), "a.md", true},
      {"type exclude", with([](GlobFilter& f) { f.type_exclude_globs = {"*.c"}; }), "a.c", false},
      {"type exclude other", with([](GlobFilter& f) { f.type_exclude_globs = {"*.c"}; }), "a.h", true},
      {"class exclude", with([](GlobFilter& f) { f.class_exclude = kProse; }), "README.md", false},
      {"class exclude other", with([](GlobFilter& f) { f.class_exclude = kProse; }), "a.c", true},
      {"all types out", with([](GlobFilter& f) { f.exclude_all_types = true; }), "a.c", false},
      {"all types out, unknown", with([](GlobFilter& f) { f.exclude_all_types = true; }), "x.unknownext", true},
      {"type", with([](GlobFilter& f) { f.type_globs = {"*.c"}; }), "./a.c", true},
      {"type other", with([](GlobFilter& f) { f.type_globs = {"*.c"}; }), "a.h", false},
      {"class include", with([](GlobFilter& f) { f.class_include = kCode; }), "a.c", true},
      {"class include other", with([](GlobFilter& f) { f.class_include = kCode; }), "README.md", false},
      {"class include or any type",
       with([](GlobFilter& f) { f.class_include = kCode; f.any_known_type = true; }), "README.md", true},
      {"any type", with([](GlobFilter& f) { f.any_known_type = true; }), "src/main.rs", true},
      {"any type, unknown", with([](GlobFilter& f) { f.any_known_type = true; }), "x.unknownext", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admitWalkPath(c.filter, c.path), c.admitted) << c.what;
    // empty() is expected true only for the default filter.
    EXPECT_EQ(c.filter.empty(), std::string_view(c.what) == "empty") << c.what;
  }
}

}  // namespace
}  // namespace sorvik
