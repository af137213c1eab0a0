// Rows over names of any bytes: NDJSON a strict parser reads back to the
// exact names, and text rows and diagnostics that carry no control byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

// Not UTF-8, a terminal command, a row break, a bell, and two names that a
// lossy escape would merge: a raw 0xFF and the character U+00FF.
const std::vector<std::string> kNames = {
    "src/plain.c", "src/inv\xff\xc0.c", "src/esc\x1b[31mRED.c", "src/new\nline.c",
    "src/bel\x07.c", "src/b\xff.c",      "src/b\xc3\xbf.c",
};

// Reads NDJSON on stdin as strict UTF-8, parses every line, and prints the
// strings under `keys` (or every phrase text joined, for "text") turned back
// into bytes by the documented rule, NUL-separated.
constexpr const char* kDecode = R"(
import json, sys
keys = sys.argv[1].split(',')
data = sys.stdin.buffer.read().decode('utf-8', 'strict')
def raw(s):
    out = bytearray()
    for ch in s:
        cp = ord(ch)
        out += bytes([cp - 0x10FF00]) if 0x10FF80 <= cp <= 0x10FFFF else ch.encode('utf-8', 'strict')
    return bytes(out)
found = []
for line in data.split('\n'):
    if not line:
        continue
    row = json.loads(line)
    for key in keys:
        value = row.get(key)
        for item in value if isinstance(value, list) else [value]:
            if isinstance(item, str):
                found.append(raw(item))
if keys == ['text']:
    found = [b''.join(found)]
sys.stdout.buffer.write(b''.join(name + b'\0' for name in found))
)";

std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
    out.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  return out;
}

bool holdsRawControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\n') || b == 0x7F;
  });
}

class NameSafety : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeCopiesProject(project_, kNames); }

  RunResult run(const std::vector<std::string>& args) const {
    return runSorvik(args, RunOptions{project_.path(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
  }

  // The strings under `keys`, as bytes, after a strict parse of every line.
  std::vector<std::string> decoded(const std::string& ndjson, const std::string& keys) const {
    RunResult check =
        runProgram("/usr/bin/python3", {"-c", kDecode, keys}, RunOptions{home_.path(), home_.path(), {}, ndjson});
    EXPECT_EQ(check.status, 0) << check.err;
    return splitNul(check.out);
  }

  TempDir project_;
  TempDir home_;
};

TEST_F(NameSafety, JsonRowsParseStrictlyAndGiveBackTheExactNames) {
  const std::set<std::string> all(kNames.begin(), kNames.end());
  std::set<std::string> others = all;
  others.erase("src/plain.c");
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {{"echoes", "--as", "copies", "--json"}, "a,b", all},
      {{"echoes", "--as", "copies", "--shape", "families", "--json"}, "members", all},
      {{"similar", "src/plain.c", "--json"}, "unit", others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.keys);
    RunResult result = run(c.args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names = decoded(result.out, c.keys);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.names);
  }

  // The phrases of a probe that is not UTF-8 join back into the probe.
  const std::string probe = "list\xff" "Add\x1b[0m";
  RunResult quoted = run({"quote", "--json", probe});
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  EXPECT_EQ(decoded(quoted.out, "text"), std::vector<std::string>{probe});
  // Its first line is the summary object; the rows name their sources.
  for (const std::string& source : decoded(quoted.out, "source")) EXPECT_EQ(all.count(source), 1u) << source;
}

TEST_F(NameSafety, TextRowsAndDiagnosticsCarryNoControlByte) {
  struct Case {
    std::vector<std::string> args;
    std::size_t lines;  // one per row
  };
  const Case cases[] = {
      {{"echoes", "--as", "copies"}, 21},
      {{"similar", "src/plain.c"}, 6},
      {{"quote", "list\xff" "Add\x1b[0m"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult result = run(c.args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(holdsRawControl(result.out)) << result.out;
    EXPECT_FALSE(holdsRawControl(result.err)) << result.err;
    if (c.lines != 0) {
      EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')), c.lines);
    }
  }
  RunResult text = run({"echoes", "--as", "copies"});
  EXPECT_NE(text.out.find("src/esc\\x1b[31mRED.c"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("src/new\\x0aline.c"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("src/inv\\xff\\xc0.c"), std::string::npos) << text.out;

  // A probe that names no function, and a text probe with no source: the
  // name and the probe are quoted on stderr with their bytes escaped.
  RunResult no_function = run({"similar", "src/esc\x1b[31mRED.c#L99"});
  EXPECT_EQ(no_function.status, 2);
  EXPECT_EQ(no_function.err,
            "sorvik similar: no function contains src/esc\\x1b[31mRED.c:99 \xE2\x80\x94 pass the file alone to "
            "compare whole files\n");
  RunResult no_source = run({"similar", "qqq\x07\x1b]0;title\x07"});
  EXPECT_EQ(no_source.status, 1);
  EXPECT_FALSE(holdsRawControl(no_source.err)) << no_source.err;
  EXPECT_NE(no_source.err.find("for 'qqq\\x07\\x1b]0;title\\x07'"), std::string::npos) << no_source.err;
}

}  // namespace
}  // namespace sorvik
