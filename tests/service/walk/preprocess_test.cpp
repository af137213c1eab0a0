/*
 * Exercises preprocessLoadedFile, which turns a loaded file's stored bytes into a verdict: kept as
 * stored, skipped, or replaced by decoded or command output. Compressed files are decoded by
 * suffix, either in process or by a compression tool looked up on PATH, and any decoding failure
 * falls back to the stored bytes. A user command instead reads the file on standard input and gets
 * its path as an argument; its failures skip the file with one escaped diagnostic line and set a
 * shared flag. Every call runs with a temporary tree as the working directory, so walk paths
 * resolve inside it.
 */
#include "service/walk/preprocess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/walk/decompress.h"
#include "support/captured_sink.h"
#include "support/run_sorvik.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::CapturedSink;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

// The expected decoded text for fixtures written by writeFixtures; three lines, each ending in a
// line feed.
constexpr std::string_view kText = "alpha line\nbeta line\ngamma\n";

// Runs a shell line in `dir`, for making fixtures with the real tools.
void shell(const TempDir& dir, const std::string& line) {
  // HOME is pointed at the temporary directory as well as the working directory. ASSERT_EQ in a
  // void helper only ends this call, so a failing tool fails the test and prints the line and its
  // standard error.
  testing::RunOptions options;
  options.cwd = dir.path();
  options.home = dir.path();
  testing::RunResult run = testing::runProgram("/bin/sh", {"-c", line}, options);
  ASSERT_EQ(run.status, 0) << line << "\n" << run.err;
}

