// `index` and `status` end to end: the warm tier from corpus to disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "artifacts/atlas_file.h"
#include "platform/fs.h"
#include "support/run_sorvik.h"
#include "support/std_regex.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

// Exact stdout of `status` when no atlas exists: the header says verbs answer live, and the shelf
// line reports the shelf as missing.
constexpr std::string_view kNotReady =
    "sorvik — no kinship atlas at .voka/kinship.atlas (verbs answer live; `sorvik index` builds it)\n"
    "  codex shelf     missing — `sorvik index --shelf` builds it\n";

// Each test gets a throwaway home and a project marked by a .git directory, holding two C sources
// and one text file, so every test starts from the same small corpus.
class IndexStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The .git directory makes this a project; RefusalsDeclinesAndUsage shows that index refuses a
    // directory without one.
    project_.mkdir(".git");
    // a.c holds add and sub, and b.c repeats add, so there are three functions; with notes.txt,
    // index reports 3 files sketched and 3 fragments.
    project_.write("src/a.c", "int add(int a, int b) {\n  return a + b;\n}\n\nint sub(int a, int b) {\n  return a - b;\n}\n");
    project_.write("src/b.c", "int add(int a, int b) {\n  return a + b;\n}\n");
    project_.write("notes.txt", "hello world\n");
  }
  RunResult run(std::vector<std::string> args, std::string cwd = "",
                std::vector<std::pair<std::string, std::string>> env = {}) {
    // Runs in the project unless cwd is given, always with home_ as the home directory and no
    // input text; env adds variables for this run only.
    return runSorvik(args, RunOptions{cwd.empty() ? project_.path() : cwd, home_.path(), env, ""});
  }
  // Milliseconds vary from run to run.
  static std::string withoutTimes(const std::string& text) {
    // Both the text form ("12 ms") and the JSON pair ("\"ms\":12") become <ms>, so expected JSON
    // strings put <ms> in place of the whole key and value.
    return testing::regexReplaced(text, "[0-9]+ ms|\"ms\":[0-9]+", "<ms>");
  }
  // A modification time well after any stamp taken so far.
  void touchLater(const std::string& relative) {
    // The access time is set to now, and the modification time goes five seconds into the future,
    // so status sees the file as changed after the build stamp even within the same second.
    timespec times[2] = {{0, UTIME_NOW}, {::time(nullptr) + 5, 0}};
    // A failed ASSERT here only returns from this helper; the calling test goes on running.
    ASSERT_EQ(::utimensat(AT_FDCWD, project_.join(relative).c_str(), times, 0), 0);
  }
  // A modification time an hour back: no save has touched the file since.
  void backdate(const std::string& relative) {
    // UTIME_OMIT keeps the access time; only the modification time moves back 3600 seconds, and
    // AT_SYMLINK_NOFOLLOW acts on a link itself.
    timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, project_.join(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // The names in the state directory, sorted.
  std::vector<std::string> stateNames() const {
    // If .voka does not exist, listDirectory gives nothing and the result is empty rather than a
    // failure.
    std::vector<std::string> names;
    auto entries = listDirectory(project_.join(".voka"));
    if (entries)
      for (const DirEntry& entry : *entries) names.push_back(entry.name);
    // Sorting makes the comparison with the sorted expected vectors independent of directory
    // order.
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir home_;
  TempDir project_;
};

// Before any index, status exits 1 and prints only to stdout; stderr stays empty.
TEST_F(IndexStatus, StatusBeforeIndex) {
  auto result = run({"status"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kNotReady);
  EXPECT_EQ(result.err, "");
}

TEST_F(IndexStatus, IndexThenStatus) {
  // index prints nothing on stdout; it writes one summary line per artifact to stderr.
  auto index = run({"index"});
  EXPECT_EQ(index.status, 0);
  EXPECT_EQ(index.out, "");
  EXPECT_EQ(withoutTimes(index.err),
            "atlas: 3 files · 0.0 MiB corpus → 0.0 MiB atlas · <ms> → .voka/kinship.atlas\n"
            "frag:  3 fragment(s) → 0.0 MiB · <ms> → .voka/concepts.frag\n");
  // For three files this is 68 + 26 + 2 + 9228 = 9324, the exact value the JSON atlas `bytes`
  // field must show.
  auto atlas_bytes = std::to_string(68 + 26 + 2 + 3076 * 3);  // path blob of three paths, root "."

  auto status = run({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out,
            "sorvik — kinship atlas .voka/kinship.atlas\n"
            "  files sketched  3\n"
            "  atlas           0.0 MiB\n"
            "  changed since   0 file(s) (folded in at query time)\n"
            "  fragments       3 · 0.0 MiB · 0 changed — ready (--unit function answers warm)\n"
            "  codex shelf     missing — `sorvik index --shelf` builds it\n");

  // b.c's stamp now lies past the build, so both the atlas and the fragment index count exactly
  // one changed file.
  touchLater("src/b.c");
  status = run({"status"});
  EXPECT_NE(status.out.find("  changed since   1 file(s) (folded in at query time)\n"), std::string::npos);
  EXPECT_NE(status.out.find("  fragments       3 · 0.0 MiB · 1 changed — ready"), std::string::npos);

  // A repeated --json is accepted. The whole JSON line is matched by a regex: atlas bytes are
  // exact, while times and fragment bytes stay open. The shelf reads "unavailable" here, where the
  // text form says "missing".
  status = run({"status", "--json", "--json"});
  EXPECT_EQ(status.status, 0);
  const std::string shape(
      "\\{\"schema_version\":1,\"atlas\":\\{\"state\":\"ready\",\"files\":3,\"bytes\":" + atlas_bytes +
      ",\"stale_files\":1,\"built_unix_ns\":[0-9]+\\},\"frag\":\\{\"state\":\"ready\",\"fragments\":3,"
      "\"bytes\":[0-9]+,\"stale_files\":1,\"built_unix_ns\":[0-9]+\\},\"shelf\":\\{\"state\":\"unavailable\","
      "\"bytes\":0\\}\\}\n");
  EXPECT_TRUE(testing::regexMatches(status.out, shape)) << status.out;

  // A good atlas without its fragment index is still ready.
  ASSERT_EQ(::unlink(project_.join(".voka/concepts.frag").c_str()), 0);
  // The exit code follows the atlas alone: with the fragment file gone, status still exits 0, and
  // the fragments line falls to zero counts and "missing".
  status = run({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("  fragments       0 · 0.0 MiB · 0 changed — missing — `sorvik index` builds it\n"),
            std::string::npos);
}

// Runs from a nested directory; the artifacts must land in the project root's .voka, not under the
// working directory.
TEST_F(IndexStatus, JsonSummariesAndSubdirectoryRuns) {
  project_.mkdir("src/deep/er");
  // The first run has a zero allowance, a doubled --shelf and an uppercase "JSON" format; it is
  // only required to exit 0. Only the second run's output is checked.
  auto index = run({"index", "--shelf", "--shelf"}, project_.join("src/deep/er"),
                   {{"VOKA_TRACE_FORMAT", "JSON"}, {"VOKA_DISK_MB", "0"}});
  EXPECT_EQ(index.status, 0);
  index = run({"index"}, project_.join("src/deep/er"), {{"VOKA_TRACE_FORMAT", "json"}});
  EXPECT_EQ(index.status, 0);
  EXPECT_EQ(index.out, "");
  // With VOKA_TRACE_FORMAT=json, each artifact summary is one JSON object per stderr line,
  // carrying the same figures as the text form.
  EXPECT_EQ(withoutTimes(index.err),
            "{\"artifact\":\"atlas\",\"files\":3,\"corpus_mib\":0.0,\"atlas_mib\":0.0,<ms>,"
            "\"path\":\".voka/kinship.atlas\"}\n"
            "{\"artifact\":\"frag\",\"fragments\":3,\"frag_mib\":0.0,<ms>,\"path\":\".voka/concepts.frag\"}\n");
  EXPECT_TRUE(project_.read(".voka/kinship.atlas").size() > 0);
  EXPECT_FALSE(std::ifstream(project_.join("src/deep/er/.voka/kinship.atlas")).good());
  // The atlas records its root relative to the project, a single ".", even though index ran from
  // src/deep/er.
  auto atlas = parseAtlas(project_.read(".voka/kinship.atlas"));
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->roots, (std::vector<std::string_view>{"."}));
}

TEST_F(IndexStatus, RefusalsDeclinesAndUsage) {
  // The home directory has no .git, so index refuses with exit 2, names the directory and writes
  // no atlas there.
  auto result = run({"index"}, home_.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sorvik: index — " + home_.path() +
                            " is not a project, and a corpus rooted here has no edge (it would be the whole "
                            "machine)\nsorvik: try   — cd into the directory you mean and run `sorvik index` "
                            "there; the read verbs work here either way\n");
  EXPECT_FALSE(std::ifstream(home_.join(".voka/kinship.atlas")).good());

  // With a zero-MiB allowance, index still exits 0. It declines the atlas with notes on stderr and
  // skips frag because frag comes after the declined atlas.
  result = run({"index"}, "", {{"VOKA_DISK_MB", "0"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "sorvik: note: atlas declined — 0 MiB does not fit what is left of the tree's 0 MiB artifact "
            "allowance (0 MiB spent)\n"
            "sorvik: note: the verbs it accelerates still answer, live and slower (VOKA_DISK_MB raises the "
            "allowance)\n"
            "sorvik: note: frag skipped — not built after the declined atlas (VOKA_DISK_MB raises the "
            "allowance)\n");
  EXPECT_FALSE(std::ifstream(project_.join(".voka/kinship.atlas")).good());

  // index accepts only --shelf and status only --json; any other flag gives exit 2 and a one-line
  // usage.
  result = run({"index", "--json"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "usage: sorvik index [--shelf]\n");
  result = run({"status", "--verbose"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "usage: sorvik status [--json]\n");
}

TEST_F(IndexStatus, EveryArtifactAfterADeclinedOneSaysItWasSkipped) {
  const std::string declined_atlas =
      "sorvik: note: atlas declined — 0 MiB does not fit what is left of the tree's 0 MiB artifact "
      "allowance (0 MiB spent)\n"
      "sorvik: note: the verbs it accelerates still answer, live and slower (VOKA_DISK_MB raises the "
      "allowance)\n";
  // With a zero allowance, every artifact after the declined atlas gets its own "skipped" line,
  // and the .voka directory is not even created.
  auto result = run({"index", "--shelf"}, "", {{"VOKA_DISK_MB", "0"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, declined_atlas +
                            "sorvik: note: frag skipped — not built after the declined atlas (VOKA_DISK_MB "
                            "raises the allowance)\n"
                            "sorvik: note: shelf skipped — not built after the declined atlas (VOKA_DISK_MB "
                            "raises the allowance)\n");
  EXPECT_NE(::access(project_.join(".voka").c_str(), F_OK), 0);

  // 330 files fill all but a few KiB of one MiB with the atlas, so the
  // fragment index of their 660 functions no longer fits.
  for (int i = 0; i < 330; ++i) {
    const std::string n = std::to_string(i);
    // Each generated file defines f<n> and g<n>, so 330 files add 660 functions; with the
    // fixture's three files, the atlas reports 333 files.
    project_.write("gen/g" + n + ".c", "int f" + n + "(int a) {\n  int b = a * " + n +
                                            ";\n  while (b > 3) b -= a;\n  return b;\n}\n\nint g" + n +
                                            "(int a, int c) {\n  if (a < c) return c - a;\n  return a + c * " +
                                            n + ";\n}\n");
  }
  // Under a 1 MiB allowance the atlas is built, frag is declined, and shelf is skipped because it
  // follows the declined frag; stderr must end with exactly these notes.
  result = run({"index", "--shelf"}, "", {{"VOKA_DISK_MB", "1"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.err.starts_with("atlas: 333 files")) << result.err;
  EXPECT_TRUE(result.err.ends_with(
      "\nsorvik: note: frag declined — 0 MiB does not fit what is left of the tree's 1 MiB artifact "
      "allowance (0 MiB spent)\n"
      "sorvik: note: the verbs it accelerates still answer, live and slower (VOKA_DISK_MB raises the "
      "allowance)\n"
      "sorvik: note: shelf skipped — not built after the declined frag (VOKA_DISK_MB raises the "
      "allowance)\n"))
      << result.err;
  // Only the atlas reaches disk; the declined and skipped artifacts leave no file.
  EXPECT_TRUE(std::ifstream(project_.join(".voka/kinship.atlas")).good());
  EXPECT_FALSE(std::ifstream(project_.join(".voka/concepts.frag")).good());
  EXPECT_FALSE(std::ifstream(project_.join(".voka/codex.shelf")).good());
}

TEST_F(IndexStatus, DamagedAtlasAnswersLive) {
  // One build gives the good atlas; each trial then damages one byte of a fresh copy of it.
  ASSERT_EQ(run({"index"}).status, 0);
  const std::string good = project_.read(".voka/kinship.atlas");
  const std::string corrupt_line =
      "sorvik: corrupt atlas at .voka/kinship.atlas — answering live; `sorvik index` rebuilds\n";
  // The fixed seed makes the positions and XOR values the same on every run.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 12; ++trial) {
    // Trial 0 hits the first byte and trial 1 the last, so both ends are covered; the other trials
    // pick random positions.
    std::size_t at = trial == 0 ? 0 : trial == 1 ? good.size() - 1 : rng() % good.size();
    std::string damaged = good;
    // XOR with a value from 1 to 255 is never zero, so the chosen byte always changes.
    damaged[at] ^= static_cast<char>(1 + rng() % 255);
    project_.write(".voka/kinship.atlas", damaged);
    // Every single-byte change must be caught. status exits 1 with the corrupt note on stderr, yet
    // still reports fragments and shelf from their own files.
    auto status = run({"status"});
    EXPECT_EQ(status.status, 1) << at;
    EXPECT_EQ(status.err, corrupt_line) << at;
    EXPECT_EQ(status.out,
              "sorvik — corrupt kinship atlas at .voka/kinship.atlas (verbs answer live; `sorvik index` rebuilds it)\n"
              "  fragments       3 · 0.0 MiB · 0 changed — ready (--unit function answers warm)\n"
              "  codex shelf     missing — `sorvik index --shelf` builds it\n")
        << at;
  }
}

// `status` calls an artifact ready only where the verbs that read it load
// it, and corrupt where they refuse it; each artifact keeps its own line.
TEST_F(IndexStatus, StatusSaysWhatTheReadersWouldMakeOfEachArtifact) {
  // Every run in this test, the index builds included, gets this same environment.
  const std::vector<std::pair<std::string, std::string>> env = {{"VOKA_NO_KEEP", "1"}};
  ASSERT_EQ(run({"index", "--shelf"}, "", env).status, 0);
  // Flipping the low bit of the middle byte always changes the file while keeping its length.
  auto flipMiddle = [&](const std::string& name) {
    std::string bytes = project_.read(".voka/" + name);
    bytes[bytes.size() / 2] ^= 0x01;
    project_.write(".voka/" + name, bytes);
  };
  flipMiddle("codex.shelf");
  // A reader refuses the damaged shelf with exit 2 and a rebuild hint on stderr.
  auto quote = run({"quote", "add"}, "", env);
  EXPECT_EQ(quote.status, 2);
  EXPECT_EQ(quote.err,
            "corrupt codex shelf at .voka/codex.shelf — run `sorvik index --shelf` (or `voka codex build`) to "
            "rebuild it\n");
  // The atlas is sound, so status still exits 0; only the shelf line turns to "corrupt", and the
  // JSON form reports shelf bytes as 0.
  auto status = run({"status"}, "", env);
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(testing::regexFinds(status.out, "\n  codex shelf     corrupt — `sorvik index --shelf` rebuilds it\n$"))
      << status.out;
  status = run({"status", "--json"}, "", env);
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(testing::regexFinds(
      status.out, "\"frag\":\\{\"state\":\"ready\".*\"shelf\":\\{\"state\":\"corrupt\",\"bytes\":0\\}\\}\n$"))
      << status.out;

  // A corrupt atlas beside a sound fragment index: both are said.
  ASSERT_EQ(run({"index", "--shelf"}, "", env).status, 0);
  flipMiddle("kinship.atlas");
  status = run({"status"}, "", env);
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.err, "sorvik: corrupt atlas at .voka/kinship.atlas — answering live; `sorvik index` rebuilds\n");
  EXPECT_EQ(status.out,
            "sorvik — corrupt kinship atlas at .voka/kinship.atlas (verbs answer live; `sorvik index` rebuilds it)\n"
            "  fragments       3 · 0.0 MiB · 0 changed — ready (--unit function answers warm)\n"
            "  codex shelf     ready (quote answers)\n");
  // In JSON, a corrupt atlas zeroes every atlas field, while frag and shelf keep nonzero byte
  // counts.
  status = run({"status", "--json"}, "", env);
  EXPECT_EQ(status.status, 1);
  EXPECT_TRUE(testing::regexMatches(
      status.out,
      "\\{\"schema_version\":1,\"atlas\":\\{\"state\":\"corrupt\",\"files\":0,\"bytes\":0,\"stale_files\":0,"
      "\"built_unix_ns\":0\\},\"frag\":\\{\"state\":\"ready\",\"fragments\":3,\"bytes\":[1-9][0-9]*,"
      "\"stale_files\":0,\"built_unix_ns\":[0-9]+\\},\"shelf\":\\{\"state\":\"ready\",\"bytes\":[1-9][0-9]*\\}\\}\n"))
      << status.out;

  // Once the fragment file is also damaged, its line drops to zero counts and "corrupt"; the shelf
  // stays ready.
  flipMiddle("concepts.frag");
  status = run({"status"}, "", env);
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.out,
            "sorvik — corrupt kinship atlas at .voka/kinship.atlas (verbs answer live; `sorvik index` rebuilds it)\n"
            "  fragments       0 · 0.0 MiB · 0 changed — corrupt — `sorvik index` rebuilds it\n"
            "  codex shelf     ready (quote answers)\n");
}

// Kills `index` at random moments: the atlas on disk is always a whole one.
TEST_F(IndexStatus, KilledIndexLeavesAWholeAtlas) {
  // Each file holds 200 functions, and 300 files plus the fixture's three give the 303 paths every
  // surviving atlas must list.
  std::string body;
  for (int i = 0; i < 200; ++i) body += "int f" + std::to_string(i) + "(int x) {\n  return x * " + std::to_string(i) + ";\n}\n";
  for (int i = 0; i < 300; ++i) project_.write("gen/f" + std::to_string(i) + ".c", body + std::to_string(i));
  ASSERT_EQ(run({"index"}).status, 0);
  // The fixed seed makes the kill delays the same on every run.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 8; ++trial) {
    // Changing f0.c each trial gives the killed index new content to write.
    project_.write("gen/f0.c", body + "changed " + std::to_string(trial));
    pid_t pid = ::fork();
    // In the child, the binary runs in the project with the test's home and stderr sent to
    // /dev/null; _exit(127) is reached only if execl fails.
    if (pid == 0) {
      ::chdir(project_.path().c_str());
      ::setenv("HOME", home_.path().c_str(), 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(SORVIK_BINARY, SORVIK_BINARY, "index", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(rng() % 400'000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Whether the kill came before, during or after the save, the atlas must parse and hold all
    // 303 paths.
    auto atlas = parseAtlas(project_.read(".voka/kinship.atlas"));
    ASSERT_TRUE(atlas) << "trial " << trial;
    EXPECT_EQ(atlas->paths.size(), 303u);
  }
  // Whatever temporary file a kill left behind, the next whole run clears
  // once nobody has written it for a while.
  for (const std::string& name : stateNames()) backdate(".voka/" + name);
  // Every name, the artifacts included, is now an hour old, so this run must leave exactly the two
  // artifacts.
  ASSERT_EQ(run({"index"}).status, 0);
  EXPECT_EQ(stateNames(), (std::vector<std::string>{"concepts.frag", "kinship.atlas"}));
}

// A save killed before its rename leaves its temporary file; the next
// `index` removes it once nobody has written it for a while. A fresh one
// may be a save under way on another machine of a shared disk, whose lock
// this one does not see, and one a live save holds stays however old.
TEST_F(IndexStatus, NextIndexRemovesOnlyOldOrphanedSaves) {
  ASSERT_EQ(run({"index"}).status, 0);
  const std::string atlas = project_.read(".voka/kinship.atlas");
  // Each planted entry gives a file name in .voka, its content, whether it is backdated, whether a
  // lock is held on it during index, and whether index must leave it in place.
  struct Planted {
    std::string name;
    std::string content;
    bool old;
    bool held;  // by a live writer
    bool stays;
  };
  // The three old, unlocked files are removed whatever their content (whole, two bytes or empty);
  // the fresh unlocked one and both locked ones stay.
  const Planted planted[] = {
      {"0123456789abcdef", atlas, true, false, false},                 // killed at the rename
      {"00000000000000ff", atlas.substr(0, 2), true, false, false},    // killed inside the magic
      {"00000000000000fe", "", true, false, false},                    // killed right after creation
      {"00000000000000fd", atlas.substr(0, 100), false, false, true},  // another machine's save
      {"fedcba9876543210", atlas.substr(0, 100), true, true, true},    // a live save, slow
      {"fedcba9876543211", atlas.substr(0, 100), false, true, true},   // a live save
  };
  std::vector<FileHandle> held;
  std::vector<std::string> expected = {"concepts.frag", "kinship.atlas"};
  for (const Planted& p : planted) {
    project_.write(".voka/" + p.name, p.content);
    if (p.old) backdate(".voka/" + p.name);
    if (p.stays) expected.push_back(p.name);
    if (!p.held) continue;
    // The handles go into `held`, so their locks last through the index run below.
    auto file = FileHandle::openRegular(project_.join(".voka/" + p.name), UINT64_MAX);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->tryLock(), Error::None);
    held.push_back(std::move(*file));
  }
  std::sort(expected.begin(), expected.end());
  // index must succeed despite these files; afterwards only the expected names remain, and each
  // kept file's content is unchanged.
  RunResult index = run({"index"});
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(stateNames(), expected);
  for (const Planted& p : planted) {
    if (p.stays) {
      EXPECT_EQ(project_.read(".voka/" + p.name), p.content) << p.name;
    }
  }

  held.clear();  // those saves died too: the old one goes, the fresh ones wait
  ASSERT_EQ(run({"index"}).status, 0);
  // With the locks gone, the old file held before is removed; the two fresh ones stay because of
  // their recent times.
  EXPECT_EQ(stateNames(),
            (std::vector<std::string>{"00000000000000fd", "concepts.frag", "fedcba9876543211", "kinship.atlas"}));
  // Backdating the two fresh files makes them old and unlocked, so the next index removes them.
  for (std::string_view name : {"00000000000000fd", "fedcba9876543211"}) backdate(".voka/" + std::string(name));
  ASSERT_EQ(run({"index"}).status, 0);
  EXPECT_EQ(stateNames(), (std::vector<std::string>{"concepts.frag", "kinship.atlas"}));
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// Stand-alone test: one text file is indexed with --shelf, status reports the shelf ready, and
// quote reads it.
TEST(IndexShelf, ShelfIsBuiltSummarisedAndQuoted) {
  TempDir home, project;
  project.mkdir(".git");
  project.write("a.txt", "hello world\n");
  RunOptions options{project.path(), home.path(), {{"VOKA_NO_KEEP", "1"}}, ""};
  auto index = runSorvik({"index", "--shelf"}, options);
  ASSERT_EQ(index.status, 0) << index.err;
  // The shelf summary must be the last stderr line, with bits per char shown to two decimals.
  EXPECT_TRUE(testing::regexFinds(
      index.err, "\nshelf: 0\\.0 MiB \\([0-9]+\\.[0-9]{2} bits/char\\) · [0-9]+ ms → \\.voka/codex\\.shelf\n$"))
      << index.err;

  auto status = runSorvik({"status"}, options);
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("  codex shelf     ready (quote answers)\n"), std::string::npos);

  auto quote = runSorvik({"quote", "hello"}, options);
  EXPECT_EQ(quote.status, 0) << quote.err;
  // Only the first line of quote's output is compared, and exactly.
  EXPECT_EQ(quote.out.substr(0, quote.out.find('\n') + 1),
            "10.0 bits · 1.995 bits/byte · 1 phrase(s), 0 escape(s) · 5 bytes quoted\n");
}

}  // namespace
}  // namespace sorvik
