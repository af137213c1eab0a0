/*
 * Exercises the shared output path of a file walk. writeSharedOutput puts result blocks on
 * standard output with optional separators and blank lines, keeps line, byte and decoration totals
 * in a WalkOutput, and sets the queue's stop flag once the output budget is spent.
 * handOffFileOutput in collect mode keeps records per worker instead of printing. listPathHook
 * writes a path into a worker's output. The fixture ties a WalkQueue, WalkOutput, SearchSettings
 * and WalkWorkerState together by pointer, and each run of writes calls configureOutputBudget
 * first.
 */
#include "service/printers/file_output.h"

#include <gtest/gtest.h>

#include <thread>

#include "output/output.h"
#include "service/walk/walk_queue.h"
#include "support/scoped_env.h"
#include "support/walk_harness.h"

namespace sorvik {
namespace {

using testing::CapturedStdout;
using namespace std::string_literals;

struct Block {
  BlockKind kind;
  std::string text;
  std::uint64_t decoration = 0;
};

class FileOutput : public ::testing::Test {
 protected:
  // Chains worker to settings, settings to output and output to queue, so writes and hand-offs
  // made through the fixture reach the one queue whose stop flag the tests read.
  FileOutput() {
    output.queue = &queue;
    settings.output = &output;
    worker.queue = &queue;
    worker.settings = &settings;
  }

  void write(const std::vector<Block>& blocks) {
    for (const Block& block : blocks) writeSharedOutput(output, block.kind, block.text, block.decoration);
  }

