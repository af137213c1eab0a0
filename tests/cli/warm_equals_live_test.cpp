// The warm answer equals the live one: after `index`, a tree that keeps
// changing (touched, edited, grown, shrunk, renamed) must give `similar` and
// `echoes` the very same stdout with and without --no-index, for both unit
// kinds and every channel. The tree holds many near-identical functions, so
// the candidate cap and the orientation of pairs depend on the unit order.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/deep_chain.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

// One of three function shapes; `seed` varies names, constants and, now and
// then, one statement, so the functions are copies, twins or shapes of
// each other.
std::string function(int shape, int seed) {
  const std::string id = std::to_string(seed);
  const std::string k = std::to_string(seed % 7 + 1);
  const std::string extra = seed % 4 == 0 ? "    if (out < 0) out = -out;\n" : "";
  switch (shape % 3) {
    case 0:
      return "static int accumulate_" + id + "(const int *values, int count) {\n" +
             "  int out = 0;\n"
             "  for (int i = 0; i < count; ++i) {\n"
             "    if (values[i] > " + k + ") out += values[i];\n"
             "    else out -= values[i] / 2;\n" + extra +
             "  }\n"
             "  return out;\n"
             "}\n";
    case 1:
      return "int copy_name_" + id + "(char *to, const char *from, int size) {\n" +
             "  int n = 0;\n"
             "  while (n + " + k + " < size && from[n] != '\\0') {\n"
             "    to[n] = from[n];\n"
             "    n++;\n"
             "  }\n"
             "  to[n] = '\\0';\n"
             "  return n;\n"
             "}\n";
    default:
      return "const char *kind_name_" + id + "(int kind) {\n" +
             "  switch (kind) {\n"
             "    case " + k + ": return \"alpha\";\n"
             "    case 2: return \"beta\";\n"
             "    default: break;\n"
             "  }\n"
             "  int out = kind * " + k + ";\n" + extra +
             "  return out > 9 ? \"many\" : \"few\";\n"
             "}\n";
  }
}

// A C file of three to five functions, mostly of the first shape.
std::string cFile(int seed) {
  std::string text = "#include <stddef.h>\n\n";
  const int count = 3 + seed % 3;
  for (int f = 0; f < count; ++f) {
    const int shape = (seed + f) % 5 < 3 ? 0 : (seed + f) % 5 - 2;
    text += function(shape, seed * 10 + f) + "\n";
  }
  return text;
}

std::string pyFile(int seed) {
  const std::string id = std::to_string(seed);
  return "import os\n\n\ndef walk_" + id + "(root):\n    found = []\n" +
         "    for base, dirs, files in os.walk(root):\n        for name in files:\n" +
         "            found.append(os.path.join(base, name))\n    return sorted(found)\n";
}

// Sets a file's modification time `seconds` away from now; its change time
// becomes now, as any status change makes it.
void setMtime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = std::time(nullptr) + seconds;
  times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class WarmEqualsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.mkdir(".git");
    const char* dirs[] = {"src/core", "src/util", "lib", "tools/gen"};
    for (int d = 0; d < 4; ++d)
      for (int f = 0; f < 10; ++f)
        project_.write(std::string(dirs[d]) + "/m" + std::to_string(f) + ".c", cFile(d * 10 + f));
    // Exact copies of whole files, and files without function units.
    project_.write("lib/dup_a.c", cFile(3));
    project_.write("tools/dup_b.c", cFile(3));
    project_.write("tools/walk.py", pyFile(1));
    project_.write("README.md", "# generated\n\nnothing to see\n");
    project_.write(".gitignore", "hidden_then/\n");
    project_.write("hidden_then/h.c", cFile(5));
    ASSERT_EQ(runSorvik({"index"}, options()).status, 0);
  }

  RunOptions options() const { return RunOptions{project_.path(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""}; }
  RunOptions serialOptions() const {
    RunOptions serial = options();
    serial.env.emplace_back("VOKA_NO_PARALLEL_LOAD", "1");
    return serial;
  }

  // Every query prints the same stdout on the warm and on the live road, and
  // the live road the same whether the corpus loads in parallel or serially
  // (in listing order, which renames and additions shuffle).
  void expectWarmEqualsLive(const std::string& round) {
    std::vector<std::vector<std::string>> queries;
    for (const char* as : {"copies", "twins", "shapes", "any"}) {
      queries.push_back({"echoes", "--unit", "file", "--as", as, "--top", "1000"});
      queries.push_back({"echoes", "--unit", "function", "--as", as, "--top", "1000"});
      queries.push_back({"similar", "src/core/m1.c", "--as", as, "--top", "1000"});
      queries.push_back({"similar", "src/core/m1.c#L4", "--unit", "function", "--as", as, "--top", "1000"});
    }
    // Several roots, given out of path order.
    queries.push_back({"echoes", "--unit", "function", "tools", "lib", "--top", "1000"});
    queries.push_back({"echoes", "--unit", "file", "--as", "any", "src/util", "lib", "src", "--top", "1000"});
    // Each query on both roads, a few runs at a time.
    std::vector<RunResult> warm(queries.size()), live(queries.size()), serial(queries.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      for (std::size_t q; (q = next.fetch_add(1)) < queries.size();) {
        std::vector<std::string> args = queries[q];
        warm[q] = runSorvik(args, options());
        args.push_back("--no-index");
        live[q] = runSorvik(args, options());
        serial[q] = runSorvik(args, serialOptions());
      }
    };
    std::vector<std::thread> runners;
    for (int t = 0; t < 4; ++t) runners.emplace_back(worker);
    for (std::thread& runner : runners) runner.join();

    for (std::size_t q = 0; q < queries.size(); ++q) {
      std::string shown = round + ":";
      for (const std::string& arg : queries[q]) shown += " " + arg;
      EXPECT_EQ(warm[q].status, live[q].status) << shown << "\n" << warm[q].err << live[q].err;
      EXPECT_EQ(warm[q].out, live[q].out) << shown;
      EXPECT_EQ(serial[q].status, live[q].status) << shown << "\n" << serial[q].err;
      EXPECT_EQ(serial[q].out, live[q].out) << shown << " (serial load)";
      EXPECT_NE(warm[q].err.find(queries[q][0] + ": "), std::string::npos) << shown << "\n" << warm[q].err;
    }
  }

  std::string at(const std::string& relative) const { return project_.join(relative); }

  TempDir home_;
  TempDir project_;
};

