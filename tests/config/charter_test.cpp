/*
 * Checks the corpus charter, a small key-and-string-list file with the keys roots, skip and types.
 * The first tests drive parseCharter over raw text and check the values, or the error with the
 * line and key stored in CharterErrorContext. They then check the report built from that context
 * and the byte limit in readCharterFile. The CharterLoad fixture covers loadCharter: it climbs
 * from the working directory to the level holding .git, keeps the result for the rest of the
 * process, and obeys VOKA_CHARTER, VOKA_NO_CONFIG and strict mode. Strict mode is switched on by
 * runMain, so the tests that need it run in child processes through EXPECT_EXIT.
 */
#include "config/charter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/environment.h"
#include "config/diagnostics.h"
#include "cli/main.h"
#include "cli/process_exit.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using Strings = std::vector<std::string>;

// One grammar input. When error is None, the three lists are the values expected. Otherwise line
// and key are what the context must hold, and the lists are ignored.
struct GrammarCase {
  std::string text;
  Error error = Error::None;
  std::uint64_t line = 0;
  std::string key;
  Strings roots, skip, types;
};

TEST(CharterGrammar, ValuesAndErrorsWithLineAndKey) {
  const GrammarCase cases[] = {
      {"roots = [\"src\", \"lib\"]\nskip = \"vendor\"\n# roots = [\"x\"]\n", Error::None, 0, "",
       {"src", "lib"}, {"vendor"}, {}},
      {"roots = [\"src\" \"lib\",] skip = \"vendor\"", Error::None, 0, "", {"src", "lib"}, {"vendor"}, {}},
      {"roots=[,,\"a\",,]types=\"t\"\r\nskip=[]", Error::None, 0, "", {"a"}, {}, {"t"}},
      {"roots = [ # the roots\n \"a\" # first\n ]", Error::None, 0, "", {"a"}, {}, {}},
      {"roots = \"a\\\\b\\\"c\"", Error::None, 0, "", {"a\\b\"c"}, {}, {}},
      {"roots = \"a\rb\"", Error::None, 0, "", {"a\rb"}, {}, {}},
      {std::string("roots = \"a\0b\xff\"", 14), Error::None, 0, "", {std::string("a\0b\xff", 4)}, {}, {}},
      {"", Error::None, 0, "", {}, {}, {}},
      {" ,\n# only filler", Error::None, 0, "", {}, {}, {}},
      {"roots = []\nroots = [\"a\"]", Error::DuplicateKey, 2, "roots", {}, {}, {}},
      {"Roots = [\"src\"]", Error::UnknownKey, 1, "Roots", {}, {}, {}},
      {"skip = \"a\"\nmy-key = \"b\"", Error::UnknownKey, 2, "my-key", {}, {}, {}},
      {"[section]\nroots = \"a\"", Error::ExpectedValue, 1, "", {}, {}, {}},
      {"skip = \"a\"\n\n{", Error::ExpectedValue, 3, "skip", {}, {}, {}},
      {std::string("\0roots = \"a\"", 11), Error::ExpectedValue, 1, "", {}, {}, {}},
      {"\xffroots", Error::ExpectedValue, 1, "", {}, {}, {}},
      {"roots = \"a\\tb\"", Error::BadEscape, 1, "roots", {}, {}, {}},
      {"roots = \"\"", Error::EmptyValue, 1, "roots", {}, {}, {}},
      {"skip = [\"ok\",\n \"broken\n\"]", Error::UnterminatedString, 2, "skip", {}, {}, {}},
      {"roots = \"abc", Error::UnterminatedString, 1, "roots", {}, {}, {}},
      {"roots = \"abc\\", Error::UnterminatedString, 1, "roots", {}, {}, {}},
      {"roots \"a\"", Error::ExpectedEquals, 1, "roots", {}, {}, {}},
      {"roots\n", Error::ExpectedEquals, 2, "roots", {}, {}, {}},
      {"roots =", Error::ExpectedValue, 1, "roots", {}, {}, {}},
      {"roots = [\n\"a\",\n", Error::ExpectedValue, 3, "roots", {}, {}, {}},
      {"roots = ['a']", Error::ExpectedValue, 1, "roots", {}, {}, {}},
      {"\n\nskip = [\n\"a\",\n=", Error::ExpectedValue, 5, "skip", {}, {}, {}},
  };
  for (const GrammarCase& c : cases) {
    CharterErrorContext context;
    // The path is not opened; it is only copied into context.path for the report.
    auto charter = parseCharter(".orbanex.toml", c.text, context);
    if (c.error == Error::None) {
      ASSERT_TRUE(charter) << c.text << ": " << errorName(charter.error());
      EXPECT_EQ(charter->roots, c.roots) << c.text;
      EXPECT_EQ(charter->skip, c.skip) << c.text;
      EXPECT_EQ(charter->types, c.types) << c.text;
      continue;
    }
    ASSERT_FALSE(charter) << c.text;
    EXPECT_EQ(charter.error(), c.error) << c.text << ": " << errorName(charter.error());
    // A failure is recorded twice, in the returned error and in the context, and both must agree.
    EXPECT_EQ(context.error, c.error) << c.text;
    EXPECT_EQ(context.line, c.line) << c.text;
    EXPECT_EQ(context.key, c.key) << c.text;
    EXPECT_EQ(context.path, ".orbanex.toml");
  }
}