// An executable /bin/sh script; its absolute path.
std::string writeScript(const TempDir& dir, std::string_view name, std::string_view body) {
  dir.write(name, "#!/bin/sh\n" + std::string(body) + "\n");
  std::string path = dir.join(name);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Sets the decoded-output cap for one scope and puts back 0, the value the other tests run with.
struct CapGuard {
  explicit CapGuard(std::size_t cap) { setDecodedOutputCapForTesting(cap); }
  ~CapGuard() { setDecodedOutputCapForTesting(0); }
};

// Decompression alone; the walk path is relative to `tree`, made current.
PreprocessedFile decompressIn(const TempDir& tree, const std::string& walk_path) {
  // Relative walk paths, and relative PATH entries the tools are looked up in, resolve inside
  // `tree`. The same path is passed as both the printed path and the walk path.
  ScopedCwd cwd(tree.path());
  PreprocessSettings settings;
  settings.decompress = true;
  std::string stored = tree.read(walk_path);
  return preprocessLoadedFile(settings, walk_path, walk_path, stored);
}

// Markers are bracketed so they cannot be mistaken for decoded text such as kText.
std::string verdictText(const PreprocessedFile& file) {
  switch (file.verdict) {
    case PreprocessVerdict::Stored: return "<stored>";
    case PreprocessVerdict::Skip: return "<skip>";
    case PreprocessVerdict::Replaced: return file.bytes;
  }
  // Reached only for a verdict value outside the three named ones.
  return "?";
}

struct Encoder {
  std::string_view suffix;
  std::string_view command;  // reads plain.txt, writes its output to standard output
};

// Every suffix family, the in-process ones included, written by the real tools.
const Encoder kEncoders[] = {
    {".bz2", "bzip2 -c"},         {".tbz", "bzip2 -c"},     {".lz4", "lz4 -c"},
    {".br", "brotli -c"},         {".lzma", "xz --format=lzma -c"},
    {".tlz", "xz --format=lzma -c"}, {".Z", "compress -c"}, {".z", "compress -c"},
    {".gz", "gzip -c"},           {".xz", "xz -c"},         {".zst", "zstd -q -c"},
};

void writeFixtures(const TempDir& tree, std::string_view text) {
  tree.write("plain.txt", text);
  for (const Encoder& e : kEncoders) {
    // The suffix is single-quoted so that names such as "notes.Z" reach the tool literally.
    shell(tree, std::string(e.command) + " plain.txt > 'notes" + std::string(e.suffix) + "'");
  }
}

TEST(Preprocess, EveryCompressionKindDecodes) {
  TempDir tree;
  writeFixtures(tree, kText);
  for (const Encoder& e : kEncoders) {
    EXPECT_EQ(verdictText(decompressIn(tree, "notes" + std::string(e.suffix))), kText) << e.suffix;
  }
}

TEST(Preprocess, CorruptTruncatedOrPlainStreamsAreSearchedAsStored) {
  TempDir tree;
  std::string text;
  // Two thousand lines make each stream long enough that the half cut and the flipped middle third
  // land inside compressed data.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the fixture\n";
  writeFixtures(tree, text);
  for (const Encoder& e : kEncoders) {
    std::string name = "notes" + std::string(e.suffix);
    std::string whole = tree.read(name);
    std::string flipped = whole;
    // XOR with 0x5A over the middle third: for a 900-byte stream, bytes 300 through 599 are
    // flipped.
    for (std::size_t i = whole.size() / 3; i < whole.size() * 2 / 3; ++i) flipped[i] ^= 0x5A;
    const std::string variants[] = {whole.substr(0, whole.size() / 2), flipped, "not compressed\n"};
    for (const std::string& bytes : variants) {
      // An LZW stream carries neither length nor check: cut short, it is a
      // valid stream of the text's head.
      if (e.command.starts_with("compress") && bytes.size() == whole.size() / 2) continue;
      tree.write(name, bytes);
      PreprocessedFile out = decompressIn(tree, name);
      EXPECT_EQ(out.verdict, PreprocessVerdict::Stored) << name << " " << bytes.size();
    }
  }
}

TEST(Preprocess, NothingHappensWithoutTheSwitchOrASuffix) {
  TempDir tree;
  writeFixtures(tree, kText);
  ScopedCwd cwd(tree.path());
  PreprocessSettings off;
  // With default settings even a .gz file keeps its stored bytes.
  EXPECT_EQ(preprocessLoadedFile(off, "notes.gz", "notes.gz", tree.read("notes.gz")).verdict,
            PreprocessVerdict::Stored);
  EXPECT_EQ(verdictText(decompressIn(tree, "plain.txt")), "<stored>");
}

// Tools that print how they were called, in a PATH of their own.
TEST(Preprocess, ToolsAreCalledWithTheirKindAndAPathThatCannotReadAsAnOption) {
  TempDir tools;
  for (std::string_view tool : {"bzip2", "xz", "lz4", "brotli", "gzip"}) {
    writeScript(tools, tool, "printf '%s ' \"${0##*/}\" \"$@\"");
  }
  TempDir tree;
  struct Case {
    std::string walk_path;
    std::string_view argv;
  };
  // Paths starting with "-" get a "./" prefix, suffixes match in any case (".LZMA"), and ".Z" goes
  // to gzip while ".tlz" goes to xz.
  const Case cases[] = {
      {"-n.bz2", "bzip2 -d -c ./-n.bz2 "},   {"a.tbz2", "bzip2 -d -c a.tbz2 "},
      {"dir/x.lz4", "lz4 -d -c dir/x.lz4 "}, {"x.br", "brotli -d -c x.br "},
      {"x.LZMA", "xz -d -c x.LZMA "},        {"-x.tlz", "xz -d -c ./-x.tlz "},
      {"notes.Z", "gzip -d -c notes.Z "},
  };
  ScopedEnv env;
  // With PATH naming only the stub directory, the stubs run in place of the real tools.
  env.set("PATH", tools.path());
  for (const Case& c : cases) {
    tree.write(c.walk_path, "stored");
    EXPECT_EQ(verdictText(decompressIn(tree, c.walk_path)), c.argv);
  }
}

TEST(Preprocess, RealToolDecodesAFileNamedLikeAnOption) {
  TempDir tree;
  tree.write("plain.txt", kText);
  shell(tree, "bzip2 -c plain.txt > ./-n.bz2");
  // The real bzip2 must accept the "./-n.bz2" form rather than read "-n" as an option.
  EXPECT_EQ(verdictText(decompressIn(tree, "-n.bz2")), kText);
}

TEST(Preprocess, AMissingToolLeavesTheStoredBytes) {
  TempDir tree;
  writeFixtures(tree, kText);
  TempDir empty_bin;
  ScopedEnv env;
  env.set("PATH", empty_bin.path());
  // bzip2 is out of process, so with no tool found the file keeps its stored bytes.
  EXPECT_EQ(verdictText(decompressIn(tree, "notes.bz2")), "<stored>");
  // In-process kinds need no tool.
  EXPECT_EQ(verdictText(decompressIn(tree, "notes.gz")), kText);
}

TEST(Preprocess, ATreePlantedToolNeverRuns) {
  TempDir tree;
  writeFixtures(tree, kText);
  TempDir marks;
  std::string marker = marks.join("ran");
  // A bzip2 script in the tree itself, which is the working directory. If it runs, it creates
  // `marker` outside the tree.
  writeScript(tree, "bzip2", "echo planted > '" + marker + "'; echo planted");
  struct Case {
    std::string path_value;
    std::string_view expected;
  };
  // "." and empty PATH entries, which a shell treats as the current directory, are never searched;
  // only an absolute entry can supply the tool.
  const Case cases[] = {
      {".::", "<stored>"},
      {":.", "<stored>"},
      {".::/usr/bin:/bin", kText},  // the real tool, found in an absolute entry
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("PATH", c.path_value);
    EXPECT_EQ(verdictText(decompressIn(tree, "notes.bz2")), c.expected) << c.path_value;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.path_value;
  }
}

TEST(Preprocess, ToolOutputPastTheCapLeavesTheStoredBytes) {
  TempDir tree;
  // 100,000 bytes decoded against a 4096-byte cap: an out-of-process kind (bz2), compress and
  // in-process gzip all fall back to the stored bytes.
  std::string text(100'000, 'x');
  writeFixtures(tree, text);
  CapGuard cap(4096);
  for (std::string_view name : {"notes.bz2", "notes.Z", "notes.gz"}) {
    EXPECT_EQ(decompressIn(tree, std::string(name)).verdict, PreprocessVerdict::Stored) << name;
  }
}

struct CommandRun {
  PreprocessedFile file;
  std::string diagnostics;
  std::uint8_t flag = 0;
};

// Runs `command` on the file `walk_path` of `tree`, printed as `printed_path`.
CommandRun runCommandOn(const TempDir& tree, const std::string& command, const std::string& walk_path,
                        std::string_view printed_path = {}, std::span<const std::string> include = {},
                        std::span<const std::string> exclude = {}) {
  // The preprocessor sets this flag through a pointer on failure; each test expects 0 on success
  // and 1 after a failure.
  std::atomic<std::uint8_t> flag{0};
  PreprocessSettings settings;
  settings.command = command;
  settings.include_globs = include;
  settings.exclude_globs = exclude;
  settings.failure_flag = &flag;
  // Decompression is on so the "notes.gz" case can show that a command takes precedence over it.
  settings.decompress = true;
  CapturedSink sink;
  ScopedCwd cwd(tree.path());
  CommandRun run;
  // These stored bytes differ from every file's content on disk, so a replaced result that carries
  // file content shows the command read the file, not this string.
  run.file = preprocessLoadedFile(settings, printed_path.empty() ? walk_path : printed_path, walk_path,
                                  "stored bytes");
  run.diagnostics = sink.take();
  run.flag = flag.load();
  return run;
}

TEST(Preprocess, CommandReadsTheFileOnStandardInputAndGetsItsPath) {
  TempDir bin;
  // Prints each argument in brackets, then copies standard input, so the output shows both the
  // path it got and the content it read.
  std::string echo = writeScript(bin, "echo-arg", "printf '[%s]' \"$@\"; cat");
  TempDir tree;
  struct Case {
    std::string walk_path;
    std::string_view argument;
  };
  const Case cases[] = {
      {"a.txt", "[a.txt]"},
      {"dir/b.txt", "[dir/b.txt]"},
      {"-v.txt", "[./-v.txt]"},
      {"notes.gz", "[notes.gz]"},  // the command wins over decompression
  };
  for (const Case& c : cases) {
    tree.write(c.walk_path, "content of " + c.walk_path + "\n");
    CommandRun run = runCommandOn(tree, echo, c.walk_path);
    EXPECT_EQ(verdictText(run.file), std::string(c.argument) + "content of " + c.walk_path + "\n");
    EXPECT_EQ(run.diagnostics, "");
    EXPECT_EQ(run.flag, 0);
  }
}

TEST(Preprocess, CommandFailuresSkipTheFileWithOneLine) {
  TempDir bin;
  TempDir tree;
  tree.write("in.txt", "x\n");
  const std::string head = "sorvik: in.txt: preprocessor command failed";
  struct Case {
    std::string_view name;
    std::string body;  // empty: the command does not exist
    std::string walk_path;
    std::string expected;
  };
  // The message keeps the command's standard error on one line: trailing line feeds are dropped,
  // inner ones and control or non-UTF-8 bytes are written as \xNN escapes, and an empty message
  // leaves just ": ".
  const Case cases[] = {
      {"exit1", "printf 'bad\\n\\n' >&2; exit 1", "in.txt", head + ": bad\n"},
      {"quiet", "exit 3", "in.txt", head + "\n"},
      {"newlines", "printf '\\n\\n' >&2; exit 1", "in.txt", head + ": \n"},
      // One line whatever the command says, and nothing that acts on a terminal.
      {"inner", "printf 'a\\nb\\n' >&2; echo out; exit 2", "in.txt", head + ": a\\x0ab\n"},
      {"hostile", "printf 'bad \\033[2J\\377\\n' >&2; exit 1", "in.txt", head + ": bad \\x1b[2J\\xff\n"},
      {"signal", "echo dying >&2; kill -9 $$", "in.txt", head + ": dying\n"},
      {"loud", "head -c 100000 /dev/zero | tr '\\0' e >&2; exit 0", "in.txt", head + "\n"},
      {"absent", "", "in.txt", head + "\n"},
      {"ok", "cat", "gone.txt", "sorvik: gone.txt: preprocessor command failed\n"},
      {"named", "cat", "gone\x1b[2J.txt", "sorvik: gone\\x1b[2J.txt: preprocessor command failed\n"},
  };
  for (const Case& c : cases) {
    std::string command =
        c.body.empty() ? bin.join("no-such-command") : writeScript(bin, c.name, c.body);
    CommandRun run = runCommandOn(tree, command, c.walk_path);
    EXPECT_EQ(run.file.verdict, PreprocessVerdict::Skip) << c.name;
    EXPECT_EQ(run.diagnostics, c.expected) << c.name;
    EXPECT_EQ(run.flag, 1) << c.name;
  }
}

TEST(Preprocess, CommandOutputPastTheCapIsAFailure) {
  TempDir bin;
  // Writes 100,000 NUL bytes to standard output against a 4096-byte cap.
  std::string command = writeScript(bin, "big", "head -c 100000 /dev/zero");
  TempDir tree;
  tree.write("in.txt", "x\n");
  CapGuard cap(4096);
  CommandRun run = runCommandOn(tree, command, "in.txt");
  // Unlike decompression past the cap, which keeps the stored bytes, command output past the cap
  // skips the file.
  EXPECT_EQ(run.file.verdict, PreprocessVerdict::Skip);
  EXPECT_EQ(run.diagnostics, "sorvik: in.txt: preprocessor command failed\n");
  EXPECT_EQ(run.flag, 1);
}

TEST(Preprocess, GlobsOnThePrintedPathSelectTheCommand) {
  TempDir bin;
  std::string command = writeScript(bin, "mark", "echo ran");
  TempDir tree;
  // The walk path never matches the include globs; only the printed path passed in each case
  // decides.
  tree.write("walked.bin", "stored bytes");
  const std::vector<std::string> include = {"*.txt", "docs/**"};
  const std::vector<std::string> exclude = {"*skip*"};
  struct Case {
    std::string_view printed_path;
    bool with_include;
    bool runs;
  };
  // With include globs the printed path must match one of them; without them every path runs the
  // command. In both cases, matching the exclude glob "*skip*" stops it.
  const Case cases[] = {
      {"a.txt", true, true},         {"a.md", true, false},        {"docs/x/y.md", true, true},
      {"skip.txt", true, false},     {"a.md", false, true},        {"keep_skip_me", false, false},
  };
  for (const Case& c : cases) {
    CommandRun run = runCommandOn(tree, command, "walked.bin", c.printed_path,
                                  c.with_include ? std::span<const std::string>(include)
                                                 : std::span<const std::string>(),
                                  exclude);
    EXPECT_EQ(verdictText(run.file), c.runs ? "ran\n" : "<stored>") << c.printed_path;
  }
  // A file the globs leave out is not decompressed either.
  TempDir fixtures;
  writeFixtures(fixtures, kText);
  // notes.gz matches no include glob, so neither the command nor decompression touches it.
  CommandRun run = runCommandOn(fixtures, command, "notes.gz", "notes.gz", include);
  EXPECT_EQ(run.file.verdict, PreprocessVerdict::Stored);
}

}  // namespace
}  // namespace sorvik
