// The service as a C host sees it: the shared library's exports, a C99
// program built against the installed header and library, and svcdrive
// (tools/svcdrive) run in fresh processes over temporary projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sorvik/service.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// A project holding .git/ and the given files, with HOME beside it.
struct Project {
  TempDir dir;
  Project() {
    dir.mkdir("home");
    dir.mkdir("project/.git");
  }
  std::string root() const { return dir.join("project"); }
  // Files by path within the project; their folders are made first.
  void write(std::initializer_list<std::pair<std::string, std::string>> files) const {
    for (const auto& [path, content] : files) {
      std::filesystem::create_directories(std::filesystem::path(root() + "/" + path).parent_path());
      dir.write("project/" + path, content);
    }
  }
};

RunResult drive(const Project& project, const std::vector<std::string>& roots, const std::string& commands,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.cwd = project.root();
  options.home = project.dir.join("home");
  options.stdin_data = commands;
  options.env = std::move(env);
  return testing::runProgram(SVCDRIVE_BINARY, roots, options);
}

std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* part : parts) out += std::string(part) + "\n";
  return out;
}

TEST(ServiceDriver, ArgumentCodesThroughTheCInterface) {
  Project project;
  const RunResult run = drive(project, {"."},
                              lines({"version", "search size=71 -- foo", "search size=73 -- foo",
                                     "search flags=256 -- foo", "search nullpat len=3", "search nullopts -- foo",
                                     "search nullout -- foo", "search nullhandle -- foo", "each size=31 -- foo",
                                     "each size=72 -- foo", "each flags=256 -- foo", "each nullpat len=3",
                                     "each nullout -- foo", "read", "free", "trigrams -- abcab", "trigrams -- ab",
                                     "request 16", "request 17", "request 18", "request 17 size=31",
                                     "request 17 flags=511", "request 17 flags=512", "request 17 nullopts",
                                     "request 17 nullout", "request 17 nullhandle"}),
                              {{"VOKA_TRACE", "all"}});
  EXPECT_EQ(run.out, lines({"open rc=0", "rc=2", "rc=-4", "rc=-4", "rc=-4", "rc=-4", "rc=-4", "rc=-4", "rc=-4",
                            "rc=-4", "rc=-4", "rc=-4", "rc=-4", "rc=-4", "any=-4", "rc=-4", "rc=0",
                            "trigrams 0x616263 0x626361 0x636162", "rc=3", "trigrams", "rc=0", "rc=-4", "rc=-1",
                            "rc=-4", "rc=-4", "rc=-1", "rc=-4", "rc=-4", "rc=-4", "rc=-4"}));
  EXPECT_EQ(run.err, "");  // nothing on the host's streams, traces asked for or not
  EXPECT_EQ(run.status, 0);
}

// A root that does not exist opens; the corpus cannot answer for it, so
// every search tells the host to search another way, whatever its pattern.
TEST(ServiceDriver, AMissingRootOpensButCannotServe) {
  Project project;
  const RunResult run = drive(project, {"missing"},
                              lines({"search -- foo", "search nullpat len=0", "each -- foo", "each -e -- foo",
                                     "search -- a\\0b", "search -- \\xff\\xfe(", "search t=max C=max -- x"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "rc=-1", "rc=-1", "rc=-1", "rc=-1", "rc=-1", "rc=-1", "rc=-1"}));
  EXPECT_EQ(run.err, "");
}

// The example file among neighbours whose order shows the
// separator sorting first, and a binary file that is never searched.
TEST(ServiceDriver, SearchesATreeThroughCursorsAndCallbacks) {
  Project project;
  project.write({{"a.txt", "alpha\nbeta foo\r\ngamma\nfoo foo\n"},
                 {"d-x", "foo\n"},
                 {"d.x", "foo\n"},
                 {"d/x", "foo\n"},
                 {"binary", std::string("foo\0foo\n", 8)}});
  const RunResult run = drive(project, {"."},
                              lines({"search -- foo", "search r=2 -- foo", "search m=0 -- foo", "search cancel -- foo",
                                     "each stop=1 -- foo", "each -- zzz", "search C=1 -- gamma",
                                     "search keep -- fo+", "read batch=3", "free", "search keep -- gamma", "close",
                                     "read", "free"}));
  EXPECT_EQ(run.out, lines({"open rc=0",
                            "a.txt\t2\t0\t5-8\tbeta foo\\r", "a.txt\t4\t0\t0-3,4-7\tfoo foo",
                            "d/x\t1\t0\t0-3\tfoo", "d-x\t1\t0\t0-3\tfoo", "d.x\t1\t0\t0-3\tfoo", "any=1", "rc=0",
                            "a.txt\t2\t0\t5-8\tbeta foo\\r", "a.txt\t4\t0\t0-3,4-7\tfoo foo", "any=1", "rc=0",
                            "any=0", "rc=0",  // max_count 0
                            "any=0", "rc=0",  // cancelled before it began
                            "a.txt\t2\t0\t5-8\tbeta foo\\r", "rc=1",
                            "rc=0",
                            "a.txt\t2\t1\t-\tbeta foo\\r", "a.txt\t3\t0\t0-5\tgamma", "a.txt\t4\t1\t-\tfoo foo",
                            "any=1", "rc=0",
                            "rc=0",
                            "batch 3", "a.txt\t2\t0\t5-8\tbeta foo\\r", "a.txt\t4\t0\t0-3,4-7\tfoo foo",
                            "d/x\t1\t0\t0-3\tfoo", "batch 2", "d-x\t1\t0\t0-3\tfoo", "d.x\t1\t0\t0-3\tfoo", "any=1",
                            "rc=0", "rc=0",
                            "rc=0", "rc=0",  // a cursor outlives the handle it came from
                            "a.txt\t3\t0\t0-5\tgamma", "any=1", "rc=0", "rc=0"}));
  EXPECT_EQ(run.err, "");
}

