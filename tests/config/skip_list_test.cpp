/*
 * Checks loadSkipList, which answers whether a name is skipped. The list is built once from three
 * sources in order: VOKA_SKIP, the charter's skip key, then skips.list in the state directory. It
 * holds thirty-two entries at most, and only the first 4096 bytes of the file are read.
 */
#include "config/skip_list.h"

#include <gtest/gtest.h>

#include "config/charter.h"
#include "config/state_dir.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

class SkipList : public ::testing::Test {
 protected:
  // The fixture builds a repo holding both .git and .voka and enters it. The variables that feed
  // the sources are cleared so the host environment adds nothing.
  void SetUp() override {
    env_.set("HOME", dir_.path());
    env_.unset("VOKA_SKIP").unset("VOKA_CHARTER").unset("VOKA_DIR").unset("VOKA_NO_CONFIG");
    dir_.mkdir("repo/.git");
    dir_.mkdir("repo/.voka");
    cwd_.emplace(dir_.join("repo"));
    reset();
  }
  // The working directory is restored first, and then the caches are cleared.
  void TearDown() override {
    cwd_.reset();
    reset();
  }
  // The skip list draws on the charter and the state directory, so all three caches are cleared
  // together.
  static void reset() {
    resetSkipListForTest();
    resetCharterForTest();
    resetStateDirForTest();
  }

  TempDir dir_;
  ScopedEnv env_;
  std::optional<ScopedCwd> cwd_;
};

// Lines are trimmed of spaces, tabs and CR. Blank lines and lines starting with # after trimming
// are skipped. Matching is exact and case-sensitive.
TEST_F(SkipList, SkipsFileLines) {
  dir_.write("repo/.voka/skips.list", "  build \t\n# tools\n\n\r\nvendor\r\n  # indented comment\nlast");
  for (std::string_view name : {"build", "vendor", "last"}) EXPECT_TRUE(*loadSkipList(name)) << name;
  for (std::string_view name : {"tools", "# tools", "Build", "buil", "build ", "", "#"})
    EXPECT_FALSE(*loadSkipList(name)) << name;
}

// VOKA_SKIP is split on commas, spaces and colons. Its 10 entries, the charter's 10 and the file's
// first 12 reach 32, so f12 is the thirty-third and is dropped.
TEST_F(SkipList, SourcesInOrderUpToThirtyTwoEntries) {
  std::string env_value, charter = "skip = [", file;
  for (int i = 0; i < 10; ++i) env_value += "e" + std::to_string(i) + (i % 2 ? "," : " :");
  for (int i = 0; i < 10; ++i) charter += "\"c" + std::to_string(i) + "\" ";
  for (int i = 0; i < 13; ++i) file += "f" + std::to_string(i) + "\n";
  env_.set("VOKA_SKIP", env_value);
  dir_.write("charter.toml", charter + "]");
  env_.set("VOKA_CHARTER", dir_.join("charter.toml"));
  dir_.write("repo/.voka/skips.list", file);

  EXPECT_TRUE(*loadSkipList("e0"));
  EXPECT_TRUE(*loadSkipList("e9"));
  EXPECT_TRUE(*loadSkipList("c9"));
  EXPECT_TRUE(*loadSkipList("f11"));
  EXPECT_FALSE(*loadSkipList("f12"));  // the thirty-third
  // Built once: later changes to the sources are not seen.
  env_.set("VOKA_SKIP", "late");
  EXPECT_FALSE(*loadSkipList("late"));
}

// VOKA_DIR moves where skips.list is read from, but the charter is still found by the climb from
// repo.
TEST_F(SkipList, StateDirectoryInEffectAndSwitches) {
  dir_.write("elsewhere/skips.list", "moved\n");
  dir_.write("repo/.voka/skips.list", "local\n");
  dir_.write("repo/.orbanex.toml", "skip = \"chartered\"");
  env_.set("VOKA_DIR", dir_.join("elsewhere/"));
  EXPECT_TRUE(*loadSkipList("moved"));
  EXPECT_FALSE(*loadSkipList("local"));
  EXPECT_TRUE(*loadSkipList("chartered"));

  reset();
  env_.set("VOKA_NO_CONFIG", "yes");
  // VOKA_NO_CONFIG removes the charter's entries, and an overlong VOKA_DIR leaves no file to read.
  env_.set("VOKA_DIR", std::string(1100, 'x'));  // too long for the probe: no file
  EXPECT_FALSE(*loadSkipList("chartered"));
  EXPECT_FALSE(*loadSkipList("local"));
}

TEST_F(SkipList, OnlyTheFirstFourKibibytesOfTheFileCount) {
  // The 4090 '#' characters and one newline take 4091 bytes, so only "abcde" fits before byte 4096
  // and becomes the last line.
  std::string file = std::string(4090, '#') + "\nabcdefgh\nlater\n";
  dir_.write("repo/.voka/skips.list", file);
  EXPECT_TRUE(*loadSkipList("abcde"));  // cut at byte 4,096
  EXPECT_FALSE(*loadSkipList("abcdefgh"));
  EXPECT_FALSE(*loadSkipList("later"));
}

// 600 VOKA_SKIP entries fill all 32 places, so nothing from the file gets in.
TEST_F(SkipList, HundredsOfEntries) {
  std::string file, env_value;
  for (int i = 0; i < 600; ++i) file += "d" + std::to_string(i) + "\n";
  for (int i = 0; i < 600; ++i) env_value += "v" + std::to_string(i) + ",";
  env_.set("VOKA_SKIP", env_value);
  dir_.write("repo/.voka/skips.list", file);
  EXPECT_TRUE(*loadSkipList("v0"));
  EXPECT_TRUE(*loadSkipList("v31"));
  EXPECT_FALSE(*loadSkipList("v32"));
  EXPECT_FALSE(*loadSkipList("d0"));
}

}  // namespace
}  // namespace sorvik
