/*
 * Tests of loading a project into a warm corpus: the walk's files decoded into a kiln of paths and
 * contents, with per-file NUL scans, crests, postings and the list of excluded files, and a
 * content shard whose unchanged entries replace disk reads. Loaded pairs a corpus with its load
 * error, and ShardProject writes three files, a tree root and a stamp, then builds shards over
 * those files. The shard tests clear process caches before each load. Whether an entry was reused
 * is read from the shard's kiln_ids through kilnFileId.
 */
#include "service/kiln/warm_corpus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/fs.h"
#include "support/fifo_guard.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/test_scale.h"
#include "support/voka_writer.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::VokaDocument;

// Borrows s without copying, so the returned span is only valid while s lives.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Longer than one tick of the clock that stamps files.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

using Project = testing::WarmProject;

// The corpus sits behind a unique_ptr, so moving a Loaded moves only the pointer and the corpus
// keeps one address.
struct Loaded {
  std::unique_ptr<WarmCorpus> corpus = std::make_unique<WarmCorpus>();
  Error error = Error::None;

  // Path -> content, for comparing whole kilns.
  std::map<std::string, std::string> files() const {
    // Keyed by path, so two kilns compare equal whatever order their files were walked in.
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < corpus->kiln.paths.size(); ++i)
      out[std::string(corpus->kiln.paths[i])] = std::string(corpus->kiln.contents[i]);
    return out;
  }
  // Whether the file's bytes were taken from the shard, not read from disk.
  bool fromShard(std::string_view path) const {
    // A path the kiln does not hold counts as not taken; otherwise its id is searched for among
    // the ids the shard supplied.
    const auto id = kilnFileId(*corpus, path);
    if (!id) return false;
    const auto& taken = corpus->kiln.shard.kiln_ids;
    return std::find(taken.begin(), taken.end(), *id) != taken.end();
  }
};

// The error is both kept and expected to be None, so a failed load is reported here while the
// caller still gets the corpus as loaded.
Loaded load(std::span<const std::string_view> roots = {}) {
  Loaded loaded;
  loaded.error = loadKiln(roots, *loaded.corpus);
  EXPECT_EQ(loaded.error, Error::None) << errorName(loaded.error);
  return loaded;
}

