/*
 * Checks how the state directory (.voka) and the project root are found. The climb runs from the
 * working directory to the nearest level holding .voka or .git. It stays below HOME, or below the
 * level one under '/', and reaches at most forty levels up. On top of that come the VOKA_DIR
 * override and the corpus-root order. The tests also cover path containment through symlinks,
 * paths relative to the project, and the tree.root check. Results are cached, so each case resets
 * before it looks.
 */
#include "config/state_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/charter.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

// Builds n copies of "../", for example "../../../" for 3.
std::string repeatUp(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "../";
  return out;
}

// Every test runs with HOME in a temporary directory and builds its project
// below it, so no climb ever reaches the machine's real home.
class StateDir : public ::testing::Test {
 protected:
  // USERPROFILE is cleared too, because it stands in for HOME when HOME is unset.
  void SetUp() override {
    env_.set("HOME", home_.path());
    for (const char* name : {"USERPROFILE", "VOKA_DIR", "VOKA_ROOTS", "VOKA_CHARTER", "VOKA_NO_CONFIG"})
      env_.unset(name);
    resetStateDirForTest();
    resetCharterForTest();
  }
  void TearDown() override {
    resetStateDirForTest();
    resetCharterForTest();
  }
  void reset() {
    resetStateDirForTest();
    resetCharterForTest();
  }

  TempDir home_;
  ScopedEnv env_;
};

// levels is how many parents the climb may probe. From home itself, nothing is probed and there is
// no edge. From a, only the working directory is probed. From a/b, one level up, which stops short
// of home.
TEST_F(StateDir, ClimbLimitStopsBelowHome) {
  home_.mkdir("a/b/c");
  struct Case {
    std::string cwd;
    std::uint64_t levels;
    bool edge;
  };
  const Case cases[] = {
      {home_.path(), 0, false},
      {home_.join("a"), 0, true},
      {home_.join("a/b"), 1, true},
      {home_.join("a/b/c"), 2, true},
  };
  for (const Case& c : cases) {
    ScopedCwd cwd(c.cwd);
    reset();
    ClimbLimit limit = stateDirClimbLimit();
    EXPECT_EQ(limit.levels, c.levels) << c.cwd;
    EXPECT_EQ(limit.has_edge, c.edge) << c.cwd;
  }

  // Outside the home directory the climb may reach the level one below '/'.
  std::string here = home_.join("a/b");
  // For a path such as "/t/h/a/b", this counts the 3 slashes after the first one. Three levels up
  // from b is "/t", the level one below '/'.
  std::uint64_t slashes = static_cast<std::uint64_t>(std::count(here.begin() + 1, here.end(), '/'));
  for (auto home : {std::optional<std::string>("/nonexistent-home/"), std::optional<std::string>("/"),
                    std::optional<std::string>()}) {
    ScopedEnv inner;
    if (home) inner.set("HOME", *home);
    else inner.unset("HOME");
    ScopedCwd cwd(here);
    reset();
    EXPECT_EQ(stateDirClimbLimit().levels, slashes);
    EXPECT_TRUE(stateDirClimbLimit().has_edge);
  }

  // USERPROFILE stands in for an unset HOME; a trailing '/' on it is ignored.
  ScopedEnv inner;
  inner.unset("HOME").set("USERPROFILE", home_.path() + "//");
  ScopedCwd cwd(home_.join("a/b"));
  reset();
  // Trailing slashes are stripped, so USERPROFILE acts as home and a/b again gets one level.
  EXPECT_EQ(stateDirClimbLimit().levels, 1u);
}

