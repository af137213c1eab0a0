// The first argument: verbs, unknown names, retired names, and what main
// does before any handler runs.
#include <gtest/gtest.h>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::runSorvik;
using testing::TempDir;

// Every unknown-verb error ends with this exact list, so adding or renaming a verb means changing
// this string too.
constexpr std::string_view kVerbList = "(similar | echoes | pack | quote | patterns | index | status; --help)";

// Case variants, dash variants, the empty string and "--" all count as unknown names. Each one
// exits 2, prints nothing on stdout, and is quoted back inside the error.
TEST(Dispatch, UnknownFirstArguments) {
  TempDir home;
  for (std::string name : {"grep", "Similar", "--HELP", "-help", "", "--", "-v"}) {
    auto result = runSorvik({name, "x"}, RunOptions{home.path(), home.path(), {}, ""});
    EXPECT_EQ(result.status, 2) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "sorvik: unknown verb '" + name + "' " + std::string(kVerbList) + "\n") << name;
  }
  // Bytes that are not text are named escaped, never raw.
  auto result = runSorvik({"\xff\xfe", "x"}, RunOptions{home.path(), home.path(), {}, ""});
  // The two non-text bytes come back as backslash-x escapes, four characters each, in place of the
  // raw bytes.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sorvik: unknown verb '\\xff\\xfe' " + std::string(kVerbList) + "\n");
}

// A retired name exits 2 and writes exactly three stderr lines: where it folded into, a try line
// with the same replacement, and the reason as a note.
TEST(Dispatch, RetiredVerbsNameTheirReplacement) {
  TempDir home;
  struct Case {
    const char* name;
    const char* replacement;
    const char* reason;
  };
  const Case cases[] = {
      {"search", "similar <text>",
       "one probe verb: bare text scores the recall channel, a path scores kinship — the split forced "
       "you to know which one your question was before asking it"},
      {"dups", "echoes --as copies", "a channel is a flag, not a verb"},
      {"clusters", "echoes --as copies --shape families", "a shape is a flag, not a verb"},
      {"concepts", "echoes --as shapes --shape families --unit function",
       "the comparison unit is a flag; every axis of a repetition question now composes with every other"},
  };
  for (const Case& c : cases) {
    auto result = runSorvik({c.name}, RunOptions{home.path(), home.path(), {}, ""});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("sorvik: '") + c.name + "' folded into sorvik " + c.replacement +
                              "\nsorvik: try: sorvik " + c.replacement + "\nsorvik: note: " + c.reason + "\n");
  }
}

// -V prints the version and exits 0 whatever VOKA_TRACE holds. In "foo bar warm" only the first
// unknown name is noted. A list holding "all" is never noted, in either order. ";" is no
// separator, so "warm;fault" is one unknown name. Empty gives no note.
TEST(Dispatch, TraceLensNotes) {
  TempDir home;
  struct Case {
    const char* trace;
    const char* err;
  };
  const Case cases[] = {
      {"foo bar warm", "sorvik: note: TRACE names no lens 'foo'\n"},
      {"bogus all", ""},
      {"all bogus", ""},
      {"warm;fault", "sorvik: note: TRACE names no lens 'warm;fault'\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto result = runSorvik({"-V"}, RunOptions{home.path(), home.path(), {{"VOKA_TRACE", c.trace}}, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "sorvik 1.2.3\n");
    EXPECT_EQ(result.err, c.err) << c.trace;
  }
}

// A 100 KiB verb with a 100 KiB trace value: the trace note comes first on stderr, and the unknown
// verb still exits 2.
TEST(Dispatch, HostileArgumentsAndEnvironment) {
  TempDir home;
  std::string huge(100 * 1024, 'a');  // under the kernel's per-argument cap
  auto result = runSorvik({huge}, RunOptions{home.path(), home.path(), {{"VOKA_TRACE", huge}}, ""});
  EXPECT_EQ(result.status, 2);
  // Thirty-eight bytes run through three of the repeated letters, so only the start of the note is
  // compared, not its long name.
  EXPECT_EQ(result.err.substr(0, 38), "sorvik: note: TRACE names no lens 'aaa");
  // Non-text values in the budget variables do not stop --schema from exiting 0.
  result = runSorvik({"--schema"}, RunOptions{home.path(), home.path(),
                                              {{"VOKA_MAX_OUTPUT_TOKENS", "\xff"}, {"VOKA_UNCAP", "\x80"}}, ""});
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace sorvik
