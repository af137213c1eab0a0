// The committed encoding tables are exactly what the generator writes from
// the indexes file. The file is not part of the repository: it comes with
// Debian's libjs-text-encoding (installed by hand) or is named by
// SORVIK_ENCODING_INDEXES, and the tests that need it are skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "support/python3.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

std::string indexesFile() {
  if (const char* file = std::getenv("SORVIK_ENCODING_INDEXES"); file && *file) return file;
  return "/usr/share/javascript/text-encoding/encoding-indexes.js";
}

testing::RunResult runGenerator(const std::string& indexes, const std::string& out,
                                const testing::TempDir& scratch) {
  return testing::runPython3({testing::sourceScript("gen_encoding_tables.py"), "--indexes", indexes, "--out", out},
                             scratch);
}

// Why the tests that read the indexes file cannot run here; empty when they can.
std::string missingPrerequisite() {
  if (!std::filesystem::is_regular_file(indexesFile())) return "no indexes file at " + indexesFile();
  if (!testing::havePython3()) return "no python3 found at configure time";
  return {};
}

TEST(EncodingTablesGenerated, MatchTheGeneratorOutput) {
  if (const std::string why = missingPrerequisite(); !why.empty()) GTEST_SKIP() << why;
  testing::TempDir out;
  const testing::RunResult run = runGenerator(indexesFile(), out.path(), out);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string generated = out.read("encoding_index_data.cpp");
  ASSERT_FALSE(generated.empty());
  const Result<std::string> committed =
      readWholeFile(std::string(SORVIK_SOURCE_DIR) + "/src/service/transcode/encoding_index_data.cpp");
  ASSERT_TRUE(committed);
  EXPECT_TRUE(generated == *committed) << "encoding_index_data.cpp differs; run the generator";
}

// A length or a known value that does not hold stops the generator before
// it writes anything.
TEST(EncodingTablesGenerated, GeneratorStopsOnDataThatDoesNotHold) {
  if (const std::string why = missingPrerequisite(); !why.empty()) GTEST_SKIP() << why;
  struct Edit {
    std::string from, to, message;
  };
  const Edit edits[] = {
      {"\"jis0212\":[", "\"jis0212\":[1,", "jis0212: expected 7211 entries, found 7212"},
      {"\"windows-1252\":[8364,", "\"windows-1252\":[129,",
       "windows-1252: pointer 0 is U+0081, expected U+20AC"},
      {"\"koi8-u\":[", "\"koi8-u\":[1,", "koi8-u: expected 128 entries, found 129"},
      {"\"gb18030-ranges\":[[0,128],", "\"gb18030-ranges\":[", "gb18030-ranges: expected 207 entries, found 206"},
  };
  const Result<std::string> original = readWholeFile(indexesFile());
  ASSERT_TRUE(original);
  for (const Edit& edit : edits) {
    testing::TempDir dir;
    std::string text = *original;
    const std::size_t at = text.find(edit.from);
    ASSERT_NE(at, std::string::npos) << edit.from;
    text.replace(at, edit.from.size(), edit.to);
    dir.write("indexes.js", text);
    const testing::RunResult run = runGenerator(dir.join("indexes.js"), dir.join("out"), dir);
    EXPECT_EQ(run.status, 1) << edit.message;
    EXPECT_EQ(run.err, "gen_encoding_tables: " + edit.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.join("out"))) << edit.message;
  }
}

TEST(EncodingTablesGenerated, GeneratorRefusesAFileWithoutIndexes) {
  if (!testing::havePython3()) GTEST_SKIP() << "no python3 found at configure time";
  testing::TempDir dir;
  dir.write("indexes.js", "var x = {\"big5\": [1, 2]};\n");
  const testing::RunResult run = runGenerator(dir.join("indexes.js"), dir.join("out"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "gen_encoding_tables: " + dir.join("indexes.js") + ": no indexes object\n");
  EXPECT_FALSE(std::filesystem::exists(dir.join("out")));
}

}  // namespace
}  // namespace sorvik