// Each key holds at most 1024 entries. The trailing comma left by listOf is accepted by the
// grammar, so only the count decides the result.
TEST(CharterGrammar, EntryLimitPerKey) {
  auto listOf = [](std::size_t n) {
    std::string text = "skip = [";
    for (std::size_t i = 0; i < n; ++i) text += "\"d" + std::to_string(i) + "\",";
    return text + "]";
  };
  CharterErrorContext context;
  auto full = parseCharter("c", listOf(1024), context);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->skip.size(), 1024u);
  // The context is reused, and the key it ends up naming is the list that overflowed.
  EXPECT_EQ(parseCharter("c", listOf(1025), context).error(), Error::TooManyEntries);
  EXPECT_EQ(context.key, "skip");
}

// Suggestions match case-insensitively ("Roots") or within one edit, where a deletion ("rots") or
// a swap of neighbours ("skpi") each cost one. Two edits or more, or a one-letter key, give no
// suggestion.
TEST(CharterReport, MessagesSuggestionAndNote) {
  EXPECT_EQ(nearestCharterKey("Roots"), "roots");
  EXPECT_EQ(nearestCharterKey("skpi"), "skip");     // a transposition costs one
  EXPECT_EQ(nearestCharterKey("tpyes"), "types");
  EXPECT_EQ(nearestCharterKey("rots"), "roots");
  EXPECT_EQ(nearestCharterKey("path"), std::nullopt);
  EXPECT_EQ(nearestCharterKey("root_dirs"), std::nullopt);
  EXPECT_EQ(nearestCharterKey("s"), std::nullopt);
  EXPECT_EQ(nearestCharterKey("sipes"), std::nullopt);  // types is two edits away

  // The context fields are path, line, key and error. The report puts path:line first, then a
  // "try" line only when nearestCharterKey finds a key, and always ends with the --no-config note.
  CharterErrorContext unknown{".orbanex.toml", 1, "Roots", Error::UnknownKey};
  EXPECT_EQ(charterErrorReport(unknown),
            "sorvik: .orbanex.toml:1: unknown key (the charter declares roots, skip, types)\n"
            "sorvik: try `roots = [...]` — `Roots` is not a charter key\n"
            "sorvik: note: --no-config ignores it for this run\n");
  // "path" is near no charter key, so the "try" line is left out.
  CharterErrorContext far{"../.orbanex.toml", 3, "path", Error::UnknownKey};
  EXPECT_EQ(charterErrorReport(far),
            "sorvik: ../.orbanex.toml:3: unknown key (the charter declares roots, skip, types)\n"
            "sorvik: note: --no-config ignores it for this run\n");
  // What came from the file is shown escaped, the program's own words not.
  CharterErrorContext hostile{"\x1b[2J.toml", 2, "roots\x07", Error::UnknownKey};
  EXPECT_EQ(charterErrorReport(hostile),
            "sorvik: \\x1b[2J.toml:2: unknown key (the charter declares roots, skip, types)\n"
            "sorvik: try `roots = [...]` — `roots\\x07` is not a charter key\n"
            "sorvik: note: --no-config ignores it for this run\n");
  // A line of 0 drops the ":line" part, which suits errors about the whole file such as Oversized.
  CharterErrorContext no_line{"c.toml", 0, "", Error::Oversized};
  EXPECT_EQ(charterErrorReport(no_line),
            "sorvik: c.toml: file is too large to be a corpus declaration\n"
            "sorvik: note: --no-config ignores it for this run\n");

  // Short messages for the other errors, each checked one by one against charterErrorMessage.
  const std::pair<Error, std::string_view> messages[] = {
      {Error::DuplicateKey, "the same key is declared twice"},
      {Error::ExpectedEquals, "expected `=` after a key"},
      {Error::ExpectedValue, "expected a string or a list of strings"},
      {Error::UnterminatedString, "unterminated string"},
      {Error::BadEscape, "unsupported escape (only \\\" and \\\\ are recognized)"},
      {Error::TooManyEntries, "too many entries"},
      {Error::EmptyValue, "empty string (a corpus fact cannot be blank)"},
      {Error::OutOfMemory, "out of memory reading it"},
      {Error::FileNotFound, "unreadable"},
  };
  for (auto [error, message] : messages) EXPECT_EQ(charterErrorMessage(error), message);
}