// Patterns no file holds or the engine refuses, and limits at their
// largest or smallest, answer lines or a clean code.
TEST(ServiceDriver, OutlandishRequestsGetAnswers) {
  Project project;
  project.write({{"a.txt", "alpha\nbeta foo\r\ngamma\nfoo foo\n"}, {"nul", std::string("a\0b\n", 4)}});
  const RunResult run = drive(project, {"."},
                              lines({"search t=max C=max m=max r=max -- gamma", "search t=1 -- gamma",
                                     "search -- a\\0b", "search -- \\xff", "search -- \\xff\\xfe("}));
  EXPECT_EQ(run.out, lines({"open rc=0", "a.txt\t1\t1\t-\talpha", "a.txt\t2\t1\t-\tbeta foo\\r",
                            "a.txt\t3\t0\t0-5\tgamma", "a.txt\t4\t1\t-\tfoo foo", "any=1", "rc=0",
                            "any=0", "rc=0",  // the deadline passed before the first file
                            "any=0", "rc=0",  // the file holding it is binary
                            "any=0", "rc=0", "rc=-1"}));
  EXPECT_EQ(run.err, "");
}

// Whether anything matches, without a line: a binary file never does, an
// inverted search needs a line without a match, and a changed file answers
// from its new bytes.
TEST(ServiceDriver, ExistenceAnswersWithoutLines) {
  Project project;
  project.write({{"a.txt", "foo\nfoo bar\n"}, {"binary", std::string("zzz\0\n", 5)}});
  const RunResult run =
      drive(project, {"."},
            lines({"each -e -- foo", "each -e -- zzz", "each -e -v -- foo", "each -e m=0 -- foo", "each -e -- (?=x)",
                   "write a.txt -- foo\\nbar\\n", "each -e -v -- foo", "each -e -v C=1 -- foo"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "rc=1", "rc=0", "rc=0", "rc=0", "rc=-1", "rc=0", "rc=1", "rc=1"}));
  EXPECT_EQ(run.err, "");
  // An empty file has no line, so none without a match either.
  Project empty;
  empty.write({{"empty", ""}});
  EXPECT_EQ(drive(empty, {"."}, lines({"each -e -v -- foo", "each -e -- "})).out, lines({"open rc=0", "rc=0", "rc=0"}));
}

// Candidates over 256 KiB are searched in parts; one processor searches
// them serially. Both give the same bytes, and on both a file is binary only
// when a NUL lies in its first 8 KiB.
TEST(ServiceDriver, OneProcessorAndAllGiveTheSameLines) {
  const char* taskset = "/usr/bin/taskset";
  if (!std::filesystem::exists(taskset)) GTEST_SKIP() << "no " << taskset;
  Project project;
  for (int f = 0; f < 6; ++f) {
    std::string text;
    for (int line = 0; text.size() < 50000u + 7000u * f; ++line)
      text += (line % (11 + f) == 0 ? "Foo bar " : "baz qux ") + std::to_string(line * (f + 3)) + "\n";
    project.write({{"part" + std::to_string(f) + (f % 2 ? "/x" : ".c"), text}});
  }
  project.write({{"nul100", std::string(100, 'a') + '\0' + "\nfoo\n"},
                 {"nul9000", std::string(9000, 'a') + '\0' + "\nfoo\n"}});
  const std::string commands = lines({"search -- foo", "search -i -- foo", "each -i B=1 A=2 -- \\bfoo bar [0-9]*7\\b",
                                      "each -v m=3 -- foo", "search -F m=2 -- qux 1", "each -i -e -- foo"});
  RunOptions options;
  options.cwd = project.root();
  options.home = project.dir.join("home");
  options.stdin_data = commands;
  const RunResult one = testing::runProgram(taskset, {"-c", "0", SVCDRIVE_BINARY, "."}, options);
  const RunResult all = drive(project, {"."}, commands);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(all.out, one.out);
  EXPECT_NE(all.out.find("nul9000\t2\t0\t0-3\tfoo\n"), std::string::npos);
  EXPECT_EQ(all.out.find("nul100"), std::string::npos);
  EXPECT_GT(std::count(all.out.begin(), all.out.end(), '\n'), 1000);
}

