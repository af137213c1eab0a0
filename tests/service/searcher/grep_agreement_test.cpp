// The searcher against the system's grep on the text files of a real tree
// (the C headers), in the C locale with ASCII semantics, for patterns both
// accept: each file is searched on its own and the blocks are joined as a
// walk would write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output.h"
#include "platform/fs.h"
#include "support/run_sorvik.h"
#include "support/scoped_env.h"
#include "support/search_harness.h"
#include "support/system_headers.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::PatternOptions;
using testing::PatternSearch;

struct HeaderFile {
  std::string path;
  std::string text;
};

// Headers without a NUL that end with a line feed (grep adds one to a last
// line that lacks it), up to a few megabytes.
const std::vector<HeaderFile>& headerFiles() {
  static const std::vector<HeaderFile> files = [] {
    std::vector<HeaderFile> out;
    const std::size_t cap = testing::longTests() ? (48u << 20) : (3u << 20);
    std::size_t total = 0;
    for (const std::string& path : testing::systemHeaderPaths()) {
      auto text = readWholeFile(path);
      if (!text || text->empty() || text->back() != '\n' || text->find('\0') != std::string::npos) continue;
      total += text->size();
      out.push_back({path, std::move(*text)});
      if (total >= cap) break;
    }
    return out;
  }();
  return files;
}

std::string grepOutput(const std::vector<std::string>& flags, const std::string& pattern) {
  std::vector<std::string> args = flags;
  args.push_back("-e");
  args.push_back(pattern);
  for (const HeaderFile& file : headerFiles()) args.push_back(file.path);
  testing::TempDir home;
  const testing::RunResult run = testing::runProgram("/bin/grep", args, {"", home.path(), {{"LC_ALL", "C"}}, ""});
  EXPECT_LE(run.status, 1) << run.err;
  return run.out;
}

// Every file's block in order; with context, blocks of different files are
// parted by the group separator as grep parts them.
std::string harnessOutput(PatternSearch& search) {
  const bool context = search.settings.printer.before_context != 0 || search.settings.printer.after_context != 0;
  std::string out;
  for (const HeaderFile& file : headerFiles()) {
    const std::string block = search.text(file.text, file.path);
    if (context && !out.empty() && !block.empty()) out += "--\n";
    out += block;
  }
  return out;
}

struct AgreementCase {
  std::vector<std::string> grep_flags;
  std::string pattern;
  PatternOptions options;
  void (*set)(SearchSettings&);
};

void lines(SearchSettings& s) {
  s.with_filename = true;
  s.printer.output_mode = OutputMode::Lines;
  s.printer.line_number = true;
}

// The printers stop a file's output at the output budget, as the walk
// would; grep has none, so the comparison runs with it lifted.
class UncappedOutput {
 public:
  UncappedOutput() {
    env_.set("VOKA_UNCAP", "1");
    resetOutputForTest();
    configureOutputBudget();
  }
  ~UncappedOutput() { resetOutputForTest(); }

 private:
  testing::ScopedEnv env_;
};

void counts(SearchSettings& s) {
  s.with_filename = true;
  s.printer.output_mode = OutputMode::Count;
  s.printer.zero_counts = true;
}

TEST(GrepAgreement, HeaderTree) {
  ASSERT_FALSE(headerFiles().empty());
  const UncappedOutput uncapped;
  const AgreementCase cases[] = {
      {{"-Hn", "-F"}, "pthread_mutex", {.fixed = true}, lines},
      {{"-Hn", "-E"}, "#define [A-Z_]+ +0x[0-9a-fA-F]+", {}, lines},
      {{"-Hn", "-E"}, "^struct [a-z_]+ [{]", {}, lines},
      {{"-Hn", "-E"}, "(unsigned|signed) (int|long)", {}, lines},
      {{"-Hn", "-i", "-F"}, "pthread_MUTEX", {.fixed = true, .ignore_case = true}, lines},
      {{"-c", "-H", "-E"}, "[0-9]{3,}UL", {}, counts},
      // One class repeated: counted by the class-run scan.
      {{"-c", "-H", "-E"}, "[0-9]{5,}", {}, counts},
      {{"-l", "-E"}, "__attribute__ *[(][(]", {},
       [](SearchSettings& s) { s.printer.output_mode = OutputMode::FilesWithMatches; }},
      {{"-l", "-F"}, "errno", {.fixed = true},
       [](SearchSettings& s) { s.printer.output_mode = OutputMode::FilesWithMatches; }},
      {{"-L", "-E"}, "extern \"C\"", {},
       [](SearchSettings& s) { s.printer.output_mode = OutputMode::FilesWithoutMatch; }},
      {{"-L", "-F"}, "__BEGIN_DECLS", {.fixed = true},
       [](SearchSettings& s) { s.printer.output_mode = OutputMode::FilesWithoutMatch; }},
      {{"-Hn", "-v", "-E"}, "^[ #/*]|^$", {},
       [](SearchSettings& s) {
         lines(s);
         s.printer.invert = true;
       }},
      {{"-Hno", "-E"}, "0x[0-9a-f]+", {},
       [](SearchSettings& s) {
         lines(s);
         s.printer.only_matching = true;
       }},
      {{"-Hno", "-E"}, "pthread_[a-z_]+", {},
       [](SearchSettings& s) {
         lines(s);
         s.printer.only_matching = true;
       }},
      {{"-Hnw", "-F"}, "int", {.fixed = true, .word = true}, lines},
      {{"-Hnw", "-F"}, "size_t", {.fixed = true, .word = true}, lines},
      {{"-Hn", "-A", "2", "-E"}, "^typedef struct", {},
       [](SearchSettings& s) {
         lines(s);
         s.printer.after_context = 2;
       }},
      {{"-Hn", "-B", "3", "-F"}, "__THROW;", {.fixed = true},
       [](SearchSettings& s) {
         lines(s);
         s.printer.before_context = 3;
       }},
      {{"-Hn", "-C", "1", "-E"}, "#(if|endif)", {},
       [](SearchSettings& s) {
         lines(s);
         s.printer.before_context = s.printer.after_context = 1;
       }},
      {{"-Hn", "-m", "2", "-E"}, "[a-z]+_t ", {},
       [](SearchSettings& s) {
         lines(s);
         s.printer.max_count = 2;
       }},
  };
  for (const AgreementCase& c : cases) {
    PatternSearch search(c.pattern, c.options);
    c.set(search.settings);
    std::string flags;
    for (const std::string& flag : c.grep_flags) flags += flag + " ";
    EXPECT_EQ(harnessOutput(search), grepOutput(c.grep_flags, c.pattern)) << flags << c.pattern;
  }
}

}  // namespace
}  // namespace sorvik