TEST_F(WarmEqualsLive, ThroughRoundsOfChanges) {
  expectWarmEqualsLive("fresh index");

  // Touched without a change, and edited with a modification time in the
  // past (only the change time tells).
  for (const char* path : {"src/core/m0.c", "src/util/m5.c", "lib/m9.c", "tools/gen/m2.c"}) setMtime(at(path), 3600);
  project_.write("src/core/m3.c", cFile(77));
  project_.write("lib/m4.c", cFile(12) + function(0, 999));
  setMtime(at("lib/m4.c"), -86400);
  expectWarmEqualsLive("touched and edited");

  // Files added (before, between and after the indexed paths) and deleted;
  // an ignore rule edited lets in old files and hides indexed ones.
  project_.write(".gitignore", "lib/m2.c\n");
  project_.write("a_first.c", cFile(41));
  project_.write("src/core/m10.c", cFile(42));
  project_.write("zz/last.c", cFile(3));
  project_.write("lib/m1b.c", cFile(44));
  std::filesystem::remove(at("src/util/m2.c"));
  std::filesystem::remove(at("tools/dup_b.c"));
  expectWarmEqualsLive("added, deleted, revealed and hidden");

  // Renamed within a directory, across directories, and a whole directory
  // (its files keep their times).
  std::filesystem::rename(at("src/core/m7.c"), at("src/core/b7.c"));
  std::filesystem::rename(at("lib/m6.c"), at("src/util/z6.c"));
  std::filesystem::rename(at("tools/walk.py"), at("lib/walk.py"));
  std::filesystem::rename(at("tools/gen"), at("aa_gen"));
  expectWarmEqualsLive("renamed");
}

// A file of the deep chain: at its bottom a copy of lib/dup_a.c, above it
// files of their own.
std::string deepFile(int depth) { return cFile(depth == 30 ? 3 : 60 + depth); }

TEST_F(WarmEqualsLive, TreesDeeperThanThePathLimit) {
  // 30 levels of 200 bytes: the files from depth 25 on lie beyond PATH_MAX,
  // and the folds must still find every file the load reads.
  testing::DeepChain chain(at("deep"), 30, {5, 25, 30}, &deepFile);
  ASSERT_GT(chain.files().back().size(), std::size_t{4096});
  ASSERT_EQ(runSorvik({"index"}, options()).status, 0);
  const std::string bottom = chain.files().back().substr(project_.path().size() + 1);
  const RunResult copies = runSorvik({"echoes", "--unit", "file", "--as", "copies", "--no-index"}, options());
  EXPECT_NE(copies.out.find(bottom), std::string::npos) << copies.out << copies.err;
  expectWarmEqualsLive("deeper than the path limit");

  // The folds read a changed file beyond the limit again.
  testing::DeepChain::writeAt(chain.bottom(), "f30.c", cFile(4));
  testing::DeepChain::writeAt(chain.bottom(), "new.c", cFile(3));
  expectWarmEqualsLive("changed beyond the path limit");
}

}  // namespace
}  // namespace sorvik
