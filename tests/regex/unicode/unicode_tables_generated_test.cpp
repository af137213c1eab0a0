// The committed Unicode tables are exactly what the generator writes from
// the UCD files. The data folder is not part of the repository: it is looked
// for beside the checkout (../shared/ucd-16.0.0) or named by SORVIK_UCD_DIR,
// and the test is skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/python3.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::filesystem::path ucdFolder() {
  if (const char* override_dir = std::getenv("SORVIK_UCD_DIR"); override_dir && *override_dir)
    return override_dir;
  return std::filesystem::path(SORVIK_SOURCE_DIR).parent_path() / "shared" / "ucd-16.0.0";
}

// Runs the generator of the source tree; `scratch` serves as HOME.
testing::RunResult runGenerator(const std::string& ucd, const std::string& out,
                                const testing::TempDir& scratch) {
  return testing::runPython3({testing::sourceScript("gen_unicode_tables.py"), "--ucd", ucd, "--out", out}, scratch);
}

TEST(UnicodeTablesGenerated, MatchTheGeneratorOutput) {
  std::filesystem::path ucd = ucdFolder();
  if (!std::filesystem::is_directory(ucd)) GTEST_SKIP() << "no UCD data at " << ucd;
  if (!testing::havePython3()) GTEST_SKIP() << "no python3 found at configure time";
  testing::TempDir out;
  testing::RunResult run = runGenerator(ucd.string(), out.path(), out);
  ASSERT_EQ(run.status, 0) << run.err;
  std::filesystem::path committed = std::filesystem::path(SORVIK_SOURCE_DIR) / "src" / "regex" / "unicode";
  for (const char* name : {"unicode_property_data.cpp", "unicode_fold_data.cpp", "unicode_name_data.cpp"}) {
    std::string generated = out.read(name);
    ASSERT_FALSE(generated.empty()) << name;
    EXPECT_TRUE(generated == readFile(committed / name)) << name << " differs; run the generator";
  }
}

TEST(UnicodeTablesGenerated, GeneratorStopsOnACountThatDoesNotHold) {
  std::filesystem::path ucd = ucdFolder();
  if (!std::filesystem::is_directory(ucd)) GTEST_SKIP() << "no UCD data at " << ucd;
  if (!testing::havePython3()) GTEST_SKIP() << "no python3 found at configure time";
  testing::TempDir dir;
  std::filesystem::copy(ucd, dir.join("ucd"), std::filesystem::copy_options::recursive);
  // One more script than the engine carries.
  std::ofstream(dir.join("ucd/Scripts.txt"), std::ios::app) << "E0001 ; New_Script # Cf\n";
  testing::RunResult run = runGenerator(dir.join("ucd"), dir.join("out"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "gen_unicode_tables: scripts: expected 170, found 171\n");
  EXPECT_FALSE(std::filesystem::exists(dir.join("out")));
}

TEST(UnicodeTablesGenerated, GeneratorRefusesAFolderWithoutTheData) {
  if (!testing::havePython3()) GTEST_SKIP() << "no python3 found at configure time";
  testing::TempDir dir;
  dir.write("ucd/UnicodeData.txt", "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n");
  testing::RunResult run = runGenerator(dir.join("ucd"), dir.join("out"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("gen_unicode_tables: missing"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.join("out")));
}

}  // namespace
}  // namespace sorvik