TEST(WarmCorpusLoad, HoldsTheWalkedFiles) {
  Project project;
  project.write(".gitignore", "*.log\n");
  project.write("src/a.c", "int a;\n");
  project.write("src/b.c", "int b;\n");
  project.write("build.log", "ignored\n");
  project.write(".hidden", "hidden\n");
  project.write("only_utf8_mark.txt", "\xEF\xBB\xBF");
  project.write("only_utf16_mark.txt", "\xFF\xFE");
  project.write("utf8_mark.txt", "\xEF\xBB\xBFmarked\n");
  project.write("utf16le.txt", std::string("\xFF\xFEh\0\xE9\0l\0l\0o\0\n\0", 14));
  project.write("utf16be.txt", std::string("\xFE\xFF\0h\0i", 6));
  // 3D D8 is a lone high surrogate and 41 a trailing odd byte; the expected content below is the
  // single UTF-8 replacement character EF BF BD.
  project.write("broken_utf16.txt", std::string("\xFF\xFE\x3D\xD8\x41", 5));  // lone surrogate, odd length
  std::string with_nul(100, 'x');
  with_nul += std::string("\0after", 6);
  project.write("nul.bin", with_nul);
  project.write("empty.txt", "");
  // Written with CR LF so that the generation checked below, "g1", shows the line end stripped.
  testing::writePairGen(project.state, "g1\r\n");

  // Taken before the load so reconciled_at_ns can be bounded on both sides.
  const std::int64_t before = fileTimeFloorNs();
  const Loaded loaded = load();
  const WarmCorpus& corpus = *loaded.corpus;
  const Kiln& kiln = corpus.kiln;
  // Left out: the dot files, the ignored log, the empty file and the files that are nothing but a
  // byte-order mark; the UTF-16 files come back as UTF-8.
  EXPECT_EQ(loaded.files(), (std::map<std::string, std::string>{
                                {"src/a.c", "int a;\n"},
                                {"src/b.c", "int b;\n"},
                                {"utf8_mark.txt", "marked\n"},
                                {"utf16le.txt", "h\xC3\xA9llo\n"},
                                {"utf16be.txt", "hi"},
                                {"broken_utf16.txt", "\xEF\xBF\xBD"},
                                {"nul.bin", with_nul},
                            }));
  EXPECT_FALSE(kiln.shard.loaded);  // there is no shard

  // paths, contents, nul_scans and crests run in parallel, one entry per file id.
  const std::size_t n = kiln.paths.size();
  ASSERT_EQ(kiln.contents.size(), n);
  ASSERT_EQ(kiln.nul_scans.size(), n);
  ASSERT_EQ(kiln.crests.size(), n);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A file's id is its position in paths.
    EXPECT_EQ(kilnFileId(corpus, kiln.paths[i]), i) << kiln.paths[i];
    EXPECT_EQ(kiln.crests[i].lanes, computeFileCrest(bytesOf(kiln.contents[i])).lanes);
    const bool nul = kiln.paths[i] == "nul.bin";
    EXPECT_EQ(kiln.nul_scans[i].found, nul) << kiln.paths[i];
    if (nul) {
      // The NUL follows exactly 100 'x' bytes.
      EXPECT_EQ(kiln.nul_scans[i].offset, 100u);
    }
    total += kiln.contents[i].size();
  }
  EXPECT_EQ(kiln.total_bytes, total);
  EXPECT_FALSE(kilnFileId(corpus, "build.log"));

  ASSERT_TRUE(corpus.postings.usable);
  EXPECT_EQ(corpus.postings.view.doc_count, n);
  // The corpus postings must match a one-pass build over the kiln's contents in kiln order; only
  // the blobs are compared.
  auto expected_postings = buildPostingsOnePass(kiln.contents);
  ASSERT_TRUE(expected_postings.ok());
  EXPECT_TRUE(std::equal(corpus.postings.view.blob.begin(), corpus.postings.view.blob.end(),
                         expected_postings->view.blob.begin(), expected_postings->view.blob.end()));

  std::map<std::string, bool> excluded;
  for (const ExcludedFile& file : corpus.excluded_files) excluded[file.path] = file.by_rule;
  // by_rule is true only for build.log, matched by the *.log rule; the dot files are excluded
  // without a rule.
  EXPECT_EQ(excluded, (std::map<std::string, bool>{{".gitignore", false}, {".hidden", false}, {"build.log", true}}));

  EXPECT_EQ(corpus.generation, "g1");
  EXPECT_TRUE(corpus.roots.empty());
  EXPECT_GE(corpus.reconciled_at_ns, before);
  EXPECT_LE(corpus.reconciled_at_ns, wallClockNs());
  EXPECT_EQ(corpus.time_budget_ns, 0);
  EXPECT_TRUE(corpus.overlay.empty());
  EXPECT_EQ(corpus.pending.limit, 4096u);
}

// Different spellings of one root select the same files, while corpus->roots keeps each root as it
// was given.
TEST(WarmCorpusLoad, RootsAreSpeltAsTheCollectorSpellsThem) {
  Project project;
  project.write("src/a.c", "int a;\n");
  project.write("top.c", "int top;\n");
  const std::pair<std::vector<std::string_view>, std::vector<std::string>> cases[] = {
      {{}, {"src/a.c", "top.c"}},
      {{"."}, {"src/a.c", "top.c"}},
      {{"src/"}, {"src/a.c"}},
      {{"./src"}, {"src/a.c"}},
      {{"src", "top.c"}, {"src/a.c", "top.c"}},
  };
  for (const auto& [roots, paths] : cases) {
    const Loaded loaded = load(roots);
    std::vector<std::string> got;
    for (const auto& [path, content] : loaded.files()) got.push_back(path);
    // files() is ordered by path, so got comes out sorted like the expected lists.
    EXPECT_EQ(got, paths) << (roots.empty() ? "(none)" : roots[0]);
    EXPECT_EQ(loaded.corpus->roots, std::vector<std::string>(roots.begin(), roots.end()));
  }
}