// One handle follows the disk: an edited, a new, a deleted and an emptied
// file, each seen by the next search.
TEST(ServiceDriver, ChangesShowWithoutReopening) {
  Project project;
  project.write({{"edited", "foo old\n"}, {"deleted", "foo\n"}, {"emptied", "foo\n"}, {"kept", "foo\n"}});
  const RunResult run =
      drive(project, {"."},
            lines({"each -- foo", "write edited -- x\\nfoo new\\n", "write new -- foo\\n", "remove deleted",
                   "write emptied", "each -- foo", "write deleted -- back foo\\n", "each -- foo"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "deleted\t1\t0\t0-3\tfoo", "edited\t1\t0\t0-3\tfoo old",
                            "emptied\t1\t0\t0-3\tfoo", "kept\t1\t0\t0-3\tfoo", "rc=1", "rc=0", "rc=0", "rc=0",
                            "rc=0", "edited\t2\t0\t0-3\tfoo new", "kept\t1\t0\t0-3\tfoo",
                            "new\t1\t0\t0-3\tfoo", "rc=1", "rc=0", "deleted\t1\t0\t5-8\tback foo",
                            "edited\t2\t0\t0-3\tfoo new", "kept\t1\t0\t0-3\tfoo", "new\t1\t0\t0-3\tfoo",
                            "rc=1"}));
  EXPECT_EQ(run.err, "");
}

