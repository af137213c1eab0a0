/*
 * Tests for saving and loading artifacts: where artifact paths come from, how atomicSave replaces
 * a file whole, how the sweep of abandoned save temporaries decides what to remove, how the disk
 * allowance accepts or declines an artifact, and how NUL-separated lists are split. Two helpers
 * keep the tests apart from each other. ScopedEnv sets or clears one environment variable for a
 * scope. CaptureDiagnostics sends diagnostics into the shared g_captured buffer for a scope. Each
 * disk-allowance case builds a fresh pair of these, so neither its setting nor its output reaches
 * the next case.
 */
#include "persist/persistence.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "config/diagnostics.h"
#include "support/process_caches.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

// One buffer shared by every capture; CaptureDiagnostics clears it on entry, so only one capture
// may be active at a time.
std::string g_captured;
void capture(std::string_view bytes) { g_captured.append(bytes); }

// The constructor clears the buffer before it installs the target, so text from an earlier case
// never appears in this one.
struct CaptureDiagnostics {
  CaptureDiagnostics() {
    g_captured.clear();
    setDiagnosticTargetForTest(&capture);
  }
  ~CaptureDiagnostics() { setDiagnosticTargetForTest(nullptr); }
};

// A null value unsets the variable. The destructor always unsets by name and never restores an
// earlier value, so a variable set before the test is gone after it.
struct ScopedEnv {
  std::string name;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (value) setenv(n, value, 1); else unsetenv(n);
  }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

