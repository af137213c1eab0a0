// A state directory whose files are not what `index` wrote: FIFOs, and files
// far larger than any artifact. Every verb answers at once, as it answers a
// corrupt or missing file of that kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/fifo_guard.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr std::string_view kCorruptAtlas =
    "sorvik: corrupt atlas at .voka/kinship.atlas — answering live; `sorvik index` rebuilds\n";
constexpr std::string_view kCorruptFrag =
    "sorvik: corrupt fragment index at .voka/concepts.frag — answering live; `sorvik index` rebuilds\n";
constexpr std::string_view kCorruptShelf =
    "corrupt codex shelf at .voka/codex.shelf — run `sorvik index --shelf` (or `voka codex build`) to rebuild it\n";
constexpr std::string_view kNoAtlas =
    "sorvik — no kinship atlas at .voka/kinship.atlas (verbs answer live; `sorvik index` builds it)\n"
    "  codex shelf     ready (quote answers)\n";

enum class Damage { Fifo, Sparse20G };

class HostileState : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.mkdir(".git");
    project_.write("a.c", "int add(int a, int b) {\n  return a + b;\n}\n\nint sub(int a, int b) {\n  return a - b;\n}\n");
    project_.write("b.c", "int add(int a, int b) {\n  return a + b;\n}\n");
    ASSERT_EQ(run({"index", "--shelf"}).status, 0);
  }
  // Under a watchdog: a verb that blocks is killed and reported as 124.
  RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"-k", "5", "30", SORVIK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runProgram("/usr/bin/timeout", argv,
                               RunOptions{project_.path(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
  }
  void damage(const std::string& file, Damage how) {
    std::string path = project_.join(".voka/" + file);
    if (how == Damage::Fifo) return testing::makeFifo(path);
    ASSERT_EQ(::truncate(path.c_str(), 20ll << 30), 0);
  }
  TempDir home_;
  TempDir project_;
};

TEST_F(HostileState, ArtifactsThatAreNotOursAreCorrupt) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
    int status;
    std::string_view out;  // compared when not empty
    std::string_view err;
  };
  const Case cases[] = {
      {"kinship.atlas", {"status"}, 1, kNoAtlas, kCorruptAtlas},
      {"concepts.frag", {"status", "--json"}, 0, "", kCorruptFrag},
      {"codex.shelf", {"quote", "add"}, 2, "", kCorruptShelf},
  };
  for (Damage how : {Damage::Fifo, Damage::Sparse20G}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + (how == Damage::Fifo ? " as a FIFO" : " of 20 GiB"));
      ASSERT_EQ(run({"index", "--shelf"}).status, 0);
      damage(c.file, how);
      RunResult result = run(c.args);
      EXPECT_EQ(result.status, c.status);
      if (!c.out.empty()) {
        EXPECT_EQ(result.out, c.out);
      }
      EXPECT_EQ(result.err, c.err);
    }
  }
}

// The kinship verbs answer live, exactly as without the file, after the note.
TEST_F(HostileState, KinshipVerbsAnswerLiveBesideAFifo) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::string_view note;
  };
  const Case cases[] = {
      {"kinship.atlas", {"similar", "a.c"}, kCorruptAtlas},
      {"concepts.frag", {"echoes", "--unit", "function"}, kCorruptFrag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(run({"index"}).status, 0);
    ASSERT_EQ(::unlink(project_.join(".voka/" + c.file).c_str()), 0);
    RunResult live = run(c.args);
    damage(c.file, Damage::Fifo);
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, live.status);
    EXPECT_EQ(result.out, live.out);
    EXPECT_EQ(result.err.substr(0, c.note.size()), c.note);
  }
}

// The family tool's warm files are only read; FIFOs in their places leave
// the verbs that consult them answering as if they were absent.
TEST_F(HostileState, WarmIndexFifosAreAbsentFiles) {
  const std::vector<std::string> probes[] = {{"similar", "a.c", "."}, {"echoes", "--unit", "function", "."}};
  std::vector<RunResult> before;
  for (const auto& args : probes) before.push_back(run(args));
  for (const char* file : {"pair.gen", "index.voka", "paths.list", "roots.list", "crest.bin", "codicil.bin",
                           "built.ns"})
    damage(file, Damage::Fifo);
  for (std::size_t i = 0; i < std::size(probes); ++i) {
    RunResult result = run(probes[i]);
    EXPECT_EQ(result.status, before[i].status) << probes[i][0];
    EXPECT_EQ(result.out, before[i].out) << probes[i][0];
  }
}

}  // namespace
}  // namespace sorvik