// Admission as the host sees it: the smart-case rule settles each pattern's
// case, a pattern outside the engine's syntax and a root that vanished
// after the open are not served, and the reconcile's trace and the vanished
// root's warning stay off the host's streams.
TEST(ServiceDriver, AdmissionThroughTheCEntries) {
  Project project;
  project.write({{"src/a.txt", "foo\nFoo\n\xc3\x89t\xc3\xa9\n\xc3\xa9t\xc3\xa9\n"}});
  const RunResult run =
      drive(project, {"src"},
            lines({"search flags=32 -- foo", "search flags=32 -- Foo", "search flags=34 -- Foo",
                   "search flags=32 -- \\xc3\\x89t", "search flags=32 -- \\xc3\\xa9t", "search -- (?=x)",
                   "remove src/a.txt", "remove src", "search -- foo"}),
            {{"VOKA_TRACE", "reconcile"}});
  const char* e_acute = "src/a.txt\t3\t0\t0-3\t\\xc3\\x89t\\xc3\\xa9";
  EXPECT_EQ(run.out, lines({"open rc=0",
                            "src/a.txt\t1\t0\t0-3\tfoo", "src/a.txt\t2\t0\t0-3\tFoo", "any=1", "rc=0",
                            "src/a.txt\t2\t0\t0-3\tFoo", "any=1", "rc=0",
                            "src/a.txt\t1\t0\t0-3\tfoo", "src/a.txt\t2\t0\t0-3\tFoo", "any=1", "rc=0",
                            e_acute, "any=1", "rc=0",
                            e_acute, "src/a.txt\t4\t0\t0-3\t\\xc3\\xa9t\\xc3\\xa9", "any=1", "rc=0",
                            "rc=-1",
                            "rc=0", "rc=0", "rc=-1"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(ServiceDriver, EncodedFilesGiveUtf8Lines) {
  Project project;
  project.write({{"le", std::string("\xff\xfeh\0\xe9\0!\0\n\0", 10)},
                 {"be", std::string("\xfe\xff\0h\0\xe9\0!\0\n", 10)},
                 {"u8", "\xef\xbb\xbfh\xc3\xa9!\n"}});
  const RunResult run = drive(project, {"."}, lines({"search -- h\\xc3\\xa9"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "be\t1\t0\t0-3\th\\xc3\\xa9!", "le\t1\t0\t0-3\th\\xc3\\xa9!",
                            "u8\t1\t0\t0-3\th\\xc3\\xa9!", "any=1", "rc=0"}));
}

// The lines of a search as grep -rn prints them ("path:n:line", context
// "path-n-line"), sorted: grep walks in directory order.
std::vector<std::string> grepForm(const std::string& driver_out) {
  std::vector<std::string> out;
  std::istringstream stream(driver_out);
  for (std::string line; std::getline(stream, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.size() != 4) continue;  // "any=", "rc="
    const char mark = fields[2] == "1" ? '-' : ':';
    out.push_back(fields[0] + mark + fields[1] + mark + line.substr(start));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    if (line != "--") out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

// The driver's output of one search command after another: the lines
// before each "rc=" line, which must read rc=0, the open line left out.
std::vector<std::string> outputsOfCommands(const std::string& driver_out) {
  std::vector<std::string> outputs;
  std::istringstream stream(driver_out);
  std::string current;
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind("rc=", 0) == 0) {
      EXPECT_EQ(line, "rc=0");
      outputs.push_back(current);
      current.clear();
    } else if (line != "open rc=0") {
      current += line + "\n";
    }
  }
  return outputs;
}

// Where the two agree (plain text, no binary file, no carriage return),
// the service reports what GNU grep reports.
TEST(ServiceDriver, AgreesWithGrep) {
  const std::string grep = "/usr/bin/grep";
  if (!std::filesystem::exists(grep)) GTEST_SKIP() << "no " << grep;
  Project project;
  const char* words[] = {"alpha", "Beta", "gamma42", "delta_x", "omega", "foo-bar", "FOO", "x1y2", "rare_token"};
  for (int file = 0; file < 6; ++file) {
    std::string text;
    for (int line = 0; line < 40; ++line) {
      for (int word = 0; word < 1 + (file * 7 + line * 3) % 5; ++word) {
        if (word != 0) text += ' ';
        text += words[(file * 11 + line * 5 + word * 3) % 8];
      }
      text += '\n';
    }
    if (file == 3) text += "rare_token at the end";  // no final line feed
    const char* dirs[] = {"", "src/", "src/deep/"};
    project.write({{std::string(dirs[file % 3]) + "f" + std::to_string(file) + ".txt", text}});
  }
  struct Case {
    const char* driver;  // options of the driver's search command
    std::vector<std::string> grep;
    const char* pattern;
  };
  const Case cases[] = {
      {"-F", {"-F"}, "rare_token"},  {"", {}, "alpha"},          {"-i", {"-i"}, "foo"},
      {"", {"-E"}, "[0-9]+[a-z]"},   {"", {"-E"}, "omega|Beta"}, {"-w", {"-w"}, "foo"},
      {"-v", {"-v"}, "a"},           {"C=2", {"-C2"}, "rare_token"},
      {"A=1", {"-A1"}, "omega"},
  };
  std::string commands;
  for (const Case& c : cases) commands += std::string("search ") + c.driver + " -- " + c.pattern + "\n";
  const RunResult run = drive(project, {"."}, commands);
  ASSERT_EQ(run.err, "");
  const std::vector<std::string> outputs = outputsOfCommands(run.out);
  ASSERT_EQ(outputs.size(), std::size(cases));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    RunOptions options;
    options.cwd = project.root();
    options.home = project.dir.join("home");
    options.env = {{"LC_ALL", "C"}};
    std::vector<std::string> args = {"-rn"};
    args.insert(args.end(), cases[i].grep.begin(), cases[i].grep.end());
    args.insert(args.end(), {"-e", cases[i].pattern});
    const RunResult expected = testing::runProgram(grep, args, options);
    EXPECT_FALSE(sortedLines(expected.out).empty()) << cases[i].pattern;
    EXPECT_EQ(grepForm(outputs[i]), sortedLines(expected.out)) << cases[i].pattern;
  }
}

// The driver's lines equal a line-by-line search written here, for a table
// of requests over files already listed in the service's path order ('/'
// before every other byte).
TEST(ServiceDriver, AgreesWithABruteForceSearch) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a/z", "foo bar\nfoobar\n\nx.y 42kb\nFoo\n"},
      {"a-b", "omega\nBeta 7x\nfoo-bar\nplain\n"},
      {"a.c", "nothing here\nrare one\ntwo\nthree\nfour\nrare two\n"},
      {"b/c", "xay\n9z\n"},
      {"b-", "FOO foo Foo\n_foo\nfoo_\nlast without a line feed foo"},
      {"b.c", "alpha\n\nomegaBeta\n"},
  };
  Project project;
  for (const auto& file : files) project.write({file});
  const auto lower = [](std::string_view line) {
    std::string out(line);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const auto has = [](std::string_view line, std::string_view needle) { return line.find(needle) != line.npos; };
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  struct Case {
    const char* options;  // of the driver's search command
    const char* pattern;
    std::function<bool(std::string_view)> holds;
    bool invert = false;
    std::size_t before = 0, after = 0, max_count = SIZE_MAX;
  };
  const std::vector<Case> cases = {
      {"", "foo", [&](std::string_view l) { return has(l, "foo"); }},
      {"-F", "x.y", [&](std::string_view l) { return has(l, "x.y"); }},
      {"-i", "foo", [&](std::string_view l) { return has(lower(l), "foo"); }},
      {"-s", "foo", [&](std::string_view l) { return has(lower(l), "foo"); }},
      {"-s", "Foo", [&](std::string_view l) { return has(l, "Foo"); }},
      {"-w", "foo",
       [&](std::string_view l) {
         for (std::size_t at = l.find("foo"); at != l.npos; at = l.find("foo", at + 1))
           if ((at == 0 || !word_char(l[at - 1])) && (at + 3 == l.size() || !word_char(l[at + 3]))) return true;
         return false;
       }},
      {"", "[0-9][a-z]",
       [](std::string_view l) {
         for (std::size_t i = 0; i + 1 < l.size(); ++i)
           if (std::isdigit(static_cast<unsigned char>(l[i])) && std::islower(static_cast<unsigned char>(l[i + 1])))
             return true;
         return false;
       }},
      {"", "omega|Beta", [&](std::string_view l) { return has(l, "omega") || has(l, "Beta"); }},
      {"", "", [](std::string_view) { return true; }},
      {"-v", "o", [&](std::string_view l) { return has(l, "o"); }, true},
      {"B=1 A=2", "rare", [&](std::string_view l) { return has(l, "rare"); }, false, 1, 2},
      {"-i m=2", "foo", [&](std::string_view l) { return has(lower(l), "foo"); }, false, 0, 0, 2},
  };
  std::string commands;
  std::string expected = "open rc=0\n";
  for (const Case& c : cases) {
    commands += std::string("search ") + c.options + " -- " + c.pattern + "\n";
    bool any = false;
    for (const auto& [path, text] : files) {
      std::vector<std::string_view> file_lines;
      for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        file_lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
      }
      std::vector<int> mark(file_lines.size(), 0);  // 2 reported, 1 context
      std::size_t reported = 0;
      for (std::size_t i = 0; i < file_lines.size() && reported < c.max_count; ++i)
        if (c.holds(file_lines[i]) != c.invert) mark[i] = 2, ++reported;
      for (std::size_t i = 0; i < file_lines.size(); ++i)
        if (mark[i] == 2)
          for (std::size_t j = i - std::min(i, c.before); j <= std::min(i + c.after, file_lines.size() - 1); ++j)
            if (mark[j] == 0) mark[j] = 1;
      for (std::size_t i = 0; i < file_lines.size(); ++i)
        if (mark[i] != 0)
          expected += path + "\t" + std::to_string(i + 1) + "\t" + (mark[i] == 1 ? "1" : "0") + "\t" +
                      std::string(file_lines[i]) + "\n";
      any = any || reported != 0;
    }
    expected += std::string("any=") + (any ? "1" : "0") + "\nrc=0\n";
  }
  const RunResult run = drive(project, {"."}, commands);
  EXPECT_EQ(run.err, "");
  // The spans column is the line search's own business; drop it.
  std::string got;
  std::istringstream stream(run.out);
  for (std::string line; std::getline(stream, line);) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == line.npos ? line.npos : tab - start));
      if (tab == line.npos) break;
      start = tab + 1;
    }
    if (fields.size() == 5) line = fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t" + fields[4];
    got += line + "\n";
  }
  EXPECT_EQ(got, expected);
}