// The .git level answers with its own .voka path, even though no .voka exists there.
TEST_F(StateDir, FindStateDirTakesTheNearestMarker) {
  // .voka three levels up, .git two levels up: the .git level answers.
  home_.mkdir("p/.voka");
  home_.mkdir("p/q/.git");
  home_.mkdir("p/q/r/s");
  {
    ScopedCwd cwd(home_.join("p/q/r/s"));
    reset();
    EXPECT_EQ(findStateDir(), "../../.voka");
    EXPECT_EQ(projectRoot(), "../../");
    EXPECT_EQ(stateDirInEffect(), "../../.voka");
  }
  // A level with .voka and .git loses to a deeper level with only .git.
  home_.mkdir("m/.voka");
  home_.mkdir("m/.git");
  home_.mkdir("m/n/.git");
  home_.mkdir("m/n/o");
  {
    ScopedCwd cwd(home_.join("m/n/o"));
    reset();
    EXPECT_EQ(findStateDir(), "../.voka");
  }
  // A .voka file counts as well as a directory.
  home_.write("f/.voka", "");
  home_.mkdir("f/g");
  {
    ScopedCwd cwd(home_.join("f/g"));
    reset();
    EXPECT_EQ(findStateDir(), "../.voka");
    EXPECT_EQ(projectRoot(), "../");
  }
}

// Markers in home itself are never seen, so the answer falls back to .voka in the working
// directory, with "." as the root.
TEST_F(StateDir, HomeDirectoryIsNeverProbed) {
  home_.mkdir(".voka");
  home_.mkdir(".git");
  home_.mkdir("a/b");
  for (std::string dir : {home_.join("a/b"), home_.path()}) {
    ScopedCwd cwd(dir);
    reset();
    EXPECT_EQ(findStateDir(), ".voka") << dir;
    EXPECT_EQ(projectRoot(), ".");
  }
}

// 50 nested directories: d10 is 40 levels above d50 and is found. d9 is 41 levels up and falls
// back to the local ".voka".
TEST_F(StateDir, ClimbProbesAtMostFortyLevels) {
  std::string deep;
  for (int i = 1; i <= 50; ++i) deep += "d" + std::to_string(i) + "/";
  home_.mkdir(deep);
  std::string cwd_path = home_.join(deep);
  ScopedCwd cwd(cwd_path);

  // d10 is forty levels above d50: reachable.
  std::filesystem::create_directory(home_.join("d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/.git"));
  reset();
  EXPECT_EQ(findStateDir(), repeatUp(40) + ".voka");

  // d9 is forty-one levels up: out of reach.
  std::filesystem::remove(home_.join("d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/.git"));
  std::filesystem::create_directory(home_.join("d1/d2/d3/d4/d5/d6/d7/d8/d9/.git"));
  reset();
  EXPECT_EQ(findStateDir(), ".voka");
}

// Trailing slashes and backslashes are stripped from VOKA_DIR. A value that strips to nothing is
// ignored, and the found directory is used. The project root never moves.
TEST_F(StateDir, VokaDirMovesTheStateDirectoryNotTheProject) {
  home_.mkdir("p/.git");
  home_.mkdir("p/sub");
  ScopedCwd cwd(home_.join("p/sub"));
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/st///", "/tmp/st"}, {"///", "../.voka"}, {"", "../.voka"},
      {"st\\/\\", "st"},         {"rel", "rel"},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv inner;
    inner.set("VOKA_DIR", value);
    reset();
    EXPECT_EQ(stateDirInEffect(), expected) << value;
    EXPECT_EQ(projectRoot(), "../") << value;
  }
}