TEST(WarmCorpusLoad, GenerationPointer) {
  // Trailing CR and LF are stripped; 128 bytes are kept whole while 129 yield no generation, as
  // does a missing pointer file.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ""},
      {"g1\r\n", "g1"},
      {"g2\n\n\r", "g2"},
      {std::string(128, 'x'), std::string(128, 'x')},
      {std::string(129, 'x'), ""},
  };
  for (const auto& [content, generation] : cases) {
    Project project;
    project.write("a.c", "int a;\n");
    if (content) testing::writePairGen(project.state, *content);
    EXPECT_EQ(load().corpus->generation, generation);
  }
}

// Special files in place of walked files, and walked files that are gone,
// are left out without a blocked read.
TEST(WarmCorpusLoad, FilesGoneOrReplacedAfterTheWalk) {
  Project project;
  project.write("a.c", "int a;\n");
  project.write("b.c", "int b;\n");
  project.write("dir/c.c", "int c;\n");
  testing::makeFifo(project.root + "/fifo.c");
  std::unique_ptr<Loaded> loaded;
  const std::string fifos[] = {project.root + "/fifo.c", project.root + "/b.c"};
  // With fifo.c in the tree the load must still return within the time limit, and the FIFO is not
  // among the three files held.
  EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(20), fifos, [&] {
    loaded = std::make_unique<Loaded>(load());
  }));
  EXPECT_EQ(loaded->files().size(), 3u);

  // As if the walk had listed these before they changed.
  testing::makeFifo(project.root + "/b.c");
  // Handed straight to buildKiln with no shard: b.c is now a FIFO, gone.c does not exist, dir is a
  // directory and /dev/zero a device, so only a.c may remain.
  const std::string walked[] = {"a.c", "b.c", "gone.c", "dir", "fifo.c", "/dev/zero"};
  std::optional<Result<Kiln>> kiln;
  EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(20), fifos, [&] {
    kiln.emplace(buildKiln(walked, ShardView{}));
  }));
  ASSERT_TRUE(kiln->ok());
  ASSERT_EQ((*kiln)->paths.size(), 1u);
  EXPECT_EQ((*kiln)->paths[0], "a.c");
}

TEST(WarmCorpusLoad, LookupWithoutShardFindsNothing) {
  Project project;
  project.write("a.c", "int a;\n");
  const Loaded loaded = load();
  // With no shard loaded, no time, however extreme, and no path, empty or missing, yields a hit.
  for (std::int64_t t : {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, wallClockNs(), INT64_MAX}) {
    for (std::string_view path : {"a.c", "", "missing"}) {
      EXPECT_FALSE(kilnLookup(loaded.corpus->kiln, path, FileVersion{t, t, 7}));
    }
  }
}

// ---- the content shard ----

struct ShardProject : Project {
  // Sizes 7, 8 and 9 bytes, 24 in all; those numbers set the offsets and the single run used in
  // the tests below.
  std::vector<VokaDocument> docs = {{"a.c", "int a;\n"}, {"src/b.c", "int bb;\n"}, {"src/c.c", "int ccc;\n"}};
  std::int64_t stamp = 0;

  // The pause after writing puts every file's times strictly before the stamp taken next.
  ShardProject() {
    for (const VokaDocument& doc : docs) write(doc.path, doc.text);
    testing::writeTreeRoot(state, root);
    pause();
    stamp = wallClockNs();
  }
  // Built from the current docs, so editing docs and calling again yields a shard with the new
  // entries.
  std::string shard() const { return testing::buildContentShard(docs, stamp); }
  void writeShard(std::string_view bytes) const { testing::writeFileByRename(state + "/content.shard", bytes); }
  // Loads in a fresh process state and checks every file against the disk.
  Loaded loadChecked() const {
    // Expects the kiln to hold exactly the docs' texts, so docs must match what is on disk.
    testing::forgetProcessCaches();
    Loaded loaded = load();
    std::map<std::string, std::string> on_disk;
    for (const VokaDocument& doc : docs) on_disk[doc.path] = doc.text;
    EXPECT_EQ(loaded.files(), on_disk);
    return loaded;
  }
  std::size_t reused(const Loaded& loaded) const {
    std::size_t n = 0;
    for (const VokaDocument& doc : docs) n += loaded.fromShard(doc.path);
    return n;
  }
};