  WalkQueue queue;
  WalkOutput output;
  SearchSettings settings;
  WalkWorkerState worker;
};

TEST_F(FileOutput, SeparatorsBetweenResultBlocks) {
  struct Case {
    const char* name;
    bool separator;
    bool blank_line;
    std::uint64_t separator_enable;
    std::string expected;
  };
  const std::vector<Block> blocks = {
      {BlockKind::FileResult, "a\n"}, {BlockKind::FileResult, ""},  {BlockKind::FileResult, "b\n"},
      {BlockKind::PlainText, "p\n"},  {BlockKind::Counted, "w\n"}, {BlockKind::FileResult, "c\n"},
      {BlockKind::Undecorated, "j\n", 9},
  };
  // Traced from the expectations: a separator goes before b (a result after a result) and before c
  // (a result after a Counted block), never before p, w or j. With blank lines on, a and b are
  // parted by two blank lines, so the empty block still adds its blank line though it adds no
  // separator. separator_enable 0 turns separators off even with separator set.
  const Case cases[] = {
      {"none", false, false, 1, "a\nb\np\nw\nc\nj\n"},
      {"separator", true, false, 1, "a\n--\nb\np\nw\n--\nc\nj\n"},
      {"blank line", false, true, 1, "a\n\n\nb\np\nw\n\nc\nj\n"},
      {"both", true, true, 1, "a\n\n\n--\nb\np\nw\n\n--\nc\nj\n"},
      {"separator disabled", true, false, 0, "a\nb\np\nw\nc\nj\n"},
  };
  for (const Case& c : cases) {
    CapturedStdout out;
    configureOutputBudget();
    // A new WalkOutput per case starts the counters at zero and has no memory of the previous
    // case's last block.
    WalkOutput fresh;
    fresh.queue = &queue;
    fresh.separator = c.separator;
    fresh.blank_line = c.blank_line;
    fresh.separator_enable = c.separator_enable;
    for (const Block& block : blocks) writeSharedOutput(fresh, block.kind, block.text, block.decoration);
    EXPECT_EQ(out.text(), c.expected) << c.name;
    EXPECT_EQ(fresh.lines_written, 6u) << c.name;  // plain text is not counted
    // Twelve is the six two-byte texts, so separators and blank lines are never counted as written
    // bytes.
    EXPECT_EQ(fresh.bytes_written, 12u) << c.name;
    // The 9 passed with the Undecorated block is not added.
    EXPECT_EQ(fresh.decoration_total, 0u) << c.name;  // JSON lines carry no decoration
  }
}

TEST_F(FileOutput, TheBudgetStopsTheWalk) {
  testing::ScopedEnv env;
  env.set("VOKA_MAX_OUTPUT_BYTES", "100");
  const std::string sixty(59, 'x');
  {
    CapturedStdout out;
    configureOutputBudget();
    output.separator = true;
    write({{BlockKind::FileResult, sixty + "\n"}, {BlockKind::FileResult, sixty + "\n"}});
    // Each block is 59 x's and a line feed, 60 bytes. After two blocks 120 visible bytes are out,
    // past the limit of 100, yet the walk runs on: a block is let through while the count before
    // it is under the limit.
    EXPECT_FALSE(queue.stop.load());
    write({{BlockKind::FileResult, sixty + "\n"}});
    // Two blocks and the separator between them, written whole.
    EXPECT_EQ(out.text(), sixty + "\n--\n" + sixty + "\n");
    EXPECT_TRUE(outputBudgetState().truncated);
    EXPECT_TRUE(queue.stop.load());
    // A stopped walk writes nothing more.
    write({{BlockKind::PlainText, "late\n"}});
    // 123 is 60, plus 3 for the separator, plus 60: the late write added nothing.
    EXPECT_EQ(out.text().size(), 123u);
  }
  {
    // 40 visible bytes and 40 of colour in each block: only the visible
    // ones count, so the fourth block is the first refused.
    CapturedStdout out;
    configureOutputBudget();
    WalkQueue fresh_queue;
    WalkOutput fresh;
    fresh.queue = &fresh_queue;
    const std::string coloured = std::string(40, '\x1b') + std::string(39, 'y') + "\n";
    // Each block is 80 bytes with 40 passed as decoration. Before each write the visible count is
    // 0, 40, 80 and then 120, so the fourth write is refused.
    for (int i = 0; i < 4; ++i) writeSharedOutput(fresh, BlockKind::FileResult, coloured, 40);
    EXPECT_EQ(out.text(), coloured + coloured + coloured);
    EXPECT_EQ(fresh.decoration_total, 120u);
    EXPECT_EQ(outputBudgetState().baseline, 120u);
    EXPECT_TRUE(fresh_queue.stop.load());
  }
}

TEST_F(FileOutput, CollectModeKeepsEachWorkersOrder) {
  CapturedStdout out;
  configureOutputBudget();
  // With collect_lines set, hand-offs go into each worker's collected list and nothing reaches
  // standard output.
  settings.collect_lines = true;
  WalkWorkerState other;
  other.queue = &queue;
  other.settings = &settings;
  // Two workers hand over at once; each list keeps its own order.
  std::thread second([&] {
    for (int i = 0; i < 100; ++i)
      handOffFileOutput(other, BlockKind::Counted, "o" + std::to_string(i), "t" + std::to_string(i), 2);
  });
  for (int i = 0; i < 100; ++i)
    handOffFileOutput(worker, BlockKind::FileResult, "w" + std::to_string(i), "t" + std::to_string(i), 1);
  second.join();
  EXPECT_EQ(out.text(), "");
  ASSERT_EQ(worker.collected.size(), 100u);
  ASSERT_EQ(other.collected.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    const WalkFileRecord& mine = worker.collected[i];
    EXPECT_EQ(mine.path, "w" + std::to_string(i));
    EXPECT_EQ(mine.output, "t" + std::to_string(i));
    EXPECT_EQ(mine.decoration, 1u);
    EXPECT_EQ(mine.block_kind, 0u);
    EXPECT_EQ(other.collected[i].path, "o" + std::to_string(i));
    EXPECT_EQ(other.collected[i].block_kind, 2u);
  }
}

TEST_F(FileOutput, ListPathHook) {
  struct Case {
    OutputMode mode;
    bool nul_data;
    bool crlf;
    std::string expected;
  };
  const Case cases[] = {
      {OutputMode::FilesWithoutMatch, false, false, "e.c\n"},
      {OutputMode::FilesWithoutMatch, false, true, "e.c\r\n"},
      {OutputMode::FilesWithoutMatch, true, true, "e.c\0"s},
      {OutputMode::FilesWithMatches, false, false, ""},
      {OutputMode::Lines, false, false, ""},
  };
  for (const Case& c : cases) {
    WalkWorkerState fresh;
    fresh.queue = &queue;
    fresh.settings = &settings;
    settings.printer.output_mode = c.mode;
    settings.printer.nul_data = c.nul_data;
    settings.printer.crlf = c.crlf;
    settings.printer.statistics = true;
    // Only FilesWithoutMatch writes the path, ending it with a line feed, with CR LF under crlf,
    // or with a NUL under nul_data, which wins over crlf.
    listPathHook(fresh, "e.c");
    EXPECT_EQ(fresh.output, c.expected);
    // Every mode counts the file as searched, even the modes that write nothing.
    EXPECT_EQ(fresh.statistics.files_searched, 1u);
  }
}

}  // namespace
}  // namespace sorvik