// A file is accepted up to kCharterMaxBytes - 1 bytes, and one of exactly kCharterMaxBytes is
// Oversized. A missing path and a directory give distinct errors.
TEST(CharterFile, SizeLimitAndReadFailures) {
  TempDir dir;
  dir.write("fits", std::string(kCharterMaxBytes - 1, ' '));
  dir.write("big", std::string(kCharterMaxBytes, ' '));
  auto fits = readCharterFile(dir.join("fits"));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size, kCharterMaxBytes - 1);
  EXPECT_EQ(readCharterFile(dir.join("big")).error(), Error::Oversized);
  EXPECT_EQ(readCharterFile(dir.join("missing")).error(), Error::FileNotFound);
  EXPECT_EQ(readCharterFile(dir.path()).error(), Error::IsDir);  // refused at the open, never read
}

// Strict mode belongs to main: the checks that run main or need it off run
// in a child process.
class CharterLoad : public ::testing::Test {
 protected:
  // HOME points into the temp directory and both charter variables are cleared, so nothing on the
  // host can supply a charter. The reset drops the charter that loadCharter keeps for the process,
  // so each test loads afresh.
  void SetUp() override {
    env_.set("HOME", dir_.path());
    env_.unset("VOKA_CHARTER").unset("VOKA_NO_CONFIG");
    resetCharterForTest();
  }
  // The kept charter would otherwise leak into the next test.
  void TearDown() override { resetCharterForTest(); }

  TempDir dir_;
  ScopedEnv env_;
};

// The charter above the level holding .git is never reached, so the first load yields no charter.
TEST_F(CharterLoad, ClimbStopsAtTheRepositoryTop) {
  dir_.write("top/.orbanex.toml", "roots = [\"above\"]");
  dir_.mkdir("top/repo/.git");
  dir_.mkdir("top/repo/src/deep");
  {
    ScopedCwd cwd(dir_.join("top/repo/src/deep"));
    EXPECT_EQ(*loadCharter(), nullptr);
  }
  // Next to the .git it is found, from any depth below.
  dir_.write("top/repo/.orbanex.toml", "roots = [\"src\"]\nskip = \"gen\"");
  // Without this reset, the nullptr kept from the first load would be returned again.
  resetCharterForTest();
  ScopedCwd cwd(dir_.join("top/repo/src/deep"));
  const Charter* charter = *loadCharter();
  ASSERT_NE(charter, nullptr);
  EXPECT_EQ(charter->roots, Strings{"src"});
  EXPECT_EQ(charter->skip, Strings{"gen"});
  // Loaded once: a later edit is not seen.
  dir_.write("top/repo/.orbanex.toml", "roots = [\"changed\"]");
  // The same pointer comes back, and the edited file is not reparsed.
  EXPECT_EQ(*loadCharter(), charter);
  EXPECT_EQ((*loadCharter())->roots, Strings{"src"});
}

// Three levels fail in three ways before the repository top: a file of kCharterMaxBytes
// (Oversized), a directory, and a fifo. Each is passed over and the climb goes on to repo.
TEST_F(CharterLoad, OversizedOrUnreadableCharterIsPassedOver) {
  dir_.mkdir("repo/.git");
  dir_.write("repo/.orbanex.toml", "roots = [\"up\"]");
  dir_.write("repo/a/.orbanex.toml", std::string(kCharterMaxBytes, '#'));
  dir_.mkdir("repo/a/b/.orbanex.toml");  // a directory reads as unreadable
  dir_.mkdir("repo/a/b/c");
  ASSERT_EQ(::mkfifo(dir_.join("repo/a/b/c/.orbanex.toml").c_str(), 0600), 0);  // never opened
  ScopedCwd cwd(dir_.join("repo/a/b/c"));
  const Charter* charter = *loadCharter();
  ASSERT_NE(charter, nullptr);
  EXPECT_EQ(charter->roots, Strings{"up"});
}

