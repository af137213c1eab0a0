/*
 * Tests corpus loading. It checks how the worker count is read from VOKA_WORKERS, that paths come
 * out sorted by raw bytes, and that texts are compacted into one contiguous block unless
 * VOKA_NO_COMPACT keeps them in per-worker arenas. It also checks that the index lens prints a
 * memory trace only on the parallel road.
 */
#include "corpus/corpus_load.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/threads.h"
#include "support/std_regex.h"
#include "walk_fixture.h"

namespace sorvik {
namespace {

using testing::WalkFixture;

std::vector<std::string> pathsOf(const LoadedCorpus& corpus) {
  return std::vector<std::string>(corpus.paths.begin(), corpus.paths.end());
}

class LoadWorkers : public WalkFixture {};

TEST_F(LoadWorkers, CountFromTheEnvironment) {
  // With no variable set, the count is the processor count clamped to 1..8.
  const std::uint32_t fallback = std::max(1u, std::min(processorCount(), 8u));
  EXPECT_EQ(loadWorkerCount(), fallback);
  // A leading '+' and underscores between digits are accepted, so "+1_6" gives 16. Zero,
  // surrounding spaces, trailing junk, an empty value and "-0" all fall back.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1", 1}, {"32", 32}, {"+1_6", 16}, {"0", fallback}, {" 4", fallback},
      {"4 ", fallback}, {"4x", fallback}, {"", fallback}, {"-0", fallback},
  };
  for (auto [value, count] : cases) {
    testing::ScopedEnv env;
    env.set("VOKA_WORKERS", value);
    EXPECT_EQ(loadWorkerCount(), count) << "'" << value << "'";
  }
}

// Byte order puts 'B' (0x42) before 'b' (0x62), a prefix before its extensions ("b.c" before
// "b.c.d"), and the high byte 0xC3 after all ASCII.
TEST_F(LoadWorkers, SortedByPathBytesAndCompactedIntoOneBlock) {
  write("a/b.c", "lower\n");
  write("a/B.c", "upper\n");
  write("a/b.c.d", "longer\n");
  write("a/\xC3\xA9.c", "high byte sorts last\n");
  const std::string_view roots[] = {"a"};
  auto loaded = loadCorpus(roots);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(pathsOf(*loaded),
            (std::vector<std::string>{"a/B.c", "a/b.c", "a/b.c.d", "a/\xC3\xA9.c"}));
  EXPECT_FALSE(loaded->has_worker_arenas);
  // Contiguity: each text starts exactly where the previous one ends.
  for (std::size_t i = 1; i < loaded->texts.size(); ++i)
    EXPECT_EQ(loaded->texts[i].data(), loaded->texts[i - 1].data() + loaded->texts[i - 1].size());
  // Index 1 is "a/b.c" in byte order, so its text must be "lower\n".
  EXPECT_EQ(loaded->texts[1], "lower\n");

  // Without compaction the texts stay in the worker arenas. deinitLoadedCorpus must release those
  // arenas, leaving both paths and arenas empty.
  testing::ScopedEnv env;
  env.set("VOKA_NO_COMPACT", "1");
  auto scattered = loadCorpus(roots);
  ASSERT_TRUE(scattered);
  EXPECT_TRUE(scattered->has_worker_arenas);
  EXPECT_EQ(pathsOf(*scattered), pathsOf(*loaded));
  deinitLoadedCorpus(*scattered);
  EXPECT_TRUE(scattered->paths.empty());
  EXPECT_TRUE(scattered->worker_arenas.empty());
}

// The twelve texts total 12 × 400,000 + 9,973 × 66 = 5,458,218 bytes plus their tails. Files go to
// d0..d2 by i % 3, and small.c makes 13 texts.
TEST_F(LoadWorkers, CompactionInSharesKeepsEveryTextInOrderInOneBlock) {
  // Over 4 MiB, so that the copy is split into shares where processors allow.
  for (int i = 0; i < 12; ++i) {
    std::string text(400'000 + 9'973 * i, static_cast<char>('a' + i));
    text += "\nend " + std::to_string(i) + "\n";
    write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".c", text);
  }
  write("small.c", "x\n");
  const std::string_view roots[] = {"."};
  auto compacted = loadCorpus(roots);
  ASSERT_TRUE(compacted);
  testing::ScopedEnv env;
  env.set("VOKA_NO_COMPACT", "1");
  auto scattered = loadCorpus(roots);
  ASSERT_TRUE(scattered);
  ASSERT_EQ(pathsOf(*compacted), pathsOf(*scattered));
  ASSERT_EQ(compacted->texts.size(), 13u);
  EXPECT_EQ(compacted->total_bytes, scattered->total_bytes);
  // Each compacted text must equal its scattered twin byte for byte and sit directly after its
  // predecessor, so splitting the copy into shares keeps both content and order.
  for (std::size_t i = 0; i < compacted->texts.size(); ++i) {
    EXPECT_EQ(compacted->texts[i], scattered->texts[i]) << compacted->paths[i];
    if (i == 0) continue;
    EXPECT_EQ(compacted->texts[i].data(),
              compacted->texts[i - 1].data() + compacted->texts[i - 1].size());
  }
}

// A 3 MiB file is written so the trace shows "doc bytes 3.0 MiB". The regex lets the reserved and
// bookkeeping figures vary, and bookkeeping may be negative.
TEST_F(LoadWorkers, IndexLensTracesTheParallelRoadOnly) {
  write("src/a.c", std::string(3u << 20, 'a'));
  const std::string_view roots[] = {"src"};
  DiagnosticPreset preset;
  preset.use_preset_lenses = true;
  preset.preset_lenses = lens::kIndex;
  configureDiagnostics(preset);

  ASSERT_TRUE(loadCorpus(roots));
  const std::string line(
      "loadpar: reserved [0-9]+\\.[0-9] MiB \xC2\xB7 doc bytes 3\\.0 MiB \xC2\xB7 "
      "bookkeeping -?[0-9]+\\.[0-9] MiB\n");
  EXPECT_TRUE(testing::regexMatches(diagnostics(), line)) << diagnostics();

  // Clearing the capture isolates the serial load, which must print nothing. With no lens at all,
  // the parallel load must print nothing too.
  testing::capturedDiagnostics().clear();
  {
    testing::ScopedEnv env;
    env.set("VOKA_NO_PARALLEL_LOAD", "yes");
    ASSERT_TRUE(loadCorpus(roots));
  }
  EXPECT_EQ(diagnostics(), "");

  preset.preset_lenses = 0;
  configureDiagnostics(preset);
  ASSERT_TRUE(loadCorpus(roots));
  EXPECT_EQ(diagnostics(), "");
}

// Each figure is printed with one decimal: 1.25 gives 1.2, 0.96 gives 1.0 and 0.29 gives 0.3.
TEST(LoadParallelTrace, OneDigitAfterThePoint) {
  EXPECT_EQ(formatLoadParallelTrace(1.25, 0.96, 0.29),
            "loadpar: reserved 1.2 MiB \xC2\xB7 doc bytes 1.0 MiB \xC2\xB7 bookkeeping 0.3 MiB\n");
}

}  // namespace
}  // namespace sorvik
