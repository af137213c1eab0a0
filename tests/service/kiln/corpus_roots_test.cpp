/*
 * Tests how corpus root arguments are resolved into a CorpusRoots record, and how files reached
 * through more than one root are dropped. resolveCorpusRoots keeps each directory or file once,
 * under its first spelling, with its canonical path. It sets `nested` when one root lies inside
 * another. repeatedFiles marks which entries of a walk's listing repeat a file already reached,
 * and keepEachFileOnce removes those entries in place. Strict resolution fails on a root it cannot
 * open, while lenient resolution keeps such a root as given, with an empty canonical path.
 */
#include "service/kiln/corpus_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::WarmProject;

// Resolves the roots and turns a failed resolve into a test failure. On failure it returns an
// empty CorpusRoots, so the caller's expectations fail instead of dereferencing an error.
CorpusRoots resolved(std::vector<std::string_view> roots, bool strict = true) {
  auto out = resolveCorpusRoots(roots, strict);
  EXPECT_TRUE(out.ok()) << errorName(out.error());
  return out ? std::move(*out) : CorpusRoots{};
}

// The paths repeatedFiles keeps, listed in `order`.
std::vector<std::string> kept(const CorpusRoots& roots, std::vector<std::string> paths) {
  // repeatedFiles takes a count and an accessor by index. The lambda hands back views into
  // `paths`, which lives until kept returns.
  const std::vector<bool> repeated =
      repeatedFiles(roots, paths.size(), [&](std::size_t i) { return std::string_view(paths[i]); });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!repeated[i]) out.push_back(paths[i]);
  // Sorting makes the result independent of listing order, so the expected vectors are written
  // sorted.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CorpusRoots, SameDirectoriesAreNamedOnce) {
  WarmProject project;
  project.write("src/a.c", "int a;\n");
  const std::string absolute = std::filesystem::canonical(project.root).string();
  // Seven spellings of two directories. ".", "", "./" and the absolute path all name the project
  // root, and the three src spellings name src. Each directory survives once, under the first of
  // its spellings.
  const CorpusRoots roots = resolved({".", "", "./", absolute, "src", "src/", "./src/."});
  EXPECT_EQ(roots.given, (std::vector<std::string>{".", "src"}));
  EXPECT_EQ(roots.spelled, (std::vector<std::string>{".", "src"}));
  EXPECT_EQ(roots.canonical, (std::vector<std::string>{absolute, absolute + "/src"}));
  // Nested because src lies inside ".".
  EXPECT_TRUE(roots.nested);
  EXPECT_FALSE(resolved({"src"}).nested);
  EXPECT_FALSE(resolved({}).nested);
  // Two identical file roots collapse to one, so nothing is nested. One root, or none, is never
  // nested.
  EXPECT_FALSE(resolved({"src/a.c", "src/a.c"}).nested);
}

TEST(CorpusRoots, StrictRootsMustOpen) {
  WarmProject project;
  project.write("a.c", "int a;\n");
  // A missing path, a path through a regular file, and a device that is neither file nor directory
  // each have their own error.
  EXPECT_EQ(resolveCorpusRoots(std::vector<std::string_view>{"missing"}, true).error(), Error::FileNotFound);
  EXPECT_EQ(resolveCorpusRoots(std::vector<std::string_view>{".", "a.c/b"}, true).error(), Error::NotDir);
  EXPECT_EQ(resolveCorpusRoots(std::vector<std::string_view>{"/dev/null"}, true).error(), Error::InvalidArgument);
  // Not strict: kept as given, for the walk to warn about.
  const CorpusRoots lenient = resolved({"missing", "."}, false);
  EXPECT_EQ(lenient.given, (std::vector<std::string>{"missing", "."}));
  // The unopenable root keeps its slot with an empty canonical path, and it does not make "."
  // count as nested.
  EXPECT_EQ(lenient.canonical[0], "");
  EXPECT_FALSE(lenient.nested);
}

TEST(CorpusRoots, NestedRootsKeepEachFileOnceUnderTheFirstRoot) {
  WarmProject project;
  project.write("top.c", "t\n");
  project.write("src/a.c", "a\n");
  project.write("src/sub/b.c", "b\n");
  const std::string absolute = std::filesystem::canonical(project.root).string();
  // As the walks spell each root's files.
  const std::vector<std::string> dot = {"top.c", "src/a.c", "src/sub/b.c"};
  const std::vector<std::string> src = {"src/a.c", "src/sub/b.c"};
  const std::vector<std::string> sub_abs = {absolute + "/src/sub/b.c"};

  CorpusRoots roots = resolved({"src", "."});
  std::vector<std::string> listed = src;
  listed.insert(listed.end(), dot.begin(), dot.end());
  EXPECT_EQ(kept(roots, listed), (std::vector<std::string>{"src/a.c", "src/sub/b.c", "top.c"}));

  // Another spelling: the lowest-numbered root's, whatever the listing order.
  roots = resolved({absolute + "/src/sub", "."});
  for (bool reversed : {false, true}) {
    listed = dot;
    listed.insert(reversed ? listed.begin() : listed.end(), sub_abs.begin(), sub_abs.end());
    EXPECT_EQ(kept(roots, listed), (std::vector<std::string>{absolute + "/src/sub/b.c", "src/a.c", "top.c"}))
        << reversed;
  }
  // With "." as root 0, its relative spelling of b.c wins over the absolute one.
  roots = resolved({".", absolute + "/src/sub"});
  listed = sub_abs;
  listed.insert(listed.end(), dot.begin(), dot.end());
  EXPECT_EQ(kept(roots, listed), (std::vector<std::string>{"src/a.c", "src/sub/b.c", "top.c"}));

  // A file root inside a directory root.
  roots = resolved({"src/a.c", "src"});
  EXPECT_TRUE(roots.nested);
  EXPECT_EQ(kept(roots, {"src/a.c", "src/a.c", "src/sub/b.c"}), (std::vector<std::string>{"src/a.c", "src/sub/b.c"}));
  std::vector<std::string> paths = {"src/a.c", "src/sub/b.c", "src/a.c"};
  // keepEachFileOnce edits the vector in place and keeps the first occurrence, so the later
  // src/a.c goes and the order is otherwise unchanged.
  keepEachFileOnce(roots, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"src/a.c", "src/sub/b.c"}));

  // Side by side: nothing is dropped, nothing is even looked at.
  roots = resolved({"src/sub", "top.c"});
  EXPECT_FALSE(roots.nested);
  EXPECT_EQ(kept(roots, {"src/sub/b.c", "src/sub/b.c"}), (std::vector<std::string>{"src/sub/b.c", "src/sub/b.c"}));
}

}  // namespace
}  // namespace sorvik