// An unlistable or missing directory gives an empty list rather than a failure. Sorting lets tests
// compare against a sorted expected list whatever order the system lists in.
std::vector<std::string> names(std::string_view dir) {
  std::vector<std::string> out;
  auto entries = listDirectory(dir);
  if (entries)
    for (auto& e : *entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The paths are computed once per process, as the last check shows, so the caches must start fresh
// or an earlier test's value would be returned.
TEST(ArtifactPaths, TrailingSeparatorsStrippedAndCachedForTheProcess) {
  testing::FreshProcessCaches fresh;
  // The trailing '/', '\' and '/' are all stripped, leaving "/tmp/x", and each artifact name is
  // joined with one '/'.
  ScopedEnv dir("VOKA_DIR", "/tmp/x/\\//");
  EXPECT_EQ(atlasPath(), "/tmp/x/kinship.atlas");
  EXPECT_EQ(fragmentIndexPath(), "/tmp/x/concepts.frag");
  EXPECT_EQ(codexShelfPath(), "/tmp/x/codex.shelf");
  // Computed once: a later change of the environment is not seen.
  setenv("VOKA_DIR", "/elsewhere", 1);
  // ScopedEnv unsets VOKA_DIR by name at the end of the test, which also removes the "/elsewhere"
  // value set just above.
  EXPECT_EQ(atlasPath(), "/tmp/x/kinship.atlas");
}

TEST(AtomicSave, CreatesMissingDirectoriesAndReplacesWhole) {
  TempDir tmp;
  std::string target = tmp.join("state/deep/kinship.atlas");
  ASSERT_EQ(atomicSave(target, "first"), Error::None);
  EXPECT_EQ(tmp.read("state/deep/kinship.atlas"), "first");
  ASSERT_EQ(atomicSave(target, std::string(100000, 'z')), Error::None);
  EXPECT_EQ(tmp.read("state/deep/kinship.atlas"), std::string(100000, 'z'));
  // Only the target is left in the directory, so the second, larger save left no temporary file
  // beside it.
  EXPECT_EQ(names(tmp.join("state/deep")), std::vector<std::string>{"kinship.atlas"});
}

TEST(AtomicSave, BackslashEndsTheDirectoryPart) {
  TempDir tmp;
  // The backslash counts as a separator: the directory "sub" is created and a.bin is written
  // inside it.
  ASSERT_EQ(atomicSave(tmp.join("sub") + "\\a.bin", "x"), Error::None);
  EXPECT_EQ(tmp.read("sub/a.bin"), "x");
}

TEST(AtomicSave, FailedWriteKeepsThePreviousArtifactAndLeavesNoTemporary) {
  TempDir tmp;
  std::string target = tmp.join("s/codex.shelf");
  ASSERT_EQ(atomicSave(target, "previous"), Error::None);
  // A file-size limit makes the write itself fail part-way.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
  // process. The 4096-byte limit is far below the 1 MiB being saved.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Error err = atomicSave(target, std::string(1 << 20, 'q'));
  // The old limit is restored before any check, so a failing EXPECT cannot leave the small limit
  // in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(err, Error::FileTooBig);
  EXPECT_EQ(tmp.read("s/codex.shelf"), "previous");
  // The failed save removed its temporary file, and the old content was never replaced.
  EXPECT_EQ(names(tmp.join("s")), std::vector<std::string>{"codex.shelf"});
}

TEST(AtomicSave, UnwritableDirectoryReportsThePlatformError) {
  TempDir tmp;
  tmp.write("file", "");
  // A regular file stands where a directory is needed, so the path cannot be created.
  EXPECT_EQ(atomicSave(tmp.join("file/a.bin"), "x"), Error::NotDir);
  // A target that ends in a separator has no file name and is reported as IsDir.
  EXPECT_EQ(atomicSave(tmp.join("dir/"), "x"), Error::IsDir);
}

// A file written `age_s` seconds ago.
void writeAged(const TempDir& tmp, const std::string& name, const std::string& content, int age_s) {
  tmp.write(name, content);
  // UTIME_OMIT leaves the access time alone. The modification time is set to now minus age_s
  // seconds, and the link itself is changed rather than what it points to.
  timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age_s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.join(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(UnfinishedSaves, OnlyAbandonedTemporariesOfArtifactsGo) {
  TempDir tmp;
  const std::string_view magics[] = {"ATLS", "FRAG", "SHLF"};
  constexpr int kOld = 3600;
  std::vector<std::string> kept;
  // Forty saves killed part-way, at every stage of the write.
  for (int i = 0; i < 40; ++i) {
    // Sixteen lowercase hex digits plus the NUL: for example, i = 0 gives "000000005a5a0000".
    char name[17];
    std::snprintf(name, sizeof name, "%016x", 0x5a5a0000 + i);
    std::string content = std::string(magics[i % 3]) + std::string(i * 1000, 'x');
    // When i % 7 == 0 (i = 0, 7, 14, 21, 28, 35) the file is cut to i % 5 bytes. For example, i =
    // 7 leaves "FR" and i = 35 leaves nothing. Even these partial or empty files are among the 40
    // removed.
    writeAged(tmp, name, content.substr(0, i % 7 == 0 ? i % 5 : content.size()), kOld);
  }
  // A save in progress holds its lock, however old its file.
  writeAged(tmp, "00000000000000ac", "SHLF" + std::string(100, 'y'), kOld);
  // Holding this lock is what keeps the old file safe from the sweep. Closing the handle below
  // releases the lock.
  FileHandle held = std::move(*FileHandle::openRegular(tmp.join("00000000000000ac"), UINT64_MAX));
  ASSERT_EQ(held.tryLock(), Error::None);
  // Fresh and free: a save on another machine of a shared disk may be
  // writing it, its lock unseen here.
  writeAged(tmp, "00000000000000ad", "ATLS" + std::string(20, 'z'), 60);
  // Any name that is not exactly sixteen lowercase hex digits, or whose content does not begin
  // like a magic, is left alone. So are the uppercase, fifteen-digit and seventeen-digit names
  // below.
  kept = {"00000000000000ac", "00000000000000ad"};
  // Not ours: other contents, other names, links and directories.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"00000000000000ae", "hello world"}, {"00000000000000AF", "ATLS"}, {"0000000000000af", "ATLS"},
           {"00000000000000af0", "ATLS"}, {"kinship.atlas", "ATLS"}, {"target", "ATLS"}}) {
    writeAged(tmp, name, content, kOld);
    kept.push_back(name);
  }
  // A link and a directory with temporary-style names are kept, whatever the link points to.
  ASSERT_EQ(::symlink("target", tmp.join("00000000000000b0").c_str()), 0);
  tmp.mkdir("00000000000000b1");
  kept.insert(kept.end(), {"00000000000000b0", "00000000000000b1"});
  std::sort(kept.begin(), kept.end());

  UnfinishedSaves swept = sweepUnfinishedSaves(tmp.path(), magics);
  EXPECT_EQ(swept.removed, 40u);
  // Only the two kept temporaries are counted: 104 is "SHLF" plus 100 bytes of the locked file,
  // and 24 is "ATLS" plus 20 bytes of the fresh one. Files that are not temporaries add nothing.
  EXPECT_EQ(swept.remaining_bytes, 104u + 24u);
  EXPECT_EQ(names(tmp.path()), kept);

  held.close();  // the save ended without its rename
  swept = sweepUnfinishedSaves(tmp.path(), magics);
  // Unlocked and an hour old, the file now goes; only the 24-byte fresh file still counts.
  EXPECT_EQ(swept.removed, 1u);
  EXPECT_EQ(swept.remaining_bytes, 24u);
  // Nobody wrote it since the age ran out: its save is gone.
  writeAged(tmp, "00000000000000ad", "ATLS" + std::string(20, 'z'), kUnfinishedSaveAgeNs / 1'000'000'000 + 5);
  swept = sweepUnfinishedSaves(tmp.path(), magics);
  EXPECT_EQ(swept.removed, 1u);
  EXPECT_EQ(swept.remaining_bytes, 0u);
  // A missing directory is not an error to the sweep; it just removes nothing.
  EXPECT_EQ(sweepUnfinishedSaves(tmp.join("missing"), magics).removed, 0u);
}

// Sweeps that run while saves are under way never take a save's temporary
// file, not even in the moment between its creation and its lock.
TEST(UnfinishedSaves, SweepsBesideLiveSavesTakeNothingOfTheirs) {
  TempDir tmp;
  const std::string_view magics[] = {"ATLS"};
  const std::string target = tmp.join("kinship.atlas");
  std::atomic<bool> saving{true};
  // The sweeper runs without pause for the whole loop, so some sweeps land between a temporary's
  // creation and its lock.
  std::thread sweeper([&] {
    while (saving.load()) sweepUnfinishedSaves(tmp.path(), magics);
  });
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string content = "ATLS" + std::to_string(i);
    // Each save must both succeed and be the content read back, so a sweep that took the temporary
    // would show up either way.
    if (atomicSave(target, content) != Error::None || tmp.read("kinship.atlas") != content) ++failures;
  }
  saving.store(false);
  sweeper.join();
  EXPECT_EQ(failures, 0);
  // Once the saves end, no temporary is left behind.
  EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"kinship.atlas"});
}

