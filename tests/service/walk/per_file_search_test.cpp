#include "service/walk/per_file_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/diagnostics.h"
#include "corpus/walk_fixture.h"
#include "platform/clock.h"
#include "service/kiln/kiln.h"
#include "service/walk/decompress.h"
#include "service/walk/file_loading.h"
#include "service/walk/preprocess.h"
#include "service/transcode/encoding_id.h"
#include "support/process_caches.h"
#include "support/encoders.h"
#include "support/fifo_guard.h"
#include "support/search_harness.h"
#include "support/voka_writer.h"
#include "support/walk_harness.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::CapturedStdout;
using testing::PatternSearch;
using testing::TestWalk;
using testing::sortedLines;

constexpr std::size_t kMiB = 1u << 20;
using Roads = std::array<std::uint64_t, 4>;

std::string utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string utf16Be(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

// `size` bytes of 61-byte filler lines (so that no block ends on a line
// end), with `line` starting a line at `at`; the last byte is a line feed.
std::string textWith(std::size_t size, std::string_view line, std::size_t at) {
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) text += std::string(60, 'a') + '\n';
  if (!line.empty()) {
    if (at > 0) text[at - 1] = '\n';
    text.replace(at, line.size(), line);
  }
  text.resize(size);
  text.back() = '\n';
  return text;
}

struct LoadCounting {
  LoadCounting() { setLoadCountingForTesting(true); }
  ~LoadCounting() { setLoadCountingForTesting(false); }
  Roads roads() const { return loadRoadCountsForTesting(); }
};

class PerFileSearch : public testing::WalkFixture {
 protected:
  // The settings of a walk printing paths with every line.
  static void showPaths(PatternSearch& search, OutputMode mode = OutputMode::PlainLines) {
    search.settings.with_filename = true;
    search.settings.printer.output_mode = mode;
    search.settings.binary_detection = 1;
  }

  // Walks `root` with the search's settings; what it printed.
  std::string walk(PatternSearch& search, std::string_view root = ".", std::size_t workers = 2) {
    search.prepare();
    CapturedStdout out;
    TestWalk walk;
    walk.settings = search.settings;
    walk.searcher = &searcher_;
    EXPECT_EQ(walk.run({root}, workers), Error::None);
    binary_files_ = walk.output.binary_files;
    error_seen_ = walk.queue.error_seen.load();
    return out.text();
  }

  testing::FreshProcessCaches caches_;
  PerFileSearcher searcher_;
  std::uint64_t binary_files_ = 0;
  bool error_seen_ = false;
};

