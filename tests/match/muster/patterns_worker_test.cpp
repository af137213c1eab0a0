// The `patterns` workers over real files: lines and their numbers, binary
// files, files read in pieces, unreadable files, and the task split.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "match/muster/line_budget.h"
#include "match/muster/muster.h"
#include "match/muster/patterns_tasks.h"
#include "match/muster/patterns_worker.h"
#include "support/fifo_guard.h"
#include "support/pattern_specs.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

// Reduces one hit to plain values. The defaulted == lets EXPECT_EQ compare whole vectors of rows,
// and the operator<< below prints a mismatching row as path:line#id.
struct Row {
  std::string path;
  std::uint32_t id;
  std::uint32_t line;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.path << ':' << row.line << '#' << row.id;
}

// Builds one Muster from the given pattern texts and keeps a list of files in a temporary
// directory. run() and runWhileWalking() reuse the same Muster and file list, so one test can read
// the same files several ways and compare the rows.
class Fixture {
 public:
  Fixture(std::vector<std::string> patterns, bool fixed = false) : texts_(std::move(patterns)) {
    const std::vector<PatternSpec> specs = testing::specsOf(texts_, {.fixed = fixed});
    Result<Muster> muster = buildMuster(specs);
    EXPECT_TRUE(muster);
    muster_ = std::move(*muster);
  }

  void file(const std::string& name, std::string_view content) {
    dir_.write(name, content);
    addPath(name);
  }
  // Registers a path without writing it, for files that are missing or are not regular files;
  // display_path is the name as given and open_path is the full path in the directory.
  void addPath(const std::string& name) {
    CollectedFile f;
    f.display_path = name;
    f.open_path = dir_.join(name);
    files_.push_back(f);
  }
  const TempDir& dir() const { return dir_; }

  // Runs one worker inline over every file with a fresh LineBudget, so rows come in file order
  // and, within a file, in line order. read_bytes lets a test shrink the read size so that lines
  // are cut across reads.
  std::vector<Row> run(std::size_t read_bytes = kPatternsReadBytes) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < files_.size(); ++i) all.push_back(i);
    LineBudget budget(kPatternsLineBudgetBytes);
    PatternsTask task;
    task.files = files_;
    task.slice = all;
    task.muster = &muster_;
    task.line_budget = &budget;
    patternsWorker(task, read_bytes);
    // A file that cannot be read must not turn into a task error; the tests check that such files
    // simply give no rows.
    EXPECT_EQ(task.error, Error::None);
    return rowsOf(task.hits);
  }

  static std::vector<Row> rowsOf(std::span<const PatternHit> hits) {
    std::vector<Row> rows;
    for (const PatternHit& h : hits) rows.push_back(Row{std::string(h.path), h.pattern_id, h.line});
    return rows;
  }

  // The files handed over by a walk, and the hits in path, line and pattern
  // order (the workers' own order is not fixed).
  PatternsRun runWhileWalking(std::size_t processors, const WorkerThreadStart& start = Thread::start,
                              PatternsMemory memory = {}) {
    CollectFlags walked;
    streamed_.clear();
    PatternsRun run = runPatternsWhileWalking(
        [&](const CollectedFileSink& sink) {
          // Hands each file to the sink as a copy, in list order. streamed_ collects what was
          // handed over and must end up holding every file.
          for (const CollectedFile& file : files_) sink(CollectedFile(file));
          return CollectFlags{};
        },
        walked, streamed_, muster_, processors, start, memory);
    EXPECT_EQ(streamed_.size(), files_.size());
    return run;
  }
  // Sorting by path, then line, then id puts the rows of threaded runs, whose order is not fixed,
  // into the order of a single-worker run.
  static std::vector<Row> sortedRowsOf(std::span<const PatternHit> hits) {
    std::vector<Row> rows = rowsOf(hits);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return std::tie(a.path, a.line, a.id) < std::tie(b.path, b.line, b.id);
    });
    return rows;
  }

  std::vector<CollectedFile> files_;
  std::deque<CollectedFile> streamed_;
  Muster muster_;

 private:
  TempDir dir_;
  std::vector<std::string> texts_;
};