// A named charter replaces the climb entirely, even though repo/.orbanex.toml exists.
TEST_F(CharterLoad, NamedCharterAndSwitches) {
  dir_.mkdir("repo/.git");
  dir_.write("repo/.orbanex.toml", "roots = [\"here\"]");
  dir_.write("named.toml", "types = \"rust\"");
  ScopedCwd cwd(dir_.join("repo"));

  // A named charter that is missing means no charter, and no climb.
  env_.set("VOKA_CHARTER", dir_.join("missing.toml"));
  EXPECT_EQ(*loadCharter(), nullptr);
  resetCharterForTest();
  // An empty VOKA_CHARTER also yields no charter.
  env_.set("VOKA_CHARTER", "");
  EXPECT_EQ(*loadCharter(), nullptr);
  resetCharterForTest();
  env_.set("VOKA_CHARTER", dir_.join("named.toml"));
  ASSERT_NE(*loadCharter(), nullptr);
  EXPECT_EQ((*loadCharter())->types, Strings{"rust"});

  // VOKA_NO_CONFIG turns the charter off without forgetting it.
  env_.set("VOKA_NO_CONFIG", "1");
  EXPECT_EQ(*loadCharter(), nullptr);
  // "no" counts as off, and the charter comes back without a reset.
  env_.set("VOKA_NO_CONFIG", "no");
  EXPECT_NE(*loadCharter(), nullptr);
}

TEST_F(CharterLoad, MalformedCharterOutsideStrictModeIsAbsent) {
  dir_.mkdir("repo/.git");
  dir_.write("repo/.orbanex.toml", "Roots = [\"src\"]");
  ScopedCwd cwd(dir_.join("repo"));
  // Strict mode stays on once main has run in this process: turn it off for
  // the test, whatever ran before.
  const bool strict = charterStrict();
  setCharterStrict(false);
  EXPECT_EQ(*loadCharter(), nullptr);
  EXPECT_EQ(*loadCharter(), nullptr);
  setCharterStrict(strict);
}

// Runs main far enough to switch strict mode on (and note --no-config).
void startMain(std::vector<std::string_view> argv) {
  // The process environment is snapshotted for runMain; its result is discarded, since only its
  // side effect on strict mode is wanted.
  EnvironmentMap env = EnvironmentMap::fromProcess();
  (void)runMain(StartRecord{argv, env});
}

// The report is matched as a regex against the child's stderr, hence the escaped parentheses and
// brackets and the closing $. In the children, exit code 3 marks a charter that should have been
// ignored.
TEST_F(CharterLoad, MalformedCharterEndsAStrictRun) {
  dir_.mkdir("repo/.git");
  dir_.write("repo/.orbanex.toml", "Roots = [\"src\"]");
  ScopedCwd cwd(dir_.join("repo"));
  const std::string expected =
      "sorvik: .orbanex.toml:1: unknown key \\(the charter declares roots, skip, types\\)\n"
      "sorvik: try `roots = \\[...\\]` — `Roots` is not a charter key\n"
      "sorvik: note: --no-config ignores it for this run\n$";
  // A strict run with an unknown key ends with exit code 2 and the full report.
  EXPECT_EXIT(
      {
        startMain({"sorvik", "--version"});
        if (loadCharter().error() == Error::UnknownKey) exitIfCharterRefused();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), expected);
  // --no-config before "--", or VOKA_NO_CONFIG, ignores the charter.
  EXPECT_EXIT(
      {
        startMain({"sorvik", "--no-config", "--version"});
        std::_Exit(*loadCharter() == nullptr ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  // setenv only changes the child's environment; the parent's is untouched.
  EXPECT_EXIT(
      {
        ::setenv("VOKA_NO_CONFIG", "1", 1);
        startMain({"sorvik", "--version"});
        std::_Exit(*loadCharter() == nullptr ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  // After "--", "--no-config" is an operand and not an option, so the charter is still refused.
  EXPECT_EXIT(
      {
        startMain({"sorvik", "--version", "--", "--no-config"});
        if (loadCharter().error() == Error::UnknownKey) exitIfCharterRefused();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), expected);
}

}  // namespace
}  // namespace sorvik
