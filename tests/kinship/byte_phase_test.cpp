// The bytes phase: which units get a byte sketch, from which bytes, and
// that a scope that already has its sketches is left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinship/byte_phase.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

std::string body(char seed, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "  value_" + std::string(1, seed) + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ");\n";
  return text;
}

// Function units over two files, as the fragment index would hand them out:
// silhouettes and ranges but no byte sketches.
struct FunctionFixture {
  TempDir dir;
  std::string a_text = body('a', 12) + body('b', 12);
  std::vector<std::string> path_store;
  std::vector<std::string_view> paths, labels;
  std::vector<FragmentRange> ranges;
  std::vector<std::uint32_t> lines;
  std::vector<Silhouette> silhouettes;

  FunctionFixture() {
    dir.write("a.c", a_text);
    const auto half = static_cast<std::uint32_t>(a_text.size() / 2);
    path_store = {dir.join("a.c"), dir.join("a.c"), dir.join("gone.c"), dir.join("a.c"), dir.join("a.c")};
    ranges = {{0, half, 1, 12}, {half, static_cast<std::uint32_t>(a_text.size()), 13, 24}, {0, 10, 1, 12},
              {0, static_cast<std::uint32_t>(a_text.size() + 1), 1, 25}, {0, half, 1, 2}};
    lines = {12, 12, 12, 25, 2};
    for (std::size_t i = 0; i < path_store.size(); ++i) {
      paths.push_back(path_store[i]);
      labels.push_back(path_store[i]);  // labels only feed the generated-name test
      Silhouette massive;  // enough values for the structure mass floor
      for (std::uint64_t v = 1; v <= 20; ++v) massive.values[massive.count++] = v;
      silhouettes.push_back(massive);
    }
  }
  ResolvedScope scope() const {
    ResolvedScope s;
    s.labels = labels;
    s.paths = paths;
    s.ranges = ranges;
    s.line_counts = lines;
    s.silhouettes = silhouettes;
    s.unit = UnitKind::Function;
    return s;
  }
};

TEST(BytePhase, SketchesEachAdmittedUnitFromItsRange) {
  FunctionFixture f;
  ResolvedScope scope = f.scope();
  AdmissionSettings settings;
  settings.min_lines = 5;  // the fifth unit is two lines long
  settings.channel = channel::kCopies;
  ASSERT_EQ(gatherByteSketches(scope, settings), Error::None);
  ASSERT_EQ(scope.sketches.size(), 5u);
  const std::string_view text = f.a_text;
  const std::size_t half = text.size() / 2;
  EXPECT_EQ(scope.sketches[0], *computeByteSketch(text.substr(0, half)));
  EXPECT_EQ(scope.sketches[1], *computeByteSketch(text.substr(half)));
  EXPECT_NE(scope.sketches[0], scope.sketches[1]);
  EXPECT_EQ(scope.sketches[2].count, 0);  // unreadable file
  EXPECT_EQ(scope.sketches[3].count, 0);  // range past the end of the file
  EXPECT_EQ(scope.sketches[4].count, 0);  // not admitted
  // The scope owns the table it now views.
  EXPECT_EQ(scope.sketches.data(), scope.sketch_store.data());
}

TEST(BytePhase, AScopeWithEverySketchIsUnchanged) {
  FunctionFixture f;
  ResolvedScope scope = f.scope();
  std::vector<ByteSketch> given(f.paths.size());
  given[0].count = 1;
  given[0].values[0] = 42;
  scope.sketches = given;
  ASSERT_EQ(gatherByteSketches(scope, AdmissionSettings{}), Error::None);
  EXPECT_EQ(scope.sketches.data(), given.data());
  EXPECT_TRUE(scope.sketch_store.empty());
}

TEST(BytePhase, UnitFileReadsStopAtFourMebibytes) {
  TempDir dir;
  dir.write("fits", std::string(kUnitFileLimit, 'x'));
  dir.write("big", std::string(kUnitFileLimit + 1, 'x'));
  dir.mkdir("sub");
  EXPECT_EQ(readUnitFile(dir.join("fits"))->size(), kUnitFileLimit);
  EXPECT_EQ(readUnitFile(dir.join("big")).error(), Error::StreamTooLong);
  EXPECT_EQ(readUnitFile(dir.join("sub")).error(), Error::IsDir);
  EXPECT_EQ(readUnitFile(dir.join("none")).error(), Error::FileNotFound);
}

}  // namespace
}  // namespace sorvik
