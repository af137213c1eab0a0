// What a walk could not see, end to end: files behind a descriptor limit,
// ignore files too large or unreadable, and a directory that may be listed
// but not entered. An answer never shrinks silently with the machine's
// limits, and what the tree itself hides is named once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/copies_project.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runProgram;
using testing::runSorvik;
using testing::TempDir;

using Env = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class WalkShortfall : public ::testing::Test {
 protected:
  RunOptions options(Env env = {}) const {
    env.emplace_back("VOKA_NO_KEEP", "1");
    return RunOptions{project_.path(), home_.path(), std::move(env), ""};
  }

  RunResult run(const Strings& args, Env env = {}) const { return runSorvik(args, options(std::move(env))); }

  // The run under a soft and hard limit of `descriptors` open files, with
  // eight load workers so that the parallel walks hold many at once.
  RunResult runLimited(int descriptors, const Strings& args, Env env = {}) const {
    Strings argv = {"-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"", SORVIK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("VOKA_WORKERS", "8");
    return runProgram("/bin/sh", argv, options(std::move(env)));
  }

  // As an unprivileged user: modes do not bind root. Empty when this
  // machine cannot drop privileges.
  std::optional<RunResult> runAsNobody(const Strings& args) const {
    if (::geteuid() != 0) return run(args);
    const Strings drop = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    if (::access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
    Strings argv = drop;
    argv.push_back("/bin/true");
    if (runProgram("/usr/bin/setpriv", argv, options()).status != 0) return std::nullopt;
    for (const std::string& dir : {home_.path(), project_.path()}) ::chmod(dir.c_str(), 0777);
    argv = drop;
    argv.push_back(SORVIK_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram("/usr/bin/setpriv", argv, options());
  }

  bool atlasSaved() const { return std::filesystem::exists(project_.join(".voka/kinship.atlas")); }

  TempDir home_;
  TempDir project_;
};

// Eight trees, each three levels of three directories: eight workers hold
// many more descriptors at once than one walk down a single path does.
TEST_F(WalkShortfall, DescriptorLimitsGiveTheWholeAnswerOrNone) {
  std::vector<std::string> names;
  std::vector<std::string> dirs = {""};
  for (std::size_t i = 0; i < dirs.size(); ++i)
    if (std::count(dirs[i].begin(), dirs[i].end(), '/') < 3)
      for (const char* branch : {"a/", "b/", "c/"}) dirs.push_back(dirs[i] + branch);
  for (int top = 0; top < 8; ++top)
    for (const std::string& dir : dirs) names.push_back("t" + std::to_string(top) + "/" + dir + "f.c");
  testing::writeCopiesProject(project_, names);
  const Strings queries[] = {
      {"echoes", "--as", "copies", "--shape", "families", "--no-index"},
      {"patterns", "-e", "total", "--by", "file"},
  };
  std::vector<RunResult> whole;
  for (const Strings& args : queries) whole.push_back(run(args));

  // Enough for one walk down the tree, not for eight at once.
  for (std::size_t q = 0; q < std::size(queries); ++q) {
    RunResult limited = runLimited(16, queries[q]);
    EXPECT_EQ(limited.status, whole[q].status) << queries[q][0] << "\n" << limited.err;
    EXPECT_EQ(limited.out, whole[q].out) << queries[q][0];
  }
  RunResult index = runLimited(16, {"index"});
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_NE(run({"status"}).out.find("files sketched  320\n"), std::string::npos);

  // Too few for the serial walk down a path of forty levels, which holds
  // each level open below it: nothing is answered, nothing saved. (The
  // parallel loads would find their way down a bare chain; and a sanitized
  // build cannot be starved at just any moment, since its checker needs
  // descriptors of its own.)
  std::filesystem::remove(project_.join(".voka/kinship.atlas"));
  std::string level = "deep";
  for (int depth = 0; depth < 40; ++depth) level += "/n";
  project_.write(level + "/x.c", "int x;\n");
  for (const Strings& args : {Strings{"index"}, queries[0], queries[1]}) {
    RunResult starved = runLimited(16, args, {{"VOKA_NO_PARALLEL_LOAD", "1"}});
    EXPECT_EQ(starved.status, 2) << args[0];
    EXPECT_EQ(starved.out, "") << args[0];
    EXPECT_EQ(starved.err, "sorvik: ProcessFdQuotaExceeded\n") << args[0];
  }
  EXPECT_FALSE(atlasSaved());
}

// An ignore file of 1 MiB or more keeps being passed over, now with one
// line naming it, whichever walk meets it and however often.
TEST_F(WalkShortfall, IgnoreFilesNotReadAreNamedOnce) {
  testing::writeCopiesProject(project_, {"keep.c", "skipped.c", "sub/kept.c", "sub/hidden.c"});
  std::string big = "skipped.c\n";
  big.append(std::size_t{1} << 20, '#');
  project_.write(".gitignore", big);
  project_.write("sub/.ignore", "hidden.c\n" + std::string(std::size_t{1} << 20, '#'));
  const std::string notes =
      "sorvik: .gitignore: 1 MiB or more, not read as ignore rules\n"
      "sorvik: sub/.ignore: 1 MiB or more, not read as ignore rules\n";
  for (const Env& env : {Env{}, Env{{"VOKA_NO_PARALLEL_LOAD", "1"}}}) {
    RunResult echoes = run({"echoes", "--as", "copies", "--no-index"}, env);
    EXPECT_EQ(echoes.status, 0) << echoes.err;
    EXPECT_EQ(echoes.err.substr(0, notes.size()), notes);
    EXPECT_NE(echoes.out.find("skipped.c"), std::string::npos);
    EXPECT_NE(echoes.out.find("sub/hidden.c"), std::string::npos);
  }
  RunResult patterns = run({"patterns", "-e", "total", "--by", "file"});
  EXPECT_EQ(patterns.err.substr(0, notes.size()), notes);
  EXPECT_EQ(patterns.out, "4\tkeep.c\n4\tskipped.c\n4\tsub/hidden.c\n4\tsub/kept.c\n");
  RunResult index = run({"index"});
  EXPECT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(occurrences(index.err, "not read as ignore rules"), 2u) << index.err;

  // One that cannot be read at all.
  project_.write("sub/.ignore", "hidden.c\n");
  ASSERT_EQ(::chmod(project_.join("sub/.ignore").c_str(), 0), 0);
  auto unreadable = runAsNobody({"echoes", "--as", "copies", "--no-index"});
  if (!unreadable) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(unreadable->status, 0) << unreadable->err;
  EXPECT_EQ(occurrences(unreadable->err, "sorvik: sub/.ignore: Permission denied (os error 13)\n"), 1u)
      << unreadable->err;
}

// A directory with read but no search permission lists its names and
// nothing else: it is warned about once, as an unreadable one, and the
// files behind it never count as changed.
TEST_F(WalkShortfall, DirectoryListedButNotEnteredIsUnreadable) {
  testing::writeCopiesProject(project_, {"open.c", "locked/c.c"});
  ::chmod(project_.join(".voka").c_str(), 0777);
  ASSERT_EQ(::chmod(project_.join("locked").c_str(), 0644), 0);
  const std::string warning = "sorvik: locked: Permission denied (os error 13)\n";
  auto index = runAsNobody({"index"});
  if (!index) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(index->status, 0) << index->err;
  EXPECT_EQ(occurrences(index->err, warning), 1u) << index->err;
  const Strings queries[] = {{"status"}, {"echoes", "--as", "copies", "--no-index"}, {"patterns", "-e", "total"}};
  for (const Strings& args : queries) {
    RunResult result = *runAsNobody(args);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(occurrences(result.err, warning), args[0] == "status" ? 0u : 1u) << result.err;
    EXPECT_EQ(result.out.find("locked/c.c"), std::string::npos) << result.out;
    if (args[0] == "status") {
      EXPECT_NE(result.out.find("files sketched  1\n"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("changed since   0 file(s)"), std::string::npos) << result.out;
    }
  }
  ::chmod(project_.join("locked").c_str(), 0755);
}

}  // namespace
}  // namespace sorvik
