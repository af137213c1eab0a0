// The files a search reads out of a warm corpus built in memory: the kiln
// and the overlay of changed files, binary files, the whole-file test, the
// host's and the corpus's limits, and the order of the result.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "service/api/candidate_selection.h"
#include "service/api/line_search_support.h"
#include "service/kiln/file_crest.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

class CandidateSelection : public ::testing::Test {
 protected:
  CandidateSelection() { corpus_.fresh = true; }  // no look at the disk unless a test asks

  void kilnFile(const std::string& path, const std::string& content) {
    texts_.push_back(path);
    texts_.push_back(content);
    corpus_.kiln.paths.push_back(texts_[texts_.size() - 2]);
    corpus_.kiln.contents.push_back(texts_.back());
    corpus_.kiln.nul_scans.push_back(scanForNul(texts_.back()));
  }
  void overlayFile(const std::string& path, const std::string& content) {
    OverlayEntry entry;
    entry.content = content;
    entry.nul_scan = scanForNul(content);
    entry.crest = computeFileCrest({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    entry.tombstone = content.empty();
    corpus_.overlay[path] = std::move(entry);
  }

  // "path=content" of every candidate, in order.
  std::vector<std::string> select(const std::string& pattern, bool invert = false, SelectionLimits limits = {},
                                  FileConfirmation confirmation = {}) {
    const testing::LineQuery query{pattern, invert ? "v" : ""};
    const SearchRequest request = testing::requestOf(query);
    std::unique_ptr<DriverPattern> compiled = testing::patternOf(request);
    Result<std::vector<CandidateFile>> files =
        selectCandidateFiles(corpus_, compiled->pattern, request.filter, invert, limits, confirmation);
    EXPECT_TRUE(files.ok());
    std::vector<std::string> out;
    for (const CandidateFile& file : *files)
      out.push_back(std::string(file.path) + "=" +
                    std::string(reinterpret_cast<const char*>(file.content.data()), file.content.size()));
    return out;
  }

  std::deque<std::string> texts_;  // what the kiln views
  WarmCorpus corpus_;
};

TEST_F(CandidateSelection, PathOrderPutsTheSeparatorFirst) {
  kilnFile("b.c", "x");
  kilnFile("b/c", "x");
  kilnFile("b", "x");
  kilnFile("a\xff", "x");
  EXPECT_EQ(select("x"), (std::vector<std::string>{"a\xff=x", "b=x", "b/c=x", "b.c=x"}));
  corpus_.kiln.paths.clear();
  corpus_.kiln.contents.clear();
  corpus_.kiln.nul_scans.clear();
  kilnFile("a.c", "x");
  kilnFile("a-b", "x");
  kilnFile("a/z", "x");
  EXPECT_EQ(select("x"), (std::vector<std::string>{"a/z=x", "a-b=x", "a.c=x"}));
}

TEST_F(CandidateSelection, TheOverlayStandsForChangedFiles) {
  kilnFile("edited", "x old");
  kilnFile("deleted", "x");
  kilnFile("kept", "x");
  overlayFile("edited", "x new");
  overlayFile("deleted", "");  // a tombstone
  overlayFile("added", "x added");
  EXPECT_EQ(select("x"), (std::vector<std::string>{"added=x added", "edited=x new", "kept=x"}));
}

TEST_F(CandidateSelection, BinaryFilesAndFilesWithoutAMatch) {
  kilnFile("early", std::string(100, 'x') + '\0' + "x");
  kilnFile("late", std::string(9000, 'x') + '\0' + "x");
  kilnFile("none", "y\n");
  EXPECT_EQ(select("x").size(), 1u);
  EXPECT_EQ(select("x").front().substr(0, 5), "late=");
  // An inverted search reads every text file: its lines without a match count.
  EXPECT_EQ(select("x", true).size(), 2u);
  EXPECT_EQ(select("x", true).back(), "none=y\n");
}

TEST_F(CandidateSelection, FilesGoneFromDiskAreDroppedUnlessTheCorpusIsFresh) {
  testing::TempDir dir;
  dir.write("here", "x");
  kilnFile(dir.join("here"), "x");
  kilnFile(dir.join("gone"), "x");
  EXPECT_EQ(select("x").size(), 2u);
  corpus_.fresh = false;
  EXPECT_EQ(select("x"), (std::vector<std::string>{dir.join("here") + "=x"}));
}

// A file above the window of the pattern test is tested window by window:
// a match in any window admits it, as one in the whole file would.
TEST_F(CandidateSelection, LargeFilesAreTestedInWindows) {
  std::string lines;
  while (lines.size() < (3u << 20)) lines += "some line of text without it\n";
  kilnFile("first", "needle here\n" + lines);
  kilnFile("last", lines + "a needle at the end");
  // Right where the second window begins.
  kilnFile("middle", lines.substr(0, lines.find('\n', 1u << 20) + 1) + "the needle\n" + lines);
  kilnFile("no line feed", std::string(3u << 20, 'x') + "needle");
  kilnFile("none", lines);
  kilnFile("word", lines + "needles\n");
  EXPECT_EQ(select("needle").size(), 5u);
  EXPECT_EQ(select("\\bneedle\\b").size(), 3u);
  EXPECT_EQ(select("^the needle$").size(), 1u);
  EXPECT_EQ(select("needle", true).size(), 6u);
}

TEST_F(CandidateSelection, LimitsEndSelection) {
  for (int i = 0; i < 3000; ++i) kilnFile("f" + std::to_string(10000 + i), "x");
  // The host's cancel byte: nothing more is admitted.
  const unsigned char cancel = 1;
  const StopSignal cancelled{&cancel};
  EXPECT_TRUE(select("x", false, {&cancelled}).empty());
  // Set by another thread while the third file is examined: the files
  // admitted before stay, no later one is admitted.
  unsigned char host_byte = 0;
  const StopSignal host{&host_byte};
  const std::vector<std::string> before = select("x", false, {&host}, {[](void* byte, std::string_view path, std::span<const std::uint8_t>) {
    if (path == "f10002") Thread::start([byte] { std::atomic_ref<unsigned char>(*static_cast<unsigned char*>(byte)).store(1); }).join();
    return true;
  }, &host_byte});
  EXPECT_EQ(before, (std::vector<std::string>{"f10000=x", "f10001=x", "f10002=x"}));
  // The host's deadline, looked at for every file.
  const StopSignal past{nullptr, 1, true};
  EXPECT_TRUE(select("x", false, {&past}).empty());
  // The existence scan wants one file.
  SelectionLimits one;
  one.wanted = 1;
  EXPECT_EQ(select("x", false, one), (std::vector<std::string>{"f10000=x"}));
  // The corpus's own budget: it ran out, and the search cannot be served.
  bool expired = false;
  EXPECT_TRUE(select("x", false, {nullptr, 1, &expired}).empty());
  EXPECT_TRUE(expired);
  EXPECT_EQ(corpus_.deadline_hits.load(), 1u);
}

}  // namespace
}  // namespace sorvik
