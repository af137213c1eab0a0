// The service as a C host sees it: the shared library's exports, a C99
// program built against the installed header and library, and svcdrive
// (tools/svcdrive) run in fresh processes over temporary projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// Installed as a host would find them, the header compiles under strict
// C99 and the library links and answers.
TEST(ServiceLibrary, ACProgramBuildsAgainstTheInstalledFiles) {
  Project project;
  RunOptions options;
  options.home = project.dir.join("home");
  const std::string prefix = project.dir.join("prefix");
  RunResult run = testing::runProgram(SORVIK_CMAKE, {"--install", SORVIK_BINARY_DIR, "--prefix", prefix}, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string library_dir;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
    if (entry.path().filename() == "libsorvik_service.so") library_dir = entry.path().parent_path().string();
  ASSERT_FALSE(library_dir.empty());
  ASSERT_TRUE(std::filesystem::exists(prefix + "/include/sorvik/service.h"));
  project.dir.write("host.c",
                    "#include <stdio.h>\n#include <sorvik/service.h>\n"
                    "int main(void) {\n  ServiceHandle *handle = NULL;\n  SearchOptions options = {0};\n"
                    "  ResultCursor *cursor = NULL;\n  int opened = serviceOpen(NULL, 0, &handle);\n"
                    "  options.struct_size = sizeof options;\n"
                    "  printf(\"%d %d %d\\n\", serviceVersion(), opened, serviceSearch(handle, &options, NULL));\n"
                    "  resultsFree(cursor);\n  deinitWarmCorpus(handle);\n  return 0;\n}\n");
  std::vector<std::string> args = {"-std=c99", "-Wall", "-Werror", "-pedantic", "-I" + prefix + "/include",
                                   project.dir.join("host.c"), "-o", project.dir.join("host"),
                                   "-L" + library_dir, "-lsorvik_service", "-Wl,-rpath," + library_dir};
#ifdef SORVIK_SANITIZED
  args.push_back("-fsanitize=address,undefined");
#endif
  run = testing::runProgram(SORVIK_C_COMPILER, args, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  options.cwd = project.root();
  run = testing::runProgram(project.dir.join("host"), {}, options);
  EXPECT_EQ(run.out, "2 0 -4\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace sorvik
