// A state directory whose files are not what `index` wrote: FIFOs, and files
// far larger than any artifact. Every verb answers at once, as it answers a
// corrupt or missing file of that kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "support/fifo_guard.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"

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
constexpr std::string_view kCorruptAtlasStatus =
    "sorvik — corrupt kinship atlas at .voka/kinship.atlas (verbs answer live; `sorvik index` rebuilds it)\n"
    "  fragments       3 · 0.0 MiB · 0 changed — ready (--unit function answers warm)\n"
    "  codex shelf     ready (quote answers)\n";
constexpr std::string_view kCorruptShelfStatus =
    "sorvik — kinship atlas .voka/kinship.atlas\n"
    "  files sketched  2\n"
    "  atlas           0.0 MiB\n"
    "  changed since   0 file(s) (folded in at query time)\n"
    "  fragments       3 · 0.0 MiB · 0 changed — ready (--unit function answers warm)\n"
    "  codex shelf     corrupt — `sorvik index --shelf` rebuilds it\n";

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
  RunResult run(const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv{"-k", "5", "30", SORVIK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("VOKA_NO_KEEP", "1");
    return testing::runProgram("/usr/bin/timeout", argv, RunOptions{project_.path(), home_.path(), env, ""});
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
      {"kinship.atlas", {"status"}, 1, kCorruptAtlasStatus, kCorruptAtlas},
      {"concepts.frag", {"status", "--json"}, 0, "", kCorruptFrag},
      {"codex.shelf", {"quote", "add"}, 2, "", kCorruptShelf},
      {"codex.shelf", {"status"}, 0, kCorruptShelfStatus, ""},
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
      {"kinship.atlas", {"similar", "a.c", "--min-mass", "1"}, kCorruptAtlas},  // a.c is a small probe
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

// "paths.list" has no signet of its own: a list that fails what its form
// allows checking (the count, no empty path, no control byte, every path
// under a recorded root, each path ended by its NUL), or that the crest's
// binding says the generation was not built with, is refused whole, with one
// note, and the warm verbs answer as they do without a warm index.
TEST_F(HostileState, DamagedWarmPathListIsRefusedWithANote) {
  project_.write("lib/c.c", "int mul(int a, int b) {\n  return a * b;\n}\n");
  const std::vector<std::string> probes[] = {
      {"similar", "return a * b;"}, {"pack", "return a + b;"}, {"patterns", "-e", "return a"},
      {"patterns", "-e", "a - b"}};  // in a.c alone: read through a wrong name, its row would drop
  std::vector<RunResult> live;
  for (const auto& args : probes) live.push_back(run(args));
  testing::writeWarmTree(project_.path(), {"."});
  const std::string list = project_.read(".voka/paths.list");
  ASSERT_EQ(list, std::string("a.c\0b.c\0lib/c.c\0", 16));
  const std::string damaged[] = {
      std::string("\0.c\0b.c\0lib/c.c\0", 16),   // an empty path, and a wrong one
      std::string("a.c\0b\x01c\0lib/c.c\0", 16),  // a control byte
      std::string("a.c\0/.c\0lib/c.c\0", 16),      // a path under no root
      std::string("a.c\0b.c\0lib/c.cx", 16),        // the last path unended
      std::string("a.c\0b.c\0", 8),                 // one path short
      std::string("b.c\0a.c\0lib/c.c\0", 16),       // two names swapped: only the crest can tell
  };
  const std::string note = "sorvik: corrupt warm path list at .voka/paths.list \xE2\x80\x94 answering live\n";
  for (std::size_t d = 0; d < std::size(damaged); ++d) {
    testing::writeFileByRename(project_.join(".voka/paths.list"), damaged[d]);
    for (std::size_t i = 0; i < std::size(probes); ++i) {
      SCOPED_TRACE(probes[i][0] + " over damage " + std::to_string(d));
      RunResult result = run(probes[i]);
      EXPECT_EQ(result.status, live[i].status);
      EXPECT_EQ(result.out, live[i].out);
      EXPECT_EQ(result.err.find(note), 0u) << result.err;
      EXPECT_EQ(result.err.find(note, 1), std::string::npos) << result.err;
    }
  }
}

// A state directory chosen by VOKA_DIR is named escaped, as every other path
// in text output: its bytes never reach the terminal raw.
TEST_F(HostileState, ChosenStateDirectoryIsNamedEscaped) {
  const std::vector<std::pair<std::string, std::string>> env = {{"VOKA_DIR", "\x01\x1b[31m\xff"}};
  RunResult status = run({"status"}, env);
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.out,
            "sorvik \xE2\x80\x94 no kinship atlas at \\x01\\x1b[31m\\xff/kinship.atlas (verbs answer live; "
            "`sorvik index` builds it)\n"
            "  codex shelf     missing \xE2\x80\x94 `sorvik index --shelf` builds it\n");
  RunResult quote = run({"quote", "add"}, env);
  EXPECT_EQ(quote.status, 2);
  EXPECT_EQ(quote.err,
            "no codex shelf at \\x01\\x1b[31m\\xff/codex.shelf \xE2\x80\x94 run `sorvik index --shelf` (or `voka "
            "codex build`) to build it\n");
  RunResult index = run({"index"}, env);
  EXPECT_EQ(index.status, 0) << index.err;
  EXPECT_NE(index.err.find(" \xE2\x86\x92 \\x01\\x1b[31m\\xff/kinship.atlas\n"), std::string::npos) << index.err;
  EXPECT_EQ(index.err.find('\x1b'), std::string::npos) << index.err;
}

// Forty saves killed before their rename, as `index` leaves them: the next
// run removes every one, and writes its artifacts.
TEST_F(HostileState, InterruptedSavesLeaveNoOrphans) {
  const std::string atlas = project_.read(".voka/kinship.atlas");
  const std::string shelf = project_.read(".voka/codex.shelf");
  for (int i = 0; i < 40; ++i) {
    char name[17];
    std::snprintf(name, sizeof name, "%016x", 0xfeed0000 + i);
    const std::string& whole = i % 2 ? atlas : shelf;
    project_.write(".voka/" + std::string(name), whole.substr(0, whole.size() * i / 40));
    timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, project_.join(".voka/" + std::string(name)).c_str(), times, 0), 0);
  }
  RunResult result = run({"index", "--shelf"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(project_.join(".voka")))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"codex.shelf", "concepts.frag", "kinship.atlas"}));
}

// A save another run is still writing (it holds its file's lock) is no
// orphan: it stays, and its bytes count against the allowance.
TEST_F(HostileState, TemporariesStillBeingWrittenCountAsSpent) {
  project_.write(".voka/0123456789abcdef", "ATLS" + std::string(2 << 20, 'x'));
  auto writer = FileHandle::openRegular(project_.join(".voka/0123456789abcdef"), UINT64_MAX);
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->tryLock(), Error::None);
  RunResult small = run({"index"}, {{"VOKA_DISK_MB", "1"}});
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.err,
            "sorvik: note: atlas declined \xE2\x80\x94 0 MiB does not fit what is left of the tree's 1 MiB "
            "artifact allowance (2 MiB spent)\n"
            "sorvik: note: the verbs it accelerates still answer, live and slower (VOKA_DISK_MB raises the "
            "allowance)\n"
            "sorvik: note: frag skipped \xE2\x80\x94 not built after the declined atlas (VOKA_DISK_MB raises the "
            "allowance)\n");
  EXPECT_TRUE(std::filesystem::exists(project_.join(".voka/0123456789abcdef")));
}

}  // namespace
}  // namespace sorvik
