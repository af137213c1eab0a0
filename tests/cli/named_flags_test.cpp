// Every flag that the guide, the schema, the verdict hints and the
// truncation hints name is one that some verb takes: a hint that sends the
// user to "unknown flag" is worse than none.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/introspection.h"
#include "cli/verb_table.h"
#include "cli/verdict.h"
#include "fingerprint/grade.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::runSorvik;
using testing::TempDir;

// The words of the text that read as flags: "-x" or "--word" standing at
// the start of a word.
std::set<std::string> flagsNamedIn(std::string_view text) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-') continue;
    if (i > 0) {
      const unsigned char before = static_cast<unsigned char>(text[i - 1]);
      if (std::isalnum(before) || before == '-' || before == '_') continue;
    }
    std::size_t end = i + 1;
    if (end < text.size() && text[end] == '-') ++end;
    const std::size_t word = end;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    if (end > word && std::isalpha(static_cast<unsigned char>(text[word]))) out.emplace(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::set<std::string> acceptedFlags() {
  // Flags of the command itself, and --lens, the alias --as also answers to.
  std::set<std::string> out = {"--help", "-h", "--schema", "--version", "-V", "--no-config", "--lens"};
  for (const VerbEntry& verb : verbTable())
    for (const VerbFlag& flag : verb.flags) {
      std::string_view names = flag.name;
      for (std::size_t slash; (slash = names.find('/')) != std::string_view::npos; names.remove_prefix(slash + 1))
        out.emplace(names.substr(0, slash));
      out.emplace(names);
    }
  return out;
}

// Every verdict block: each channel, with and without rows, patterns, ROOT
// arguments and withheld rows.
std::string everyVerdict() {
  std::string out;
  for (std::uint8_t ch : {channel::kCopies, channel::kTwins, channel::kShapes, channel::kAny, channel::kRecall,
                          channel::kPack})
    for (int variant = 0; variant < 16; ++variant) {
      VerdictRecord r;
      r.channel = ch;
      r.has_best = true;
      r.best = variant & 1 ? 0.9 : 0.05;
      r.rows = variant & 2 ? 0 : 3;
      r.matching = variant & 4;
      r.roots_given = variant & 8;
      r.withheld = r.rows == 0 ? 2 : 0;
      r.min_grade_set = r.withheld != 0;
      out += verdictBlock("probe", r);
    }
  return out;
}

TEST(NamedFlags, EveryHintAndHelpTextNamesAFlagSomeVerbTakes) {
  TempDir project, home;
  project.mkdir(".git");
  project.write("a.c", "int a;\nint b;\nint c;\n");
  std::string texts = buildHelp() + buildSchema() + everyVerdict();
  for (const char* uncap : {"0", "1"}) {
    auto cut = runSorvik({"patterns", "-e", "int"},
                         RunOptions{project.path(), home.path(), {{"VOKA_MAX_OUTPUT_BYTES", "1"}, {"VOKA_UNCAP", uncap}, {"VOKA_NO_KEEP", "1"}}, ""});
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_NE(cut.err.find("truncated"), std::string::npos) << cut.err;
    texts += cut.err;
  }
  const std::set<std::string> accepted = acceptedFlags();
  for (const std::string& flag : flagsNamedIn(texts)) EXPECT_TRUE(accepted.count(flag)) << flag;
  // The scan itself finds what it is for.
  EXPECT_EQ(flagsNamedIn("try -l / -c or --uncap (non-binary, a-b, -1, ->)"),
            (std::set<std::string>{"-l", "-c", "--uncap"}));
}

}  // namespace
}  // namespace sorvik
