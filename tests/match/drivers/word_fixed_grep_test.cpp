// Fixed strings under -w against `grep -F -w` line by line (C.UTF-8) on
// files of a real tree, this project's own sources: the needles are cut
// from the files, so most occur, many inside longer words and many next
// to occurrences that overlap them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "match/driver_test_support.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Reads the whole file in binary mode, so CR bytes and NULs reach the matcher unchanged.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Line numbers (from 1) that grep reports for the needle.
std::set<std::size_t> grepLines(const testing::TempDir& dir, const std::string& needle, const std::string& file) {
  // The needle goes to grep through a pattern file given with -f, so the shell never quotes its
  // bytes. The trailing newline ends the single pattern line. -n prefixes each output line with
  // its number, and -a makes grep treat binary content as text.
  dir.write("needle", needle + "\n");
  const std::string command = "LC_ALL=C.UTF-8 grep -F -w -n -a -f '" + dir.join("needle") + "' '" + file + "'";
  std::set<std::size_t> lines;
  FILE* pipe = popen(command.c_str(), "r");
  // If popen fails, the result is an empty set, the same as "no line matched".
  if (pipe == nullptr) return lines;
  char buffer[1 << 16];
  std::string output;
  // All of grep's output is read before pclose.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  std::istringstream stream(output);
  // Each output line has the form "N:text", and only the number before the first colon is kept,
  // even when the text itself contains colons.
  for (std::string line; std::getline(stream, line);) lines.insert(std::stoul(line.substr(0, line.find(':'))));
  return lines;
}

std::set<std::size_t> ourLines(DriverPattern& pattern, const std::string& text) {
  std::set<std::size_t> lines;
  std::size_t number = 1;
  for (std::size_t g = 0; g < text.size(); ++number) {
    const std::size_t n = std::min(text.find('\n', g), text.size());
    if (pattern.test(std::string_view(text).substr(g, n - g))) lines.insert(number);
    g = n + 1;
  }
  return lines;
}

TEST(WordFixedStrings, AgreeWithGrepPerLine) {
  std::vector<std::filesystem::path> files;
  // Walks three source directories and skips files of 200000 bytes or more, which keeps the grep
  // runs short.
  for (const char* dir : {"/src/match", "/src/regex", "/tests/match"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SORVIK_SOURCE_DIR) + dir))
      if (entry.is_regular_file() && entry.file_size() < 200000) files.push_back(entry.path());
  }
  // Sorting fixes the order of the files, so the seeded generator below picks the same files and
  // needles whatever order the directory walk returned.
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20u);
  testing::TempDir dir;
  std::mt19937 random(2024);
  const std::vector<std::string> fixed = {"x", "i", "std", "::", "->", "_", "0", "if", "(", "e-", "x-x", "a", "//"};
  int compared = 0;
  int agreed_nonempty = 0;
  const std::size_t picks = testing::caseCount(4, 16);
  // The stride is files.size() / picks, with a floor of 1, so about `picks` files are spread over
  // the sorted list.
  for (std::size_t f = 0; f < files.size(); f += std::max<std::size_t>(1, files.size() / picks)) {
    const std::string text = readFile(files[f]);
    if (text.empty()) continue;
    std::vector<std::string> needles = fixed;
    // Twelve extra needles of 1 to 5 bytes are cut from the file at random offsets. Each is cut
    // off at its first newline, and one that starts at a newline becomes empty and is skipped.
    while (needles.size() < fixed.size() + 12) {
      const std::size_t at = random() % text.size();
      const std::size_t length = 1 + random() % 5;
      std::string needle = text.substr(at, length);
      needle = needle.substr(0, needle.find('\n'));
      if (!needle.empty()) needles.push_back(needle);
    }
    for (const std::string& needle : needles) {
      auto ours = driverPattern(needle, "Fwu");
      ASSERT_TRUE(ours);
      const std::set<std::size_t> expected = grepLines(dir, needle, files[f].string());
      EXPECT_EQ(ourLines(*ours, text), expected) << "\"" << needle << "\" in " << files[f];
      ++compared;
      agreed_nonempty += !expected.empty();
    }
  }
  // Each file yields 25 needles: 13 fixed and 12 random. The first bound checks that enough files
  // were actually compared. The second requires at least a quarter of the comparisons to have grep
  // matches, so agreement on empty sets alone cannot pass the test.
  EXPECT_GT(compared, static_cast<int>(picks * 18));
  EXPECT_GT(agreed_nonempty, compared / 4);
}

}  // namespace
}  // namespace sorvik