// A last line without a line feed ends like any other line: its empty
// matches are matches. The lines reported equal grep -n's, the non-empty
// spans grep -o -b's (which leaves empty matches out), on files with and
// without a final line feed.
TEST(ServiceDriver, EmptyMatchesAtLineEndsAgreeWithGrep) {
  const std::string grep = "/usr/bin/grep";
  if (!std::filesystem::exists(grep)) GTEST_SKIP() << "no " << grep;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a", "abc\nxyz"}, {"b", "abc\nxyz\n"}, {"c", "xyz"}, {"d", "x\n\nxx"}, {"e", "a b\n\nc d\n"}, {"f", "\n"}};
  Project project;
  for (const auto& file : files) project.write({file});
  const std::string patterns[] = {"$", "^", "\\b", "x*", ""};
  std::string commands;
  for (const std::string& pattern : patterns) {
    commands += "search -- ";
    for (char c : pattern) commands += c == '\\' ? std::string("\\\\") : std::string(1, c);
    commands += "\n";
  }
  const RunResult run = drive(project, {"."}, commands);
  ASSERT_EQ(run.err, "");
  const std::vector<std::string> outputs = outputsOfCommands(run.out);
  ASSERT_EQ(outputs.size(), std::size(patterns));
  RunOptions options;
  options.cwd = project.root();
  options.home = project.dir.join("home");
  options.env = {{"LC_ALL", "C"}};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& pattern = patterns[i];
    const RunResult numbered = testing::runProgram(grep, {"-rn", "-e", pattern}, options);
    const RunResult only = testing::runProgram(grep, {"-rob", "-e", pattern}, options);
    EXPECT_EQ(grepForm(outputs[i]), sortedLines(numbered.out)) << pattern;
    // "path:offset:match" of every non-empty span.
    std::vector<std::string> spans;
    std::istringstream lines_of(outputs[i]);
    for (std::string line; std::getline(lines_of, line);) {
      if (line.rfind("any=", 0) == 0) continue;
      std::vector<std::string> fields;  // path, number, context, spans, line
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      if (fields.size() == 4) fields.emplace_back();  // an empty line
      ASSERT_EQ(fields.size(), 5u) << line;
      const std::string& text = std::find_if(files.begin(), files.end(), [&](const auto& f) {
                                  return f.first == fields[0];
                                })->second;
      std::size_t line_start = 0;
      for (int n = 1; n < std::stoi(fields[1]); ++n) line_start = text.find('\n', line_start) + 1;
      if (fields[3] == "-") continue;
      std::istringstream pairs(fields[3]);
      for (std::string pair; std::getline(pairs, pair, ',');) {
        const std::size_t start = std::stoul(pair.substr(0, pair.find('-')));
        const std::size_t end = std::stoul(pair.substr(pair.find('-') + 1));
        if (end > start)
          spans.push_back(fields[0] + ":" + std::to_string(line_start + start) + ":" +
                          fields[4].substr(start, end - start));
      }
    }
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans, sortedLines(only.out)) << pattern;
  }
  // The empty matches themselves, which grep does not show.
  EXPECT_NE(outputs[0].find("a\t2\t0\t3-3\txyz\n"), std::string::npos);
  EXPECT_NE(outputs[3].find("c\t1\t0\t0-1,2-2,3-3\txyz\n"), std::string::npos);
  EXPECT_NE(outputs[4].find("d\t3\t0\t0-0,1-1,2-2\txx\n"), std::string::npos);
}