// A zero allowance declines even a zero-byte artifact. Under the 2 MiB allowance with 5 MiB
// already spent, a zero-byte artifact still fits but one byte does not. Sizes in the note are
// rounded down to whole MiB, so 1048577 bytes shows as 1 MiB. Unset and unparsable values both
// give 512 MiB.
TEST(DiskAllowance, FitsAndDeclines) {
  struct Case {
    const char* mb;
    std::uint64_t size, spent;
    bool fits;
    std::string_view note;  // first note line when declined
  };
  const Case cases[] = {
      {"1", 1048576, 0, true, ""},
      {"1", 1048577, 0, false,
       "sorvik: note: atlas declined \xE2\x80\x94 1 MiB does not fit what is left of the tree's "
       "1 MiB artifact allowance (0 MiB spent)\n"},
      {"0", 0, 0, false,
       "sorvik: note: atlas declined \xE2\x80\x94 0 MiB does not fit what is left of the tree's "
       "0 MiB artifact allowance (0 MiB spent)\n"},
      {"2", 0, 5u << 20, true, ""},
      {"2", 1, 5u << 20, false,
       "sorvik: note: atlas declined \xE2\x80\x94 0 MiB does not fit what is left of the tree's "
       "2 MiB artifact allowance (5 MiB spent)\n"},
      {nullptr, 512u << 20, 0, true, ""},
      {"bogus", (512u << 20) + 1, 0, false,
       "sorvik: note: atlas declined \xE2\x80\x94 512 MiB does not fit what is left of the tree's "
       "512 MiB artifact allowance (0 MiB spent)\n"},
      // Values too large to shift saturate rather than wrap to a small
      // allowance, or to none at all.
      {"17592186044417", 1u << 20, 0, true, ""},
      {"17592186044416", 1u << 20, 0, true, ""},
      {"18446744073709551615", 1ull << 40, 1ull << 40, true, ""},
  };
  // Each case gets its own environment and capture, so no setting or note carries over.
  for (const Case& c : cases) {
    ScopedEnv env("VOKA_DISK_MB", c.mb);
    CaptureDiagnostics diag;
    EXPECT_EQ(fitsDiskAllowance("atlas", c.size, c.spent), c.fits) << (c.mb ? c.mb : "unset");
    if (c.fits) {
      EXPECT_EQ(g_captured, "");
    } else {
      // A decline always writes two notes, the case's own line followed by the shared hint.
      EXPECT_EQ(g_captured,
                std::string(c.note) +
                    "sorvik: note: the verbs it accelerates still answer, live and slower "
                    "(VOKA_DISK_MB raises the allowance)\n");
    }
  }
}