TEST(ContentShard, UnchangedFilesComeFromTheShard) {
  ShardProject project;
  project.writeShard(project.shard());
  const Loaded loaded = project.loadChecked();
  EXPECT_TRUE(loaded.corpus->kiln.shard.loaded);
  EXPECT_EQ(project.reused(loaded), 3u);

  // Replaced by rename after the load: the kiln keeps the old bytes.
  project.docs[0].text = "int changed;\n";
  project.writeShard(project.shard());
  EXPECT_EQ(loaded.corpus->kiln.contents[*kilnFileId(*loaded.corpus, "a.c")], "int a;\n");
}

// The kiln's bytes are its own: the shard truncated or rewritten in place
// after the load changes nothing the kiln holds or answers, and the load
// leaves the shard's file closed.
TEST(ContentShard, ChangedInPlaceAfterTheLoad) {
  ShardProject project;
  project.writeShard(project.shard());
  const Loaded loaded = project.loadChecked();
  const Kiln& kiln = loaded.corpus->kiln;
  ASSERT_EQ(project.reused(loaded), 3u);
  // The load leaves no open handle on the shard.
  EXPECT_FALSE(kiln.shard.file.valid());
  const std::string shard_path = project.state + "/content.shard";
  std::filesystem::resize_file(shard_path, 0);
  EXPECT_EQ(loaded.files(), (std::map<std::string, std::string>{
                                {"a.c", "int a;\n"}, {"src/b.c", "int bb;\n"}, {"src/c.c", "int ccc;\n"}}));
  const std::int64_t s = project.stamp;
  // A hit needs both times before the stamp and the 8-byte length of "int bb;\n".
  EXPECT_EQ(kilnLookup(kiln, "src/b.c", FileVersion{s - 1, s - 1, 8}), "int bb;\n");
  std::string other = project.shard();
  // Same length, different bytes, written through the existing inode so the load's copy is what is
  // under test.
  std::replace(other.begin(), other.end(), 'i', 'X');
  {
    // In place: the same inode, new bytes.
    FILE* file = std::fopen(shard_path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(other.data(), 1, other.size(), file), other.size());
    std::fclose(file);
  }
  EXPECT_EQ(kilnLookup(kiln, "src/b.c", FileVersion{s - 1, s - 1, 8}), "int bb;\n");
  EXPECT_EQ(loaded.files().at("a.c"), "int a;\n");
}

// A shard that shrinks between its header's check and the reads of its
// entries: the files whose entries are gone are read from disk.
TEST(ContentShard, ShrunkBeforeItsEntriesAreRead) {
  // Each round keeps 0, 20 or 40 bytes past content_at after the header has been read.
  for (const std::uint64_t keep : {std::uint64_t{0}, std::uint64_t{20}, std::uint64_t{40}}) {
    ShardProject project;
    project.writeShard(project.shard());
    testing::forgetProcessCaches();
    // Reading the header here and resizing afterwards makes the shard shrink between its check and
    // the entry reads in buildKiln.
    ShardView shard = readContentShard(project.state + "/content.shard", wallClockNs());
    ASSERT_TRUE(shard.loaded);
    std::filesystem::resize_file(project.state + "/content.shard", shard.content_at + keep);
    const std::string walked[] = {"a.c", "src/b.c", "src/c.c"};
    Result<Kiln> kiln = buildKiln(walked, std::move(shard));
    ASSERT_TRUE(kiln.ok());
    std::map<std::string, std::string> files;
    for (std::size_t i = 0; i < kiln->paths.size(); ++i) files[std::string(kiln->paths[i])] = kiln->contents[i];
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"a.c", "int a;\n"}, {"src/b.c", "int bb;\n"}, {"src/c.c", "int ccc;\n"}}))
        << keep;
    std::size_t taken = 0;
    for (std::uint32_t id : kiln->shard.kiln_ids) taken += id != kNotTaken;
    // The three entries form one run of 24 bytes: 0 or 20 bytes drop all three, 40 keep them all.
    EXPECT_EQ(taken, keep >= 24 ? 3u : 0u) << keep;  // one run of 24 bytes
  }
}

