// Every flag that the guide, the schema and the verdict hints name is one
// that some verb takes, and every flag a truncation hint names is one the
// verb that printed it takes: a hint that sends the user to "unknown flag" is
// worse than none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/introspection.h"
#include "cli/verb_table.h"
#include "cli/verdict.h"
#include "fingerprint/grade.h"
#include "support/copies_project.h"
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

void addFlagNames(std::set<std::string>& out, const VerbEntry& verb) {
  for (const VerbFlag& flag : verb.flags) {
    std::string_view names = flag.name;
    for (std::size_t slash; (slash = names.find('/')) != std::string_view::npos; names.remove_prefix(slash + 1))
      out.emplace(names.substr(0, slash));
    out.emplace(names);
  }
}

std::set<std::string> acceptedFlags() {
  // Flags of the command itself, and --lens, the alias --as also answers to.
  std::set<std::string> out = {"--help", "-h", "--schema", "--version", "-V", "--no-config", "--lens"};
  for (const VerbEntry& verb : verbTable()) addFlagNames(out, verb);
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
  std::string texts = buildHelp() + buildSchema() + everyVerdict();
  const std::set<std::string> accepted = acceptedFlags();
  for (const std::string& flag : flagsNamedIn(texts)) EXPECT_TRUE(accepted.count(flag)) << flag;
  // The scan itself finds what it is for.
  EXPECT_EQ(flagsNamedIn("try -l / -c or --uncap (non-binary, a-b, -1, ->)"),
            (std::set<std::string>{"-l", "-c", "--uncap"}));
}

// Each query verb cut short under each kind of limit: the token budget, an
// explicit byte cap (which VOKA_UNCAP does not lift) and the uncapped
// ceiling. Its hints name only its own flags, ROOT arguments only when it
// takes them, and VOKA_UNCAP only where that would lift the limit.
TEST(NamedFlags, TruncationHintsNameOnlyWhatTheirVerbTakes) {
  TempDir project, home;
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("f" + std::to_string(i) + ".c");
  testing::writeCopiesProject(project, names);
  // A word each for pack to pick a file by.
  project.write("a.txt", "alpha alpha alpha\n");
  project.write("b.txt", "beta beta beta\n");
  const std::vector<std::string> runs[] = {
      {"similar", "f0.c"},
      {"echoes", "--as", "copies"},
      {"pack", "alpha beta"},
      {"quote", "zqjzqjzqjzqj"},
      {"patterns", "-e", "total"},
  };
  using Env = std::vector<std::pair<std::string, std::string>>;
  const Env limits[] = {
      {{"VOKA_MAX_OUTPUT_TOKENS", "1"}},
      {{"VOKA_MAX_OUTPUT_BYTES", "1"}},
      {{"VOKA_MAX_OUTPUT_BYTES", "1"}, {"VOKA_UNCAP", "1"}},
  };
  std::set<std::string> verbs_run;
  for (const auto& args : runs) {
    const std::optional<VerbEntry> verb = findVerb(args[0]);
    ASSERT_TRUE(verb) << args[0];
    verbs_run.insert(args[0]);
    std::set<std::string> own;
    addFlagNames(own, *verb);
    const bool takes_roots = std::any_of(verb->positionals.begin(), verb->positionals.end(),
                                         [](const VerbPositional& p) { return p.name == "ROOT..."; });
    for (std::size_t l = 0; l < std::size(limits); ++l) {
      SCOPED_TRACE(args[0] + " under limit " + std::to_string(l));
      Env env = limits[l];
      env.emplace_back("VOKA_NO_KEEP", "1");
      auto cut = runSorvik(args, RunOptions{project.path(), home.path(), env, ""});
      ASSERT_LE(cut.status, 1) << cut.err;
      const std::size_t note = cut.err.find("sorvik: output truncated");
      ASSERT_NE(note, std::string::npos) << cut.err;
      // The try lines right after the note are the truncation's.
      std::string hints;
      for (std::size_t at = cut.err.find('\n', note) + 1; cut.err.compare(at, 12, "sorvik: try ") == 0;) {
        const std::size_t end = cut.err.find('\n', at) + 1;
        hints += cut.err.substr(at, end - at);
        at = end;
      }
      ASSERT_FALSE(hints.empty()) << cut.err;
      for (const std::string& flag : flagsNamedIn(hints)) EXPECT_TRUE(own.count(flag)) << flag << "\n" << hints;
      EXPECT_EQ(hints.find("ROOT args") != std::string::npos, takes_roots) << hints;
      EXPECT_EQ(hints.find("VOKA_UNCAP") != std::string::npos, l == 0) << hints;
      EXPECT_EQ(hints.find("VOKA_MAX_OUTPUT_BYTES") != std::string::npos, l != 0) << hints;
    }
  }
  // Every verb that writes rows under the budget is among them.
  for (const VerbEntry& verb : verbTable()) {
    if (verb.keepable) {
      EXPECT_TRUE(verbs_run.count(std::string(verb.name))) << verb.name;
    }
  }
}

}  // namespace
}  // namespace sorvik