// VOKA_ROOTS is split on commas, colons and spaces, so "C:/src" yields "C" and "/src". If no
// entries are left, the charter's roots are used, and without a charter the project root is used.
TEST_F(StateDir, CorpusRootsPrecedence) {
  home_.mkdir("p/.git");
  home_.mkdir("p/sub");
  home_.write("roots.toml", "roots = [\"lib\", \"src\"]\n");
  ScopedCwd cwd(home_.join("p/sub"));
  using Roots = std::vector<std::string>;
  struct Case {
    std::optional<std::string> roots_env;
    bool charter;
    Roots expected;
  };
  const Case cases[] = {
      {"src, lib:tests", true, {"src", "lib", "tests"}},
      {"C:/src", true, {"C", "/src"}},
      {" ,, ", true, {"lib", "src"}},
      {std::nullopt, true, {"lib", "src"}},
      {" , ", false, {"../"}},
      {std::nullopt, false, {"../"}},
  };
  for (const Case& c : cases) {
    ScopedEnv inner;
    if (c.roots_env) inner.set("VOKA_ROOTS", *c.roots_env);
    inner.set("VOKA_CHARTER", c.charter ? home_.join("roots.toml") : home_.join("missing.toml"));
    reset();
    auto roots = resolveCorpusRoots();
    ASSERT_TRUE(roots);
    EXPECT_EQ(*roots, c.expected) << c.roots_env.value_or("(unset)") << " charter " << c.charter;
  }
  ScopedCwd top(home_.join("p"));
  reset();
  EXPECT_EQ(*resolveCorpusRoots(), Roots{"."});
}

// Links are resolved before the check: near points to sub and stays inside, while away leads to
// out and is outside. Paths that do not exist yet, such as not/yet/made, still count as inside.
TEST_F(StateDir, WhatLiesInsideTheProject) {
  home_.mkdir("p/.git");
  home_.mkdir("p/sub/deep");
  home_.mkdir("p2");
  home_.mkdir("out");
  std::filesystem::create_directory_symlink("../out", home_.join("p/away"));
  std::filesystem::create_directory_symlink("sub", home_.join("p/near"));
  ScopedCwd cwd(home_.join("p/sub"));
  reset();
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {".", true},           {"..", true},          {"deep", true},       {"../sub/deep", true},
      {"../near", true},     {"not/yet/made", true}, {home_.join("p"), true},
      {"../..", false},      {"../../p2", false},   {"../away", false},   {"../away/..", false},
      {"../../out", false},  {"/", false},          {"../missing/../../p2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(liesInsideProject(c.path), c.inside) << c.path;
}

// The answer is nullopt when there is no .voka, when the link stays inside, or when VOKA_DIR is
// set. A link leading out gives its absolute target, and a dangling link leading out gives an
// empty string.
TEST_F(StateDir, StateDirLinkLeavingTheProject) {
  home_.mkdir("p/.git");
  home_.mkdir("p/store");
  home_.mkdir("out");
  ScopedCwd cwd(home_.join("p"));
  reset();
  EXPECT_EQ(stateDirLinkOutsideProject(), std::nullopt);  // no state directory yet
  struct Case {
    std::string target;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"store", std::nullopt},
      {"../out", home_.join("out")},
      {"../out/missing", ""},
      {".", std::nullopt},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(home_.join("p/.voka"));
    std::filesystem::create_directory_symlink(c.target, home_.join("p/.voka"));
    reset();
    EXPECT_EQ(stateDirLinkOutsideProject(), c.answer) << c.target;
    ScopedEnv chosen;
    chosen.set("VOKA_DIR", ".voka");
    EXPECT_EQ(stateDirLinkOutsideProject(), std::nullopt) << c.target;
  }
}