// Entries in another order than the walk's, empty entries of empty files,
// and a run broken by a file the shard does not hold: every file comes
// right, each unchanged one from the shard.
TEST(ContentShard, EntriesInAnyOrder) {
  ShardProject project;
  project.write("src/empty.c", "");
  project.write("src/new.c", "int fresh;\n");
  // Stamp taken anew so both new files' times fall before it; src/new.c has no entry and must come
  // from disk.
  pause();
  project.stamp = wallClockNs();
  std::vector<VokaDocument> docs = project.docs;
  docs.push_back({"src/empty.c", ""});
  // Entries written in reverse of the walk's order, with an empty entry for src/empty.c.
  std::reverse(docs.begin(), docs.end());
  project.writeShard(testing::buildContentShard(docs, project.stamp));
  testing::forgetProcessCaches();
  const Loaded loaded = load();
  EXPECT_EQ(loaded.files(), (std::map<std::string, std::string>{{"a.c", "int a;\n"},
                                                                {"src/b.c", "int bb;\n"},
                                                                {"src/c.c", "int ccc;\n"},
                                                                {"src/new.c", "int fresh;\n"}}));
  EXPECT_EQ(project.reused(loaded), 3u);
  EXPECT_FALSE(loaded.fromShard("src/new.c"));
  // Empty files are absent from paths and contents but listed in empty_paths.
  const auto& empties = loaded.corpus->kiln.empty_paths;
  EXPECT_EQ(std::vector<std::string>(empties.begin(), empties.end()), std::vector<std::string>{"src/empty.c"});
  EXPECT_TRUE(kilnHoldsEmpty(loaded.corpus->kiln, "src/empty.c"));
  EXPECT_FALSE(kilnHoldsEmpty(loaded.corpus->kiln, "src/new.c"));
}

