// A root is a directory however it is spelled: ".//" is the current
// directory, never the file system's root, and "src/.//" is "src", whose
// paths carry no "./" inside them. Every verb that takes ROOT arguments, and
// VOKA_ROOTS, reads them alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/copies_project.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

using Env = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

class RootSpellings : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeCopiesProject(project_, {"src/a.c", "src/b.c", "c.c"});
    project_.write("src/b.c", testing::kAccumulateFunction + "int zebra_count;\n");
    project_.write("c.c", testing::kAccumulateFunction + "int giraffe_count;\n");
  }

  // Under a watchdog: a root read as "/" would walk the whole machine.
  RunResult run(const Strings& args, Env env = {}) const {
    // timeout sends TERM after 60 seconds, then KILL 5 seconds later if the program is still
    // running.
    Strings argv{"-k", "5", "60", SORVIK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    // env is taken by value, so this addition never reaches the caller's list.
    env.emplace_back("VOKA_NO_KEEP", "1");
    return testing::runProgram("/usr/bin/timeout", argv, RunOptions{project_.path(), home_.path(), env, ""});
  }

  TempDir home_;
  TempDir project_;
};

// One query per verb that takes ROOT arguments. with() appends the root after the verb's own
// arguments.
const Strings kQueries[] = {
    {"echoes", "--as", "copies"},
    {"similar", "src/a.c"},
    {"pack", "zebra_count"},
    {"patterns", "-e", "total"},
};

Strings with(Strings args, const std::string& root) {
  args.push_back(root);
  return args;
}

// Each plain root must give non-empty output, so that matching it is a real check. Each spelling
// must then give the same exit status and the same stdout. That makes 40 runs: 4 queries × 2 roots
// × 5.
TEST_F(RootSpellings, EveryVerbReadsARootAlikeHoweverSpelled) {
  struct Case {
    std::string plain;
    Strings spellings;
  };
  const Case cases[] = {
      {".", {"./", ".//", ".///", "./."}},
      {"src", {"src/", "src/.//", "src/./", "src/./."}},
  };
  for (const Strings& query : kQueries) {
    for (const Case& c : cases) {
      const RunResult plain = run(with(query, c.plain));
      EXPECT_NE(plain.out, "") << query[0] << " " << c.plain << "\n" << plain.err;
      for (const std::string& spelled : c.spellings) {
        SCOPED_TRACE(query[0] + " " + spelled);
        RunResult result = run(with(query, spelled));
        EXPECT_EQ(result.status, plain.status) << result.err;
        EXPECT_EQ(result.out, plain.out);
      }
    }
  }
}

TEST_F(RootSpellings, CorpusRootsFromTheEnvironmentAlike) {
  const std::pair<std::string, std::string> cases[] = {{".", ".//"}, {".", "./."}, {"src", "src/.//"}};
  for (const Strings& query : kQueries) {
    for (const auto& [plain_roots, spelled] : cases) {
      SCOPED_TRACE(query[0] + " VOKA_ROOTS=" + spelled);
      const RunResult plain = run(query, {{"VOKA_ROOTS", plain_roots}});
      RunResult result = run(query, {{"VOKA_ROOTS", spelled}});
      EXPECT_EQ(result.status, plain.status) << result.err;
      EXPECT_EQ(result.out, plain.out);
    }
  }
  // index is built with a spelled root, and status is then run without VOKA_ROOTS. It should count
  // three files sketched, as many as SetUp names.
  EXPECT_EQ(run({"index"}, {{"VOKA_ROOTS", ".//"}}).status, 0);
  EXPECT_NE(run({"status"}).out.find("files sketched  3\n"), std::string::npos);
}

}  // namespace
}  // namespace sorvik