// The read limit never falls below the 512 MiB default, so lowering the allowance does not lock
// out artifacts written under a larger one.
TEST(DiskAllowance, ReadersTakeWhatTheAllowanceLetsIndexWrite) {
  struct Case {
    const char* mb;
    std::uint64_t allowance, read_limit;
  };
  // 17592186044415 shifted left by 20 still fits in 64 bits. One more, 2^44, would overflow, so it
  // saturates to UINT64_MAX.
  const Case cases[] = {
      {nullptr, 512ull << 20, 512ull << 20},
      {"0", 0, 512ull << 20},  // a lowered allowance keeps earlier artifacts readable
      {"4096", 4096ull << 20, 4096ull << 20},
      {"17592186044415", UINT64_MAX - ((1ull << 20) - 1), UINT64_MAX - ((1ull << 20) - 1)},
      {"17592186044416", UINT64_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    ScopedEnv env("VOKA_DISK_MB", c.mb);
    EXPECT_EQ(diskAllowanceBytes(), c.allowance) << (c.mb ? c.mb : "unset");
    EXPECT_EQ(artifactReadLimit(), c.read_limit) << (c.mb ? c.mb : "unset");
  }
}

// The exact splitter needs exactly count pieces, allows one trailing NUL, and keeps empty pieces
// in the middle, as "a", "", "b" shows for a count of 3. The path splitter also rejects empty
// pieces. An empty blob is zero pieces, but a lone NUL is not.
TEST(Splitters, ExactAndPathBlobRules) {
  using L = std::vector<std::string_view>;
  struct Case {
    std::string_view blob;
    std::uint64_t count;
    bool path_ok;   // splitPathBlob accepts
    bool exact_ok;  // splitExactNulList accepts
    L pieces;       // when accepted by the exact splitter
  };
  using namespace std::literals;
  const Case cases[] = {
      {"a\0b"sv, 2, true, true, {"a", "b"}},
      {"a\0b\0"sv, 2, true, true, {"a", "b"}},
      {"a\0b\0\0"sv, 2, false, false, {}},
      {"a\0\0b"sv, 2, false, false, {}},
      {"a"sv, 2, false, false, {}},
      {"a\0\0b"sv, 3, false, true, {"a", "", "b"}},
      {""sv, 0, true, true, {}},
      {"\0"sv, 0, false, false, {}},
      {"a\0b\0c"sv, 2, false, false, {}},
      {"ab"sv, 1, true, true, {"ab"}},
      {"x"sv, 1ull << 40, false, false, {}},
  };
  for (const Case& c : cases) {
    auto exact = splitExactNulList(c.blob, c.count);
    ASSERT_EQ(exact.ok(), c.exact_ok) << c.count << " " << c.blob;
    if (exact) {
      EXPECT_EQ(*exact, c.pieces);
    }
    auto paths = splitPathBlob(c.blob, c.count);
    ASSERT_EQ(paths.ok(), c.path_ok) << c.count << " " << c.blob;
    // Every rejection by the path splitter in these cases is Corrupt.
    if (!paths) {
      EXPECT_EQ(paths.error(), Error::Corrupt);
    }
  }
  // With a count of 2^60 the exact splitter answers OutOfMemory rather than Corrupt.
  EXPECT_EQ(splitExactNulList("", 1ull << 60).error(), Error::OutOfMemory);
}

TEST(Splitters, NulListSkipsEmptyPieces) {
  using namespace std::literals;
  using L = std::vector<std::string_view>;
  // Leading, doubled and trailing NULs give no empty pieces.
  EXPECT_EQ(splitNulList("\0a\0\0b\0"sv), (L{"a", "b"}));
  EXPECT_EQ(splitNulList(""sv), L{});
  EXPECT_EQ(splitNulList("\0\0"sv), L{});
  EXPECT_EQ(splitNulList("solo"sv), L{"solo"});
}

}  // namespace
}  // namespace sorvik