// Any flaw of the shard as a whole: every file is read from disk.
TEST(ContentShard, RejectedShards) {
  // Overwrite 4 or 8 bytes of the shard at a byte offset, in the machine's byte order.
  const auto u32 = [](std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
  const auto u64 = [](std::string& s, std::size_t at, std::uint64_t v) { std::memcpy(s.data() + at, &v, 8); };
  struct Case {
    const char* name;
    std::function<void(ShardProject&, std::string&)> spoil;
  };
  // Header fields spoiled at byte 8 (stamp), 16 (file count) and the offset table from 32, one
  // 8-byte offset per file plus one: 0, 7, 15, 24 here.
  const Case cases[] = {
      {"tree.root names another tree",
       [](ShardProject& p, std::string&) { testing::writeFileByRename(p.state + "/tree.root", "/elsewhere\n"); }},
      {"tree.root ends with CR LF",
       [](ShardProject& p, std::string&) {
         // Even the true canonical root is rejected when the line ends with CR LF.
         testing::writeFileByRename(p.state + "/tree.root", std::filesystem::canonical(p.root).string() + "\r\n");
       }},
      {"stamp in the future",
       [&](ShardProject&, std::string& s) { u64(s, 8, static_cast<std::uint64_t>(wallClockNs() + 3600'000'000'000)); }},
      {"one byte more", [](ShardProject&, std::string& s) { s += 'x'; }},
      {"one byte less", [](ShardProject&, std::string& s) { s.pop_back(); }},
      {"no files", [&](ShardProject&, std::string& s) { u32(s, 16, 0); }},
      {"first offset not 0", [&](ShardProject&, std::string& s) { u64(s, 32, 1); }},
      {"last offset not C", [&](ShardProject&, std::string& s) { u64(s, 32 + 8 * 3, 22); }},
      {"decreasing offset", [&](ShardProject&, std::string& s) { u64(s, 32 + 8 * 1, 16); }},
      {"an offset past C", [&](ShardProject&, std::string& s) { u64(s, 32 + 8 * 2, 99); }},
      {"N - 1 names", [](ShardProject& p, std::string& s) {
         auto docs = p.docs;
         docs[2].path = "";  // the blob ends in a NUL: two names
         s = testing::buildContentShard(docs, p.stamp);
       }},
      {"N + 1 names", [](ShardProject& p, std::string& s) {
         auto docs = p.docs;
         // An embedded NUL splits one path into two, giving four names for three entries.
         docs[1].path = "src/b.c" + std::string("\0", 1) + "extra";
         s = testing::buildContentShard(docs, p.stamp);
       }},
      {"an empty name", [](ShardProject& p, std::string& s) {
         auto docs = p.docs;
         docs[1].path = "";
         s = testing::buildContentShard(docs, p.stamp);
       }},
  };
  // Each case starts from a fresh project, and loadChecked still demands the disk bytes for every
  // file.
  for (const Case& c : cases) {
    ShardProject project;
    std::string bytes = project.shard();
    c.spoil(project, bytes);
    project.writeShard(bytes);
    const Loaded loaded = project.loadChecked();
    EXPECT_FALSE(loaded.corpus->kiln.shard.loaded) << c.name;
    EXPECT_EQ(project.reused(loaded), 0u) << c.name;
  }
}

// Flaws of one entry: that file alone is read from disk (its mark handled there).
TEST(ContentShard, RejectedEntries) {
  struct Case {
    const char* name;
    std::string disk;   // the file on disk
    std::string entry;  // the shard's entry for it
    std::string kept;   // what the kiln holds
  };
  const Case cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBFint a;\n", "\xEF\xBB\xBFint a;\n", "int a;\n"},
      {"UTF-16LE mark", std::string("\xFF\xFEz\0", 4), std::string("\xFF\xFEz\0", 4), "z"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0z", 4), std::string("\xFE\xFF\0z", 4), "z"},
      {"empty entry", "int a;\n", "", "int a;\n"},
      {"size differs", "int a;\n", "int a;;\n", "int a;\n"},
      {"same size, other bytes", "int a;\n", "int z;\n", "int z;\n"},  // trusted: stamp and size hold
  };
  // a.c is rewritten, then the pause and a new stamp put its times before the stamp, so only the
  // entry's own contents decide its fate.
  for (const Case& c : cases) {
    ShardProject project;
    project.write("a.c", c.disk);
    pause();
    project.stamp = wallClockNs();
    project.docs[0].text = c.entry;
    project.writeShard(project.shard());
    project.docs[0].text = c.disk;
    testing::forgetProcessCaches();
    const Loaded loaded = load();
    EXPECT_EQ(loaded.files()["a.c"], c.kept) << c.name;
    // A file counts as taken exactly when the kept bytes are the entry's; a marked file is never
    // taken even though its entry equals the disk.
    EXPECT_EQ(loaded.fromShard("a.c"), c.kept == c.entry) << c.name;
    // A flaw in a.c's entry leaves the other entries usable.
    EXPECT_TRUE(loaded.fromShard("src/b.c")) << c.name;
  }
}

// Both times strictly before the stamp, and the length, decide a hit.
TEST(ContentShard, LookupTimesAndSize) {
  ShardProject project;
  project.writeShard(project.shard());
  const Loaded loaded = project.loadChecked();
  const Kiln& kiln = loaded.corpus->kiln;
  const std::int64_t s = project.stamp;
  struct Case {
    std::optional<std::int64_t> mtime, ctime;
    std::uint64_t size;
    bool hit;
  };
  // Hits only when both times are strictly below s and the size is 7; INT64_MIN and negative times
  // still hit, a missing time misses.
  const Case cases[] = {
      {s - 1, s - 1, 7, true},       {INT64_MIN, -5, 7, true},  {s, s - 1, 7, false},
      {s - 1, s, 7, false},          {s + 1, s - 1, 7, false},  {std::nullopt, s - 1, 7, false},
      {s - 1, std::nullopt, 7, false}, {s - 1, s - 1, 6, false}, {s - 1, s - 1, 8, false},
  };
  for (const Case& c : cases) {
    const auto hit = kilnLookup(kiln, "a.c", FileVersion{c.mtime, c.ctime, c.size});
    EXPECT_EQ(hit.has_value(), c.hit) << c.mtime.value_or(0) << " " << c.ctime.value_or(0) << " " << c.size;
    if (hit) {
      EXPECT_EQ(*hit, "int a;\n");
    }
  }
  EXPECT_FALSE(kilnLookup(kiln, "missing.c", FileVersion{s - 1, s - 1, 7}));
  // A corpus opened below the project root looks its paths up under its
  // place there, wherever the process stands later.
  std::unique_ptr<testing::ScopedCwd> below = std::make_unique<testing::ScopedCwd>(project.root + "/src");
  const Loaded from_below = load();
  below.reset();
  EXPECT_EQ(kilnLookup(from_below.corpus->kiln, "b.c", FileVersion{s - 1, s - 1, 8}), "int bb;\n");
  EXPECT_FALSE(kilnLookup(kiln, "b.c", FileVersion{s - 1, s - 1, 8}));
}

// A file written at the stamp is not taken as unchanged.
TEST(ContentShard, FileTimeAtTheStampIsRead) {
  ShardProject project;
  auto st = statPath(project.root + "/a.c");
  ASSERT_TRUE(st.ok());
  // The stamp equals a.c's latest time, which is not strictly before it, so a.c is read from disk
  // while the shard as a whole still loads.
  project.stamp = std::max(st->mtime_ns, st->ctime_ns);
  project.writeShard(project.shard());
  const Loaded loaded = project.loadChecked();
  EXPECT_TRUE(loaded.corpus->kiln.shard.loaded);
  EXPECT_FALSE(loaded.fromShard("a.c"));
}

// Whatever single byte of the header, offsets or paths is damaged, the load
// succeeds and every file holds its disk bytes or the entry named by its path.
TEST(ContentShard, DamagedBytes) {
  ShardProject project;
  const std::string good = project.shard();
  // 32 header bytes, 8 * 4 offset bytes and 19 name bytes (3+1+7+1+7), so bytes 0 to 82 are
  // damaged in turn.
  const std::size_t blob_end = 32 + 8 * (project.docs.size() + 1) + std::string("a.c\0src/b.c\0src/c.c", 19).size();
  for (std::size_t at = 0; at < blob_end; ++at) {
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ flip);
      project.writeShard(bytes);
      testing::forgetProcessCaches();
      Loaded loaded;
      // Called directly so a failure stops the test at the damaged byte.
      loaded.error = loadKiln({}, *loaded.corpus);
      ASSERT_EQ(loaded.error, Error::None) << at;
      const Kiln& kiln = loaded.corpus->kiln;
      ASSERT_EQ(kiln.paths.size(), project.docs.size()) << at;
      for (const VokaDocument& doc : project.docs) {
        const auto id = kilnFileId(*loaded.corpus, doc.path);
        ASSERT_TRUE(id) << doc.path;
        const std::string_view content = kiln.contents[*id];
        // A taken file must hold the bytes its path's entry names within the damaged shard; any
        // other file must hold its disk text.
        if (loaded.fromShard(doc.path)) {
          const auto entry = shardEntryId(kiln.shard, doc.path);
          ASSERT_TRUE(entry) << at;
          const std::uint64_t from = kiln.shard.content_at + shardEntryOffset(kiln.shard, *entry);
          EXPECT_EQ(std::string_view(bytes).substr(from, shardEntrySize(kiln.shard, *entry)), content) << at;
        } else {
          EXPECT_EQ(content, doc.text) << at;
        }
      }
    }
  }
}

TEST(ContentShard, LargeAndOddShards) {
  ShardProject project;
  // A path blob without a NUL is one name.
  std::vector<VokaDocument> one = {{"a.c", "int a;\n"}};
  project.writeShard(testing::buildContentShard(one, project.stamp));
  Loaded loaded = project.loadChecked();
  EXPECT_TRUE(loaded.fromShard("a.c"));

  // A great many tiny entries.
  std::vector<VokaDocument> many;
  const std::size_t count = testing::caseCount(200'000, 1'000'000);
  many.reserve(count + 3);
  for (std::size_t i = 0; i < count; ++i) many.push_back({"gen/f" + std::to_string(i), "x"});
  // The generated names have no file on disk, so only the three real files enter the kiln and are
  // taken from the shard.
  many.insert(many.end(), project.docs.begin(), project.docs.end());
  project.writeShard(testing::buildContentShard(many, project.stamp));
  loaded = project.loadChecked();
  EXPECT_TRUE(loaded.corpus->kiln.shard.loaded);
  EXPECT_EQ(project.reused(loaded), 3u);
}

}  // namespace
}  // namespace sorvik