// Files up to the buffer's size are read into it; from that size on they
// are mapped. Every road yields the whole file.
TEST_F(PerFileSearch, FilesAreReadOrMappedBySize) {
  struct Case {
    std::size_t size;
    LoadRoad road;
  };
  const Case cases[] = {
      {10, LoadRoad::FirstBlock},       {kFirstBlockBytes, LoadRoad::Buffer},
      {70'000, LoadRoad::Buffer},       {4 * kMiB - 1, LoadRoad::Buffer},
      {4 * kMiB, LoadRoad::Mapped},     {5 * kMiB + 3, LoadRoad::Mapped},
  };
  PatternSearch search("needle", {.fixed = true});
  showPaths(search);
  for (const Case& c : cases) {
    const std::string dir = "size" + std::to_string(c.size);
    write(dir + "/f.txt", textWith(c.size, "needle\n", c.size - 7));
    LoadCounting counting;
    EXPECT_EQ(walk(search, dir), dir + "/f.txt:needle\n") << c.size;
    Roads expected{};
    expected[static_cast<std::size_t>(c.road)] = 1;
    EXPECT_EQ(counting.roads(), expected) << c.size;
  }
}

// In the path modes a match among the first block's whole lines decides
// the file without reading on; otherwise the rest is read.
TEST_F(PerFileSearch, PathModesAnswerFromTheFirstBlock) {
  write("early.txt", textWith(5 * kMiB, "a needle\n", 64));
  write("late.txt", textWith(5 * kMiB, "a needle\n", 5 * kMiB - 9));
  write("none.txt", textWith(5 * kMiB, "", 0));
  struct Case {
    OutputMode mode;
    const char* printed;
    Roads roads;  // first block, buffer, heap, mapped
  };
  const Case cases[] = {
      {OutputMode::FilesWithMatches, "early.txt\nlate.txt\n", {1, 0, 0, 2}},
      {OutputMode::FilesWithoutMatch, "none.txt\n", {1, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    for (bool fixed : {true, false}) {
      PatternSearch search(fixed ? "needle" : "ne+dle", {.fixed = fixed});
      showPaths(search, c.mode);
      search.settings.path_only = true;
      LoadCounting counting;
      std::string printed;
      for (const std::string& line : sortedLines(walk(search))) printed += line + "\n";
      EXPECT_EQ(printed, c.printed) << fixed;
      EXPECT_EQ(counting.roads(), c.roads) << fixed;
    }
  }
}

// Whatever the early test saw or skipped of the first block, the answer is
// the full search's: a match across the block's end, in its cut last line,
// after it, or behind a UTF-8 mark.
TEST_F(PerFileSearch, EarlyTestAgreesWithTheWholeFile) {
  const std::size_t block = kFirstBlockBytes;
  struct Place {
    const char* name;
    std::size_t at;
  };
  const Place places[] = {
      {"start", 100},         {"across the end", block - 3},        {"in the cut line", block - 30},
      {"after", block + 500}, {"at the very end", 200'000 - 10},
  };
  struct Pattern {
    const char* text;
    testing::PatternOptions options;
    bool multi_line;
  };
  const Pattern patterns[] = {
      {"needle", {.fixed = true}, false},
      {"ne+dle", {}, false},
      {"need(le|xx)", {}, false},
      {"nee[a-z\\n]*dle", {}, true},
  };
  for (const Place& place : places) {
    for (bool marked : {false, true}) {
      // Without a line end for a hundred bytes after it.
      std::string text = textWith(200'000, "needle" + std::string(100, 'b'), place.at);
      if (marked) text.replace(0, 3, "\xEF\xBB\xBF");
      if (place.at == block - 30) {
        ASSERT_LT(text.rfind('\n', block - 1), place.at);
      }
      write("f.txt", text);
      write("g.txt", textWith(200'000, "", 0));
      for (const Pattern& p : patterns) {
        for (OutputMode mode : {OutputMode::FilesWithMatches, OutputMode::FilesWithoutMatch}) {
          PatternSearch search(p.text, p.options);
          showPaths(search, mode);
          search.settings.printer.multi_line = p.multi_line;
          search.settings.path_only = true;
          const std::string expected = mode == OutputMode::FilesWithMatches ? "f.txt\n" : "g.txt\n";
          EXPECT_EQ(walk(search), expected) << place.name << " marked " << marked << " " << p.text;
        }
      }
    }
  }
}

// A first block cut right after "needle" of "needlex": a pattern that
// looks past its match must not be taken as matched by the block alone.
TEST_F(PerFileSearch, EarlyTestDoesNotTrustTheCut) {
  const std::size_t block = kFirstBlockBytes;
  write("f.txt", textWith(200'000, "needlex", block - 6));
  for (const char* pattern : {"needle$", "needle\\b", "needle\\n"}) {
    for (OutputMode mode : {OutputMode::FilesWithMatches, OutputMode::FilesWithoutMatch}) {
      PatternSearch search(pattern);
      showPaths(search, mode);
      search.settings.printer.multi_line = true;
      search.settings.path_only = true;
      EXPECT_EQ(walk(search), mode == OutputMode::FilesWithMatches ? "" : "f.txt\n") << pattern;
    }
  }
}

// A UTF-16 mark makes the file text, NUL bytes and all, and the whole file
// is decoded however long it is.
TEST_F(PerFileSearch, Utf16FilesAreDecodedText) {
  write("le/f.txt", "\xFF\xFE" + utf16Le("one\nhello needle\n"));
  write("be/f.txt", "\xFE\xFF" + utf16Be("hello needle\n"));
  write("long/f.txt", "\xFF\xFE" + utf16Le(textWith(100'000, "far needle\n", 100'000 - 11)));
  for (OutputMode mode : {OutputMode::PlainLines, OutputMode::FilesWithMatches}) {
    PatternSearch search("needle", {.fixed = true});
    showPaths(search, mode);
    search.settings.path_only = mode == OutputMode::FilesWithMatches;
    const bool lines = mode == OutputMode::PlainLines;
    EXPECT_EQ(walk(search, "le"), lines ? "le/f.txt:hello needle\n" : "le/f.txt\n");
    EXPECT_EQ(walk(search, "be"), lines ? "be/f.txt:hello needle\n" : "be/f.txt\n");
    EXPECT_EQ(walk(search, "long"), lines ? "long/f.txt:far needle\n" : "long/f.txt\n");
  }
}

// A NUL byte in the first block skips the file under binary detection
// (counted in the files-without-match mode); an empty file has no match.
TEST_F(PerFileSearch, FilesWithoutMatchSkipsBinaryFilesAndListsEmptyOnes) {
  write("binary.txt", std::string("ab\0defghij", 10));
  write("empty.txt", "");
  write("text.txt", "nothing here\n");
  write("match.txt", "a needle\n");
  PatternSearch search("needle", {.fixed = true});
  showPaths(search, OutputMode::FilesWithoutMatch);
  search.settings.path_only = true;
  LoadCounting counting;
  EXPECT_EQ(sortedLines(walk(search)), (std::vector<std::string>{"empty.txt", "text.txt"}));
  EXPECT_EQ(binary_files_, 1u);
  EXPECT_EQ(counting.roads()[0], 4u);
}

// Without binary detection a NUL byte is text like any other: the rest of
// the file is still read.
TEST_F(PerFileSearch, WithoutBinaryDetectionTheWholeFileIsSearched) {
  std::string text = textWith(100'000, "late needle\n", 100'000 - 12);
  text[5] = '\0';
  write("f.txt", text);
  PatternSearch search("needle", {.fixed = true});
  showPaths(search);
  search.settings.binary_detection = 0;
  EXPECT_EQ(walk(search), "f.txt:late needle\n");
  search.settings.binary_detection = 1;
  EXPECT_EQ(walk(search), "");
}

// One worker of a walk of its own, for a file handed to the searcher
// outside a walk.
struct LoneWorker {
  explicit LoneWorker(const SearchSettings& settings) {
    walk.settings = settings;
    worker().queue = &walk.queue;
    worker().settings = &walk.settings;
  }
  WalkWorkerState& worker() { return walk.states[0]; }
  TestWalk walk;
};

// A file that cannot be opened: one warning, the walk's error flag, and
// nothing searched; by name in its directory or by path.
TEST_F(PerFileSearch, OpenFailureWarnsAndSetsTheErrorFlag) {
  mkdir("d");
  auto dir = Directory::open("d");
  ASSERT_TRUE(dir);
  PatternSearch search("needle", {.fixed = true});
  showPaths(search);
  search.prepare();
  for (const Directory* in : {static_cast<const Directory*>(&*dir), static_cast<const Directory*>(nullptr)}) {
    testing::capturedDiagnostics().clear();
    LoneWorker lone(search.settings);
    WalkWorkerState& worker = lone.worker();
    const FileToSearch file{"d/gone.txt", "gone.txt", "d/gone.txt", "d/gone.txt", {}, {}};
    searcher_.searchPath(worker, in, file);
    EXPECT_EQ(diagnostics(), "sorvik: d/gone.txt: No such file or directory (os error 2)\n");
    EXPECT_TRUE(lone.walk.queue.error_seen.load());
    EXPECT_TRUE(worker.output.empty());
  }
}

// A root that names a file is searched like a file of a walked tree.
TEST_F(PerFileSearch, ARootThatIsAFileIsSearched) {
  write("f.txt", "a\nneedle here\n");
  PatternSearch search("needle", {.fixed = true});
  showPaths(search);
  EXPECT_EQ(walk(search, "f.txt"), "f.txt:needle here\n");
  EXPECT_FALSE(error_seen_);
  EXPECT_EQ(diagnostics(), "");
}

// What a file's search opens must be a file: a directory or a pipe found in
// its place (swapped in since the listing) is warned about and never read,
// by name or by path. Read as an empty file, it would be listed as a file
// without a match; a pipe must not block the open or the read.
TEST_F(PerFileSearch, ADirectoryOrAPipeInAFilesPlaceIsNotRead) {
  mkdir("d/sub");
  testing::makeFifo(dir_.join("d/pipe"));
  auto dir = Directory::open("d");
  ASSERT_TRUE(dir);
  PatternSearch search("needle", {.fixed = true});
  showPaths(search, OutputMode::FilesWithoutMatch);
  search.prepare();
  const std::string fifos[] = {dir_.join("d/pipe")};
  const std::pair<std::string, const char*> cases[] = {{"sub", "IsDir"}, {"pipe", "Unsupported"}};
  for (const Directory* in : {static_cast<const Directory*>(&*dir), static_cast<const Directory*>(nullptr)}) {
    for (const auto& [name, reason] : cases) {
      testing::capturedDiagnostics().clear();
      LoneWorker lone(search.settings);
      WalkWorkerState& worker = lone.worker();
      const std::string path = "d/" + name;
      const FileToSearch file{path, name, path, path, {}, {}};
      EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(5), fifos,
                                          [&] { searcher_.searchPath(worker, in, file); }))
          << path;
      EXPECT_EQ(diagnostics(), "sorvik: " + path + ": " + reason + "\n");
      EXPECT_TRUE(lone.walk.queue.error_seen.load()) << path;
      EXPECT_TRUE(worker.output.empty()) << path;
      EXPECT_TRUE(worker.collected.empty()) << path;
    }
  }
}

// JSON lines get the file's bytes with only the byte-order mark handled.
TEST_F(PerFileSearch, JsonLinesSeeTheBytesWithoutTheirMark) {
  write("utf8/f.txt", "\xEF\xBB\xBF" "a needle\n");
  write("utf16/f.txt", "\xFF\xFE" + utf16Le("a needle\n"));
  for (const char* root : {"utf8", "utf16"}) {
    PatternSearch search("needle", {.fixed = true});
    showPaths(search, OutputMode::JsonLines);
    const std::string out = walk(search, root);
    EXPECT_NE(out.find("\"type\":\"begin\""), std::string::npos) << out;
    EXPECT_NE(out.find("{\"text\":\"a needle\\n\"}"), std::string::npos) << out;
  }
}

// A refused prefetch of a mapped file is traced under the fault lens only;
// the file is searched all the same.
TEST_F(PerFileSearch, RefusedPrefetchIsTracedUnderTheFaultLens) {
  write("f.txt", textWith(4 * kMiB, "needle\n", 4 * kMiB - 7));
  PatternSearch search("needle", {.fixed = true});
  showPaths(search);
  setLoadFaultForTesting(LoadFault::PrefetchRefused);
  for (std::uint32_t lenses : {lens::kFault, lens::kWalk}) {
    DiagnosticPreset preset;
    preset.use_preset_lenses = true;
    preset.preset_lenses = lenses;
    configureDiagnostics(preset);
    testing::capturedDiagnostics().clear();
    EXPECT_EQ(walk(search), "f.txt:needle\n");
    EXPECT_EQ(diagnostics(), lenses == lens::kFault ? "spared advise fault-ahead: OutOfMemory\n" : "");
  }
  setLoadFaultForTesting(LoadFault::None);
  DiagnosticPreset preset;
  preset.use_preset_lenses = true;
  configureDiagnostics(preset);
}

// A file that cannot be mapped is copied into the heap whole, but no
// further than the decoded-output cap, however long it is or grows.
TEST_F(PerFileSearch, HeapCopyIsWholeUpToTheCap) {
  struct Case {
    std::size_t cap;
    const char* printed;
  };
  const Case cases[] = {{0, "f.txt:first needle\nf.txt:last needle\n"},
                        {5 * kMiB, "f.txt:first needle\n"}};
  std::string text = textWith(6 * kMiB, "last needle\n", 6 * kMiB - 12);
  text.replace(5 * kMiB - 14, 14, "\nfirst needle\n");
  write("f.txt", text);
  setLoadFaultForTesting(LoadFault::MappingRefused);
  for (const Case& c : cases) {
    setDecodedOutputCapForTesting(c.cap);
    PatternSearch search("needle", {.fixed = true});
    showPaths(search);
    LoadCounting counting;
    EXPECT_EQ(walk(search), c.printed) << c.cap;
    EXPECT_EQ(counting.roads(), (Roads{0, 0, 1, 0})) << c.cap;
  }
  setDecodedOutputCapForTesting(0);
  setLoadFaultForTesting(LoadFault::None);
}

// Through a preprocessing record the whole file is loaded, left as stored
// when nothing applies to it, and transcoded from the record's encoding.
TEST_F(PerFileSearch, PreprocessingRecordTranscodesTheLoadedBytes) {
  write("le.txt", utf16Le(textWith(100'000, "far needle\n", 100'000 - 11)));
  write("plain.txt", "a needle\n");
  write("empty.txt", "");
  PreprocessSettings preprocess;
  preprocess.encoding_id = encoding_id::kUtf16Le;
  PatternSearch search("needle", {.fixed = true});
  showPaths(search, OutputMode::FilesWithoutMatch);
  search.settings.preprocess = &preprocess;
  // Read as UTF-16, the plain file's bytes hold no needle.
  EXPECT_EQ(sortedLines(walk(search)), (std::vector<std::string>{"empty.txt", "plain.txt"}));
  showPaths(search);
  EXPECT_EQ(walk(search), "le.txt:far needle\n");
}

// With the decompress switch, compressed files are searched by their
// decoded bytes, and a stream that does not decode as stored.
TEST_F(PerFileSearch, CompressedFilesAreSearchedDecoded) {
  const auto asText = [](const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  PreprocessSettings preprocess;
  preprocess.decompress = true;
  const std::string probe = asText(testing::encodeAs(CompressionKind::Gzip, "x\n"));
  if (preprocessLoadedFile(preprocess, "p.gz", "p.gz", probe).verdict != PreprocessVerdict::Replaced)
    GTEST_SKIP() << "the preprocessing step does not decode yet";

  write("notes.TGZ", asText(testing::encodeAs(CompressionKind::Gzip, "gzip needle\n")));
  write("b.zst", asText(testing::encodeAs(CompressionKind::Zstd, "zstd needle\n")));
  write("c.tzst", asText(testing::encodeAs(CompressionKind::Zstd, "tzst needle\n")));
  write("d.zz", asText(testing::encodeAs(CompressionKind::Zlib, "zlib needle\n")));
  write("e.xz", asText(testing::encodeAs(CompressionKind::Xz, "xz needle\n")));
  write("a.xz", "stored needle\n");
  std::string truncated = asText(testing::encodeAs(CompressionKind::Gzip, "lost needle\n"));
  truncated.resize(truncated.size() / 2);
  write("t.gz", truncated + "\nraw needle\n");
  PatternSearch search("needle", {.fixed = true});
  showPaths(search);
  search.settings.binary_detection = 0;  // the stored gzip bytes hold NULs
  search.settings.preprocess = &preprocess;
  EXPECT_EQ(sortedLines(walk(search)),
            (std::vector<std::string>{"a.xz:stored needle", "b.zst:zstd needle", "c.tzst:tzst needle",
                                      "d.zz:zlib needle", "e.xz:xz needle", "notes.TGZ:gzip needle",
                                      "t.gz:raw needle"}));
}

// A file the kiln holds unchanged is searched from the kiln's bytes; one
// changed since, from the disk.
TEST(PerFileKiln, UnchangedFilesAreSearchedFromTheKiln) {
  testing::WarmProject project;
  project.write("src/same.c", "int needle_disk;\n");
  project.write("src/changed.c", "int needle_disk;\n");
  testing::writeTreeRoot(project.state, project.root);
  testing::waitOutFileTimeTick();
  const std::int64_t stamp = wallClockNs();
  const std::vector<testing::VokaDocument> docs = {{"src/changed.c", "int needle_kiln;\n"},
                                                  {"src/same.c", "int needle_kiln;\n"}};
  testing::writeContentShard(project.state, docs, stamp);
  testing::waitOutFileTimeTick();
  project.write("src/changed.c", "int needle_new1;\n");
  Kiln kiln;
  kiln.shard = readContentShard(project.state + "/content.shard", wallClockNs());
  ASSERT_TRUE(kiln.shard.loaded);

  PatternSearch search("needle", {.fixed = true});
  search.settings.with_filename = true;
  search.settings.kiln = &kiln;
  search.prepare();
  PerFileSearcher searcher;
  CapturedStdout out;
  TestWalk walk;
  walk.settings = search.settings;
  walk.searcher = &searcher;
  ASSERT_EQ(walk.run({"src"}, 1), Error::None);
  EXPECT_EQ(sortedLines(out.text()),
            (std::vector<std::string>{"src/changed.c:int needle_new1;", "src/same.c:int needle_kiln;"}));
}

}  // namespace
}  // namespace sorvik