// A root that names a file holds that file: searched, and followed on disk
// like the files of a directory root.
TEST(ServiceDriver, ARootThatIsAFile) {
  Project project;
  project.write({{"one.txt", "foo\n"}, {"src/a.c", "foo\n"}, {"other.txt", "foo\n"}});
  const RunResult run = drive(project, {"one.txt", "src"},
                              lines({"search -- foo", "write one.txt -- x\\nfoo\\n", "each -- foo"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "one.txt\t1\t0\t0-3\tfoo", "src/a.c\t1\t0\t0-3\tfoo", "any=1", "rc=0",
                            "rc=0", "one.txt\t2\t0\t0-3\tfoo", "src/a.c\t1\t0\t0-3\tfoo", "rc=1"}));
  EXPECT_EQ(run.err, "");
}

// The context lines of an inverted search are lines that match: they carry
// their spans.
TEST(ServiceDriver, ContextLinesOfAnInvertedSearchCarryTheirSpans) {
  Project project;
  project.write({{"a.txt", "foo\nbar\nfoo foo\n"}});
  const RunResult run = drive(project, {"."}, lines({"search -v C=1 -- foo", "each -v C=1 -- foo"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "a.txt\t1\t1\t0-3\tfoo", "a.txt\t2\t0\t-\tbar",
                            "a.txt\t3\t1\t0-3,4-7\tfoo foo", "any=1", "rc=0", "a.txt\t1\t1\t0-3\tfoo",
                            "a.txt\t2\t0\t-\tbar", "a.txt\t3\t1\t0-3,4-7\tfoo foo", "rc=1"}));
}

