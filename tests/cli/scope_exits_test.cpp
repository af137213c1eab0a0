#include "cli/scope_exits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

TEST(ScopeExits, MatchUnitsWithoutPatternsAreAUsageError) {
  ScopeRequest request;
  request.unit = UnitKind::Match;
  EXPECT_EXIT(exitIfScopeRefused(request), ::testing::ExitedWithCode(2),
              "^--unit match needs --matching PATTERN \\(a window is a window around a hit\\)\n$");
}

TEST(ScopeExits, MatchUnitsWithPatternsGoOn) {
  ScopeRequest request;
  request.unit = UnitKind::Match;
  request.matching.emplace().patterns = {"foo"};
  exitIfScopeRefused(request);
}

// A mistyped ROOT is a path error, as in any search tool, not a finding
// about the code; one ROOT that exists carries the run.
TEST(ScopeExits, RootsOfWhichNoneExistsEndWithTheirPathErrors) {
  TempDir project, home;
  project.mkdir(".git");
  project.write("src/a.c", "int add(int a, int b) { return a + b; }\n");
  project.write("src/b.c", "int add(int a, int b) { return a + b; }\n");
  project.write("file.c", "int x;\n");
  const std::string missing = "sorvik: nope: No such file or directory (os error 2)\n";
  const std::string skip = "  skip nope: FileNotFound\n";
  struct Verb {
    std::vector<std::string> args;
    std::string skipped;  // the first line beside a ROOT that exists
  };
  const Verb verbs[] = {{{"similar", "src/a.c"}, skip},
                        {{"similar", "add two numbers"}, skip},
                        {{"echoes"}, skip},
                        {{"pack", "return a + b"}, skip},
                        {{"patterns", "-e", "add"}, missing}};
  struct Case {
    std::vector<std::string> roots;
    std::string err;
  };
  const Case cases[] = {
      {{"nope"}, missing},
      {{"nope", "file.c/under"}, missing + "sorvik: file.c/under: Not a directory (os error 20)\n"},
  };
  for (const Verb& verb : verbs) {
    for (const Case& c : cases) {
      std::vector<std::string> args = verb.args;
      args.insert(args.end(), c.roots.begin(), c.roots.end());
      SCOPED_TRACE(verb.args[0] + " " + c.roots.back());
      RunResult result = runSorvik(args, RunOptions{project.path(), home.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
    }
    // Beside one that exists, the missing ROOT is skipped with a line of its
    // own and the answer comes from the other.
    std::vector<std::string> args = verb.args;
    args.insert(args.end(), {"nope", "src"});
    RunResult result = runSorvik(args, RunOptions{project.path(), home.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
    EXPECT_NE(result.status, 2) << verb.args[0];
    EXPECT_EQ(result.err.substr(0, verb.skipped.size()), verb.skipped) << verb.args[0] << "\n" << result.err;
  }
}

// A current directory removed after it was entered still opens, empty.
// Without ROOT arguments every verb walks it, or the roots VOKA_ROOTS names
// from it: none of them exists, and the run ends as for a ROOT that does not
// exist, naming what it would have walked.
TEST(ScopeExits, ARemovedCurrentDirectoryIsARootThatDoesNotExist) {
  TempDir box, home;
  box.write("p/a.c", "void zfree(void *p) { (void)p; }\n");
  using Env = std::vector<std::pair<std::string, std::string>>;
  // sorvik runs in "gone", removed just before.
  auto runGone = [&](const std::vector<std::string>& verb_args, Env env) {
    std::vector<std::string> args{"-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\"", SORVIK_BINARY};
    args.insert(args.end(), verb_args.begin(), verb_args.end());
    env.emplace_back("VOKA_NO_KEEP", "1");
    return testing::runProgram("/bin/sh", args, RunOptions{box.path(), home.path(), env, ""});
  };
  const std::string gone = "sorvik: .: No such file or directory (os error 2)\n";
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err;
  };
  const Case cases[] = {
      {{"patterns", "-e", "zfree"}, {}, gone},
      {{"similar", "foo"}, {}, gone},
      {{"echoes"}, {}, gone},
      {{"echoes", "--unit", "function"}, {}, gone},
      {{"pack", "foo"}, {}, gone},
      {{"quote", "foo"}, {}, gone},
      {{"index"}, {}, gone},
      {{"index", "--shelf"}, {}, gone},
      {{"status"}, {}, gone},
      {{"status", "--json"}, {}, gone},
      // Named as a ROOT, the removed directory is no more there.
      {{"patterns", "-e", "zfree", "./"}, {}, gone},
      {{"similar", "foo", "."}, {}, gone},
      {{"patterns", "-e", "zfree"}, {{"VOKA_ROOTS", "src"}}, "sorvik: src: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + (c.env.empty() ? "" : " VOKA_ROOTS=" + c.env[0].second));
    RunResult result = runGone(c.args, c.env);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  // Roots that do not lead through it are walked as anywhere else.
  RunResult result = runGone({"patterns", "-e", "zfree"}, {{"VOKA_ROOTS", box.join("p")}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("/p/a.c:1\tzfree"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace sorvik
