/*
 * Tests how a warm index is kept to requested roots, with three checks. The first is whether every
 * requested root lies under one of the index's roots. The second is which documents fall under a
 * scope filter built from roots, where a leading "./" or a trailing "/" is ignored and matches are
 * whole components, not prefixes. The third is which files readWarmTextFile accepts as text.
 */
#include "warm/warm_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvik {
namespace {

TEST(WarmScope, IndexHoldsOnlyRootsUnderItsOwn) {
  WarmIndex index;
  index.roots = {"src", "lib/util"};
  struct Case {
    std::vector<std::string_view> roots;
    bool held;
  } cases[] = {
      {{}, true},
      {{"src"}, true},
      {{"./src/"}, true},
      {{"src/deep/er", "lib/util/x.c"}, true},
      {{"lib"}, false},
      {{"srcx"}, false},
      {{"src", "tools"}, false},
      {{"."}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view root : c.roots) shown += std::string(root) + " ";
    EXPECT_EQ(warmIndexHoldsRoots(index, c.roots), c.held) << shown;
  }
  // An index over the whole tree holds every root.
  index.roots = {"."};
  const std::string_view anywhere[] = {"lib", "a/b/c"};
  EXPECT_TRUE(warmIndexHoldsRoots(index, anywhere));
}

TEST(WarmScope, DocumentsInScopeLieUnderTheRoots) {
  WarmIndex index;
  index.paths = {"a.c", "src/x.c", "./src/y.c", "srcx/z.c", "lib/util/u.c"};
  auto inScope = [&](std::vector<std::string_view> roots) {
    const ScopeFilter scope = warmScopeFilter(roots);
    std::vector<std::uint32_t> ids;
    // The loop runs one past the last id to show that id 5 is out of scope even with no roots.
    for (std::uint32_t id = 0; id <= index.paths.size(); ++id)
      if (warmDocumentInScope(index, scope, id)) ids.push_back(id);
    return ids;
  };
  EXPECT_EQ(inScope({}), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));  // id 5 does not exist
  EXPECT_EQ(inScope({"src/"}), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(inScope({"./lib/util", "a.c"}), (std::vector<std::uint32_t>{0, 4}));
}

TEST(WarmScope, TextFileRefusesEmptyBinaryOversizedAndMissing) {
  testing::TempDir dir;
  dir.write("ok.txt", "hello\n");
  dir.write("empty.txt", "");
  dir.write("bin.dat", std::string("ab\0cd", 5));
  // The NUL is byte 8192, just past the first 8192 bytes checked, so the file counts as text.
  dir.write("late_nul.txt", std::string(8192, 'x') + std::string(1, '\0'));
  dir.write("big.txt", std::string(kWarmFileLimit + 1, 'y'));
  // Exactly kWarmFileLimit bytes is accepted; one more is refused.
  dir.write("limit.txt", std::string(kWarmFileLimit, 'y'));
  EXPECT_EQ(readWarmTextFile(dir.join("ok.txt")), "hello\n");
  EXPECT_FALSE(readWarmTextFile(dir.join("empty.txt")));
  EXPECT_FALSE(readWarmTextFile(dir.join("bin.dat")));
  EXPECT_TRUE(readWarmTextFile(dir.join("late_nul.txt")));  // the NUL lies past the first 8 KiB
  EXPECT_FALSE(readWarmTextFile(dir.join("big.txt")));
  EXPECT_TRUE(readWarmTextFile(dir.join("limit.txt")));
  EXPECT_FALSE(readWarmTextFile(dir.join("missing.txt")));
  // A directory is refused like a missing file.
  EXPECT_FALSE(readWarmTextFile(dir.path()));
}

}  // namespace
}  // namespace sorvik