// A batch is read into an array of that many lines. One whose bytes do not
// fit a size_t (2^64-1 lines, or 2^58+1 lines, 64 bytes past 2^64) is
// refused before a line is read, not allocated short; the lines stay to be
// read. A null cursor has no answer to whether anything matched.
TEST(ServiceDriver, ABatchTooLargeForMemoryIsRefused) {
  Project project;
  project.write({{"a.txt", "foo 1\nfoo 2\nfoo 3\n"}});
  const RunResult run = drive(project, {"."},
                              lines({"search keep -- foo", "read batch=max", "read batch=288230376151711745",
                                     "read batch=2", "free", "read batch=1"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "rc=0",
                            "no room for 18446744073709551615 lines", "any=1", "rc=-2",
                            "no room for 288230376151711745 lines", "any=1", "rc=-2",
                            "batch 2", "a.txt\t1\t0\t0-3\tfoo 1", "a.txt\t2\t0\t0-3\tfoo 2", "batch 1",
                            "a.txt\t3\t0\t0-3\tfoo 3", "any=1", "rc=0", "rc=0", "any=-4", "rc=-4"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// Memory that runs out is a code, and the host carries on: the address
// space capped unsanitized; sanitized, the sanitizer's largest allocation
// (its own bookkeeping cannot live under a capped address space).
TEST(ServiceDriver, RunningOutOfMemoryIsACode) {
  Project project;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "foo line of text\n";
  project.write({{"big.txt", big}});
#ifdef SORVIK_SANITIZED
  const std::vector<std::pair<std::string, std::string>> env = {
      {"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=1:detect_leaks=0:abort_on_error=0"}};
  // The root list alone is larger than any allocation may be.
  RunResult run = drive(project, std::vector<std::string>(70000, "."), lines({"version"}), env);
  EXPECT_EQ(run.out, lines({"open rc=-2", "rc=2"})) << run.err << run.status;
  // The result set of every line of the big file cannot grow.
  run = drive(project, {"."}, lines({"search -- foo", "search -- zzz", "version"}), env);
  EXPECT_EQ(run.out, lines({"open rc=0", "rc=-2", "any=0", "rc=0", "rc=2"}));
#else
  const RunResult run = drive(project, {"."}, lines({"limit +1000000", "open", "search -- foo", "version"}));
  EXPECT_EQ(run.out, lines({"open rc=0", "rc=0", "rc=-2", "rc=-2", "rc=2"}));
  EXPECT_EQ(run.err, "");
#endif
}

TEST(ServiceLibrary, ExportsExactlyTheCEntries) {
  TempDir dir;
  RunOptions options;
  options.home = dir.path();
  const RunResult run = testing::runProgram(SORVIK_NM, {"-D", "--defined-only", SORVIK_SERVICE_LIBRARY}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  std::istringstream stream(run.out);
  for (std::string line; std::getline(stream, line);) names.push_back(line.substr(line.rfind(' ') + 1));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"deinitWarmCorpus", "resultsAnyMatch", "resultsFree", "resultsNext",
                                              "resultsNextBatch", "serviceOpen", "serviceRequest", "serviceSearch",
                                              "serviceSearchEach", "serviceTrigrams", "serviceVersion"}));
}

// The library's file and soname: its name and the interface version.
std::string versionedName() { return "libsorvik_service.so." + std::to_string(SORVIK_SERVICE_VERSION); }

// The values that `readelf -d` gives a dynamic tag, e.g. "SONAME" or
// "NEEDED", without their brackets.
std::vector<std::string> dynamicEntries(const std::string& file, const std::string& tag) {
  TempDir dir;
  RunOptions options;
  options.home = dir.path();
  // binutils installs readelf beside nm.
  const std::string readelf = (std::filesystem::path(SORVIK_NM).parent_path() / "readelf").string();
  const RunResult run = testing::runProgram(readelf, {"-d", file}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> values;
  std::istringstream stream(run.out);
  for (std::string line; std::getline(stream, line);) {
    if (line.find("(" + tag + ")") == std::string::npos) continue;
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && open < close)
      values.push_back(line.substr(open + 1, close - open - 1));
  }
  return values;
}

// Hosts record the interface version they were linked against, so one built
// for another interface never loads this library; -lsorvik_service finds it
// through the unversioned link.
TEST(ServiceLibrary, ItsSonameCarriesTheInterfaceVersion) {
  const std::string versioned = versionedName();
  const std::filesystem::path library(SORVIK_SERVICE_LIBRARY);
  EXPECT_EQ(library.filename().string(), versioned);
  EXPECT_EQ(dynamicEntries(library.string(), "SONAME"), std::vector<std::string>{versioned});
  const std::filesystem::path link = library.parent_path() / "libsorvik_service.so";
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), versioned);
  const std::vector<std::string> needed = dynamicEntries(SVCDRIVE_BINARY, "NEEDED");
  EXPECT_NE(std::find(needed.begin(), needed.end(), versioned), needed.end());
}

// The library and header installed under `prefix`, as a host would find
// them; `library_dir` is where both names of the library are.
void installService(const Project& project, const std::string& prefix, std::string& library_dir) {
  const std::string versioned = versionedName();
  RunOptions options;
  options.home = project.dir.join("home");
  const RunResult run =
      testing::runProgram(SORVIK_CMAKE, {"--install", SORVIK_BINARY_DIR, "--prefix", prefix}, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
    if (entry.path().filename() == versioned) library_dir = entry.path().parent_path().string();
  ASSERT_FALSE(library_dir.empty());
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(library_dir + "/" + versioned)));
  const std::filesystem::path link = library_dir + "/libsorvik_service.so";
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), versioned);
  ASSERT_TRUE(std::filesystem::exists(prefix + "/include/sorvik/service.h"));
}