TEST(PatternsWorker, LinesAreNumberedAndTheLastNeedsNoNewline) {
  Fixture f({"a"});
  f.file("two", "a\na\n");
  f.file("open", "b\na");
  f.file("blank", "\n\na\n");
  EXPECT_EQ(f.run(), (std::vector<Row>{{"two", 0, 1}, {"two", 0, 2}, {"open", 0, 2}, {"blank", 0, 3}}));
}

TEST(PatternsWorker, BlankLinesAreLines) {
  Fixture f({"^$", "x"});
  f.file("f", "x\n\nx\n\n");
  EXPECT_EQ(f.run(), (std::vector<Row>{{"f", 1, 1}, {"f", 0, 2}, {"f", 1, 3}, {"f", 0, 4}}));
}

TEST(PatternsWorker, NulInTheFirstBytesMarksABinaryFile) {
  Fixture f({"needle"});
  std::string early(200, 'x'), late(10000, 'x');
  early[100] = '\0';
  late[9000] = '\0';
  f.file("early", early + "\nneedle\n");
  f.file("late", late + "\nneedle\n");
  EXPECT_EQ(f.run(), (std::vector<Row>{{"late", 0, 2}}));
}

TEST(PatternsWorker, SameRowsWhateverTheReadSize) {
  // Pieces cut inside lines: a cut is never a line end, so foo$ must not
  // match "foo" at the end of a piece.
  Fixture f({"foo$", "^bar", "o b"});
  std::string text;
  // Three line shapes in turn. "xx foobar" holds foo and bar next to each other without matching
  // any pattern, so treating a cut between them as a line end or start would add rows.
  for (int i = 0; i < 40; ++i) text += i % 3 == 0 ? "xx foobar\n" : i % 3 == 1 ? "bar foo\n" : "a long line with foo b in it\n";
  f.file("f", text);
  // "tail" ends without a newline, so "foo$" does match there, at the true end of the file.
  f.file("tail", "foo");
  const std::vector<Row> whole = f.run();
  ASSERT_FALSE(whole.empty());
  // Read sizes from one byte upward cut lines at many offsets, and each run must give exactly the
  // rows of the default size.
  for (std::size_t size : {1u, 3u, 7u, 16u, 64u}) EXPECT_EQ(f.run(size), whole) << size;
}

TEST(PatternsWorker, FilesPastTheReadBufferAreReadWhole) {
  Fixture f({"last line"});
  std::string big(kPatternsReadBytes + (1u << 20), 'y');
  // A newline every 100 bytes (offsets 99, 199, ...) gives big.size() / 100 lines. Any bytes left
  // after the last newline join "the last line", so the hit lands on the line after those.
  for (std::size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
  f.file("big", big + "the last line\n");
  const std::uint32_t lines = static_cast<std::uint32_t>(big.size() / 100);
  EXPECT_EQ(f.run(), (std::vector<Row>{{"big", 0, lines + 1}}));
}

// The missing file, the directory and the FIFO add no rows and do not stop the files after them.
// finishesWithin must report that the run ended within 10 seconds.
TEST(PatternsWorker, UnreadableFilesGiveNoRowsAndNoHang) {
  Fixture f({"x"});
  f.file("before", "x\n");
  f.addPath("missing");
  f.dir().mkdir("dir");
  f.addPath("dir");
  testing::makeFifo(f.dir().join("fifo"));
  f.addPath("fifo");
  f.file("after", "x\n");
  std::vector<Row> rows;
  const std::string fifos[] = {f.dir().join("fifo")};
  EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(10), fifos, [&] { rows = f.run(); }));
  EXPECT_EQ(rows, (std::vector<Row>{{"before", 0, 1}, {"after", 0, 1}}));
}