// Below the root, "src/lib/" (8 bytes) is prefixed. 4088 extra bytes make 4096 and are accepted,
// while 4089 make 4097 and give nullopt. At the root nothing is prefixed, and even 5000 bytes
// pass.
TEST_F(StateDir, ProjectRelativeCwd) {
  home_.mkdir("p/.git");
  home_.mkdir("p/src/lib");
  {
    ScopedCwd cwd(home_.join("p/src/lib"));
    reset();
    EXPECT_EQ(projectRelativeCwd("a.c"), "src/lib/a.c");
    EXPECT_EQ(projectRelativeCwd("."), "src/lib");
    EXPECT_EQ(projectRelativeCwd(""), "src/lib");
    EXPECT_EQ(projectRelativeCwd(std::string(4096 - 8, 'x')), "src/lib/" + std::string(4096 - 8, 'x'));
    EXPECT_EQ(projectRelativeCwd(std::string(4096 - 7, 'x')), std::nullopt);
  }
  {
    ScopedCwd cwd(home_.join("p"));
    reset();
    EXPECT_EQ(projectRelativeCwd("a.c"), "a.c");
    EXPECT_EQ(projectRelativeCwd(std::string(5000, 'x')), std::string(5000, 'x'));
  }
  // The cache holds until the index verb resets it after moving to the root.
  {
    ScopedCwd cwd(home_.join("p/src/lib"));
    reset();
    EXPECT_EQ(projectRelativeCwd("a.c"), "src/lib/a.c");
    ScopedCwd up(home_.join("p/src"));
    EXPECT_EQ(projectRelativeCwd("a.c"), "src/lib/a.c");
    // Unlike the full test reset, this clears only the caches the index verb resets, so the new
    // working directory is seen.
    resetStateDirCaches();
    EXPECT_EQ(projectRelativeCwd("a.c"), "src/a.c");
    EXPECT_EQ(findStateDir(), "../.voka");
  }
}

// A file holds the text when its content is the text followed by zero or more '\n'. CR is not
// stripped, and a missing file or a directory never holds it. countPathComponents counts '/' plus
// one, so "//" gives 3.
TEST_F(StateDir, FileHoldsText) {
  struct Case {
    std::string_view content;
    std::string_view text;
    bool holds;
  };
  const Case cases[] = {
      {"/w/p\n\n", "/w/p", true}, {"/w/p", "/w/p", true},     {"/w/p\r\n", "/w/p", false},
      {"\n", "", true},           {"", "", true},             {"/w/p", "/w/q", false},
      {"/w/p/", "/w/p", false},   {" /w/p", "/w/p", false},
  };
  for (const Case& c : cases) {
    home_.write("t", c.content);
    EXPECT_EQ(fileHoldsText(home_.join("t"), c.text), c.holds) << c.content;
  }
  EXPECT_FALSE(fileHoldsText(home_.join("missing"), ""));
  EXPECT_FALSE(fileHoldsText(home_.path(), ""));
  EXPECT_EQ(countPathComponents(""), 1u);
  EXPECT_EQ(countPathComponents("a/b/c"), 3u);
  EXPECT_EQ(countPathComponents("//"), 3u);
}

// tree.root must name the project's absolute root. Trailing newlines are allowed, but CR or a
// longer path is not.
TEST_F(StateDir, TreeRootNamesThisProject) {
  home_.mkdir("p/.voka");
  home_.mkdir("p/sub");
  ScopedCwd cwd(home_.join("p/sub"));
  std::string root = home_.join("p");
  const std::pair<std::string, bool> cases[] = {
      {root + "\n\n", true}, {root + "\r\n", false}, {root + "/x", false},
  };
  for (const auto& [content, matches] : cases) {
    home_.write("p/.voka/tree.root", content);
    reset();
    EXPECT_EQ(treeRootMatches(), matches) << content;
  }
  // The answer is kept even across the index verb's reset.
  home_.write("p/.voka/tree.root", root);
  reset();
  EXPECT_TRUE(treeRootMatches());
  home_.write("p/.voka/tree.root", "elsewhere");
  resetStateDirCaches();
  EXPECT_TRUE(treeRootMatches());

  // VOKA_DIR moves the file, not the root it must name.
  home_.write("st/tree.root", root + "\n");
  ScopedEnv inner;
  inner.set("VOKA_DIR", home_.join("st/"));
  reset();
  EXPECT_TRUE(treeRootMatches());
  // A VOKA_DIR too long to use leaves no tree.root to read, so the check fails.
  inner.set("VOKA_DIR", "/" + std::string(1020, 'x'));
  reset();
  EXPECT_FALSE(treeRootMatches());
}

}  // namespace
}  // namespace sorvik