// Compiles `source` (a file under the project's folder) as strict C99
// against the installed files into `program`.
void buildHost(const Project& project, const std::string& prefix, const std::string& library_dir,
               const std::string& source, const std::string& program) {
  RunOptions options;
  options.home = project.dir.join("home");
  std::vector<std::string> args = {"-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic",
                                   "-I" + prefix + "/include", project.dir.join(source), "-o",
                                   project.dir.join(program), "-L" + library_dir, "-lsorvik_service",
                                   "-Wl,-rpath," + library_dir};
#ifdef SORVIK_SANITIZED
  args.push_back("-fsanitize=address,undefined");
#endif
  const RunResult run = testing::runProgram(SORVIK_C_COMPILER, args, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Installed as a host would find them, the header compiles under strict
// C99 and the library links and answers.
TEST(ServiceLibrary, ACProgramBuildsAgainstTheInstalledFiles) {
  Project project;
  const std::string prefix = project.dir.join("prefix");
  std::string library_dir;
  ASSERT_NO_FATAL_FAILURE(installService(project, prefix, library_dir));
  project.dir.write("host.c",
                    "#include <stdio.h>\n#include <sorvik/service.h>\n"
                    "int main(void) {\n  ServiceHandle *handle = NULL;\n  SearchOptions options = {0};\n"
                    "  ResultCursor *cursor = NULL;\n  int opened = serviceOpen(NULL, 0, &handle);\n"
                    "  options.struct_size = sizeof options;\n"
                    "  printf(\"%d %d %d\\n\", serviceVersion(), opened, serviceSearch(handle, &options, NULL));\n"
                    "  resultsFree(cursor);\n  deinitWarmCorpus(handle);\n  return 0;\n}\n");
  ASSERT_NO_FATAL_FAILURE(buildHost(project, prefix, library_dir, "host.c", "host"));
  RunOptions options;
  options.home = project.dir.join("home");
  options.cwd = project.root();
  const RunResult run = testing::runProgram(project.dir.join("host"), {}, options);
  EXPECT_EQ(run.out, "2 0 -4\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// The host.c a reader pastes from README.md: the first C block under the
// heading of the C section, or nothing.
std::string readmeHost() {
  std::ifstream in(std::string(SORVIK_SOURCE_DIR) + "/README.md", std::ios::binary);
  std::ostringstream text_stream;
  text_stream << in.rdbuf();
  const std::string text = text_stream.str();
  const std::size_t section = text.find("\n## The search service from C\n");
  if (section == std::string::npos) return "";
  const std::size_t next_section = text.find("\n## ", section + 1);
  const std::string fence = "\n```c\n";
  const std::size_t open = text.find(fence, section);
  if (open == std::string::npos || open > next_section) return "";
  const std::size_t start = open + fence.size();
  const std::size_t close = text.find("\n```\n", start);
  if (close == std::string::npos) return "";
  return text.substr(start, close + 1 - start);
}

TEST(ServiceLibrary, TheReadmeHostBuildsAndRuns) {
  const std::string source = readmeHost();
  ASSERT_NE(source.find("int main("), std::string::npos) << "no host.c in README.md";
  Project project;
  project.write({{"a.txt", "alpha\nbeta foo\r\ngamma\n"}, {"src/b.c", "int foo(void);\n"}, {"src/c.h", "bar\n"}});
  const std::string prefix = project.dir.join("prefix");
  std::string library_dir;
  ASSERT_NO_FATAL_FAILURE(installService(project, prefix, library_dir));
  project.dir.write("host.c", source);
  ASSERT_NO_FATAL_FAILURE(buildHost(project, prefix, library_dir, "host.c", "host"));
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const Case cases[] = {
      {{"foo"}, "a.txt:2:beta foo\r\nsrc/b.c:1:int foo(void);\n", "", 0},
      {{"foo", "src"}, "src/b.c:1:int foo(void);\n", "", 0},
      {{"zzz"}, "", "", 1},
      {{"(?=x)"}, "", "host: serviceSearch: -1\n", 2},
      {{}, "", "usage: host PATTERN [ROOT...]\n", 2},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.home = project.dir.join("home");
    options.cwd = project.root();
    const RunResult run = testing::runProgram(project.dir.join("host"), c.args, options);
    const std::string label = c.args.empty() ? "no argument" : c.args[0];
    EXPECT_EQ(run.out, c.out) << label;
    EXPECT_EQ(run.err, c.err) << label;
    EXPECT_EQ(run.status, c.status) << label;
  }
}

}  // namespace
}  // namespace sorvik