TEST(PatternsTasks, LongLinesShareOneBudgetAndKeepTheirRows) {
  // Lines from a few bytes to past the whole budget, on eight workers whose
  // read size is far below them: the rows of one worker, and the bytes held
  // within the budget never above it.
  Fixture f({"needle", "x{3}$", "^q"});
  // 96 files of four lines each. Files whose index is a multiple of 8 get up to 5999 'a's per line
  // and the rest up to 899, far more than the 16-byte reads used below.
  for (int i = 0; i < 96; ++i) {
    std::string text;
    for (int line = 0; line < 4; ++line) {
      const std::size_t length = static_cast<std::size_t>((i * 37 + line * 1013) % (i % 8 == 0 ? 6000 : 900));
      // Every line ends in "xxx", so all match x{3}$, and odd lines start with q for ^q. "needle"
      // appears where i % 3 == line % 3: on two lines when i % 3 == 0 and on one line otherwise,
      // so 32·2 + 64 = 128 = 96·4/3 needle rows.
      text += (line % 2 ? "q" : "") + std::string(length, 'a') + (i % 3 == line % 3 ? "needle" : "") + "xxx\n";
    }
    f.file("f" + std::to_string(100 + i), text);
  }
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 0; i < f.files_.size(); ++i) all.push_back(i);
  const PatternsRun one = runPatternsTasks(f.files_, all, f.muster_, 1);
  ASSERT_EQ(one.error, Error::None);
  ASSERT_EQ(Fixture::rowsOf(one.hits).size(), 96u * 4 + 96 * 2 + 96 * 4 / 3);
  // A budget of 1 is below every line, while 600 and 4000 fall between the line lengths. Growth
  // past the budget is not counted in line_peak, so the peak stays at or below the budget; that is
  // why only budgets above 1 must show some peak.
  for (std::size_t budget : {std::size_t{1}, std::size_t{600}, std::size_t{4000}}) {
    const PatternsRun many = runPatternsTasks(f.files_, all, f.muster_, 8, Thread::start, {.read_bytes = 16, .line_budget = budget});
    // 96 files on 8 processors is at least 64 files, so the work splits into eight tasks of 12.
    // The rows are compared unsorted, so the split run must keep the single task's order.
    EXPECT_EQ(many.tasks, 8u);
    EXPECT_EQ(many.error, Error::None);
    EXPECT_EQ(Fixture::rowsOf(many.hits), Fixture::rowsOf(one.hits)) << budget;
    EXPECT_LE(many.line_peak, budget);
    if (budget > 1) {
      EXPECT_GT(many.line_peak, 0u);
    }
    const PatternsRun walking = f.runWhileWalking(8, Thread::start, {.read_bytes = 16, .line_budget = budget});
    EXPECT_EQ(walking.error, Error::None);
    EXPECT_EQ(Fixture::sortedRowsOf(walking.hits), Fixture::sortedRowsOf(one.hits)) << budget;
    EXPECT_LE(walking.line_peak, budget);
  }
}

TEST(PatternsTasks, ReadingWhileWalkingGivesTheRowsOfReadingAfter) {
  // Fewer files than start the threads, then more; threads that start, and
  // threads that do not (the walking thread then reads them all).
  for (int count : {5, 200}) {
    Fixture f({"x", "^y"});
    // Files with i % 3 == 0 ("y\n\nx\n") give 2 rows and the others ("x\ny x\n") give 3. The total
    // is 3·count minus the (count + 2) / 3 two-row files: 13 for 5 files.
    for (int i = 0; i < count; ++i) f.file("f" + std::to_string(1000 + i), i % 3 ? "x\ny x\n" : "y\n\nx\n");
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < f.files_.size(); ++i) all.push_back(i);
    const std::vector<Row> after = Fixture::sortedRowsOf(runPatternsTasks(f.files_, all, f.muster_, 4).hits);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(count * 3 - (count + 2) / 3));
    const PatternsRun threaded = f.runWhileWalking(4);
    // Below 64 files the walk starts no extra thread. A starter that returns an empty Thread
    // refuses every thread, and the walking thread then reads all the files itself.
    EXPECT_EQ(threaded.tasks, count < 64 ? 1u : 4u);
    EXPECT_EQ(Fixture::sortedRowsOf(threaded.hits), after) << count;
    const PatternsRun refused = f.runWhileWalking(4, [](std::function<void()>) { return Thread(); });
    EXPECT_EQ(refused.tasks, 1u);
    EXPECT_EQ(Fixture::sortedRowsOf(refused.hits), after) << count;
  }
}

TEST(LineBudget, OneWorkerGrowsPastTheBudgetWhileTheOthersWait) {
  LineBudget budget(100);
  LineGrant a(&budget), b(&budget), c(&budget);
  a.growTo(80);
  b.growTo(50);  // past the budget: b is the one that may, and does not wait
  EXPECT_TRUE(b.held());
  bool grown = false;
  // c's 30 fits neither beside a and b nor past the budget while b holds that place, so this
  // thread blocks; the loop below waits until the budget reports contention.
  std::thread waiter([&] {
    c.growTo(30);
    grown = true;
  });
  while (!budget.contended()) std::this_thread::yield();
  b.release();  // c still does not fit beside a, but may now pass the budget
  waiter.join();
  EXPECT_TRUE(grown);
  // The peak counts only bytes held within the budget: a's 80, not the 130 or 110 reached past it.
  EXPECT_EQ(budget.peak(), 80u);
  a.release();
  c.release();
  LineGrant d(&budget);
  // A grant that reaches the budget exactly stays within it, so it raises the peak to 100.
  d.growTo(100);
  EXPECT_EQ(budget.peak(), 100u);
}

// Below 64 files, one task takes them all. Otherwise the task count is capped by both processors
// and files, and slices of ceil(files / tasks) are cut in order with the last one short: 100 files
// on 8 processors give seven slices of 13 and one of 9.
TEST(PatternsTasks, SplitFollowsTheFileCount) {
  struct Case {
    std::size_t files, processors;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {1, 8, {1}},
      {63, 8, {63}},
      {64, 8, {8, 8, 8, 8, 8, 8, 8, 8}},
      {100, 8, {13, 13, 13, 13, 13, 13, 13, 9}},
      {64, 1, {64}},
      {65, 128, std::vector<std::size_t>(65, 1)},
  };
  for (const Case& c : cases) {
    const auto slices = patternsTaskSlices(c.files, patternsTaskCount(c.files, c.processors));
    std::vector<std::size_t> sizes;
    std::size_t next = 0;
    // Slices must start at 0, follow each other without gaps and together end at the file count.
    for (auto [begin, end] : slices) {
      EXPECT_EQ(begin, next);
      sizes.push_back(end - begin);
      next = end;
    }
    EXPECT_EQ(next, c.files);
    EXPECT_EQ(sizes, c.sizes) << c.files << " files on " << c.processors;
  }
}

TEST(PatternsTasks, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
  Fixture f({"x"});
  for (int i = 0; i < 70; ++i) f.file("f" + std::to_string(100 + i), i % 2 ? "x\n" : "y\nx\n");
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 0; i < f.files_.size(); ++i) all.push_back(i);
  const PatternsRun threaded = runPatternsTasks(f.files_, all, f.muster_, 4);
  EXPECT_EQ(threaded.tasks, 4u);
  int starts = 0;
  // The starter allows two threads and refuses the rest, so the caller runs the refused tasks. The
  // rows must still match the fully threaded run in count and in order.
  const PatternsRun refused = runPatternsTasks(f.files_, all, f.muster_, 4, [&](std::function<void()> body) {
    return ++starts <= 2 ? Thread::start(std::move(body)) : Thread();
  });
  EXPECT_EQ(Fixture::rowsOf(refused.hits), Fixture::rowsOf(threaded.hits));
  EXPECT_EQ(Fixture::rowsOf(threaded.hits).size(), 70u);
  EXPECT_EQ(Fixture::rowsOf(threaded.hits).front(), (Row{"f100", 0, 2}));
}

}  // namespace
}  // namespace sorvik
