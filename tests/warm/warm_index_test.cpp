/*
 * Tests loading a warm index from a state directory, where the pair.gen pointer names a generation
 * or, when it names none, selects the flat layout. The fixtures build a five-document generation
 * with roots "." and "lib", and can add a codicil that rewrites two documents, adds a sixth and
 * marks one as always a candidate. The tests cover how the pointer is read and which names it may
 * hold. They check that damaged, special or oversized files are refused without an error or a
 * block, that a damaged required index is an error while a damaged optional sidecar is only
 * dropped, and that a loaded index outlives its files. The last test covers path lookups from a
 * working directory below the project root.
 */
#include "warm/warm_index.h"

#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

#include "warm/trigram_cover.h"
#include "config/diagnostics.h"
#include "support/fifo_guard.h"
#include "support/process_caches.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::VokaDocument;
using testing::VokaGeneration;

// Ids follow this order, 0 to 4; the last two texts are one and two bytes long, and ids 3 and 4
// are what the loader is expected to report as short_run_docs.
std::vector<VokaDocument> fixtureDocs() {
  return {{"a.c", "int main(void) { return 0; }\n"},
          {"lib/util.c", "static int helper(int x) { return x + 1; }\n"},
          {"README", "a project about helpers\n"},
          {"x", "q"},
          {"y", "zz"}};
}

// An empty name writes the flat layout, as the pointer tests use it.
VokaGeneration generation(std::string name) {
  VokaGeneration g;
  g.name = std::move(name);
  g.docs = fixtureDocs();
  g.roots = {".", "lib"};
  return g;
}

// Ids 1 and 2 get new texts, new.c joins as id 5, and id 2 is always a candidate; the loader takes
// the codicil only when its identity equals the generation name, so "g5 " with a trailing space is
// dropped.
testing::CodicilSpec codicilFor(std::string identity) {
  testing::CodicilSpec spec;
  spec.identity = std::move(identity);
  spec.changed_ids = {1, 2};
  spec.changed_texts = {"static long helper(long x) { return x; }\n", "now about zebras\n"};
  spec.added = {{"new.c", "int added(void);\n"}};
  spec.always_ids = {2};
  return spec;
}

// A generation with a codicil of its own name, written and loaded.
struct LoadedWithCodicil {
  VokaGeneration generation;
  std::string dir;
  Result<WarmIndex> index;
};

// The generation is returned along with the index so tests can read the codicil's texts and
// rewrite files in the directory.
LoadedWithCodicil loadWithCodicil(const std::string& state, const std::string& name) {
  VokaGeneration g = generation(name);
  g.codicil = codicilFor(name);
  std::string dir = testing::writeGeneration(state, g);
  return {g, dir, loadWarmIndexAt(state)};
}

// Copies each path into a string so whole lists compare with EXPECT_EQ.
std::vector<std::string> pathsOf(const WarmIndex& index) {
  return {index.paths.begin(), index.paths.end()};
}

// The pointer ends in CR LF and still names "g1", so both line-end bytes are stripped; no codicil
// was written, so none is valid.
TEST(WarmGeneration, NamedGenerationLoadsWithCrestAndShortRunDocs) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  testing::writeGeneration(state, generation("g1"));
  testing::writePairGen(state, "g1\r\n");
  auto index = loadWarmIndexAt(state);
  ASSERT_TRUE(index.ok()) << errorName(index.error());
  ASSERT_TRUE(index->loaded);
  EXPECT_EQ(index->generation, "g1");
  EXPECT_EQ(pathsOf(*index), (std::vector<std::string>{"a.c", "lib/util.c", "README", "x", "y"}));
  EXPECT_EQ(std::vector<std::string>(index->roots.begin(), index->roots.end()),
            (std::vector<std::string>{".", "lib"}));
  EXPECT_EQ(index->trigrams.doc_count, 5u);
  EXPECT_TRUE(index->crest.valid);
  ASSERT_TRUE(index->short_run_docs.has_value());
  EXPECT_EQ(*index->short_run_docs, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_FALSE(index->codicil.valid);
}

TEST(WarmGeneration, PointerRulesAndFlatLayout) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  VokaGeneration flat = generation("");
  // Four documents, so the path count shows which layout was loaded: 4 for flat, 5 for "g1".
  flat.docs.pop_back();
  flat.codicil = codicilFor("");  // never read in the flat layout
  flat.codicil->identity = "g1";
  testing::writeGeneration(state, flat);
  testing::writeGeneration(state, generation("g1"));

  struct Case {
    std::string pointer;
    std::string generation;  // empty: the flat layout
  };
  // The 128-byte cases show the cap: 127 'g' plus one newline is taken as a name, and since no
  // such generation exists nothing loads; add a second newline, giving 129 bytes, and the pointer
  // is read as the flat layout. The same happens to "g1" followed by 127 newlines.
  const Case cases[] = {
      {"g1\n", "g1"},
      {"g1\r\n\n", "g1"},
      {"\n\r\n", ""},
      {std::string(127, 'g') + "\n", "not loaded"},  // 128 bytes: a name, no such directory
      {std::string(127, 'g') + "\n\n", ""},
      {"g1" + std::string(127, '\n'), ""},  // 129 bytes with its line ends
  };
  for (const Case& c : cases) {
    testing::writePairGen(state, c.pointer);
    auto index = loadWarmIndexAt(state);
    ASSERT_TRUE(index.ok()) << c.pointer.size();
    if (c.generation == "not loaded") {
      EXPECT_FALSE(index->loaded);
      continue;
    }
    ASSERT_TRUE(index->loaded) << c.pointer.size();
    EXPECT_EQ(index->generation, c.generation);
    EXPECT_EQ(index->paths.size(), c.generation.empty() ? 4u : 5u);
    // Neither layout yields a codicil: the flat one never reads its own, and "g1" was written
    // without one.
    EXPECT_FALSE(index->codicil.valid);
  }
}

TEST(WarmGeneration, GenerationNameMustBeOnePlainComponent) {
  TempDir tmp;
  std::string state = tmp.join("p/.voka");
  // Real generations wherever an unsafe name would lead.
  testing::writeGeneration(tmp.join("p/.voka/gens/../escape"), generation(""));
  testing::writeGeneration(state, generation("ok"));
  // Placed at gens/a so that "a/gens/b" would find a real generation if the loader joined it as a
  // path.
  testing::writeGeneration(tmp.join("p/.voka/gens/a"), generation("b"));
  // "ok" exists, so the name with an embedded NUL would load if it were cut short at that byte.
  // Each refusal must leave the load ok but not loaded, rather than an error.
  const std::string names[] = {"..", ".", "../escape", "a/gens/b", std::string("ok\0x", 4), "a\\b"};
  for (const std::string& name : names) {
    testing::writePairGen(state, name);
    auto index = loadWarmIndexAt(state);
    ASSERT_TRUE(index.ok()) << name;
    EXPECT_FALSE(index->loaded) << name;
  }
  // Dots inside one component are allowed; only whole-component "." and ".." are refused above.
  EXPECT_TRUE(isPlainGenerationName("ok..fine"));
}

TEST(WarmGeneration, PointerChangedBetweenReadsDropsTheLoad) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  testing::writeGeneration(state, generation("g1"));
  testing::writeGeneration(state, generation("g2"));
  testing::writePairGen(state, "g1\n");
  for (std::string second : {"g2\n", "", "g1x"}) {
    // The hook runs between the loader's reads of the pointer. A different name, an empty pointer
    // (the flat layout) or a longer name with the same prefix each drop the whole load and leave
    // no paths.
    auto index = loadWarmIndexAt(state, [&] { testing::writePairGen(state, second); });
    ASSERT_TRUE(index.ok());
    EXPECT_FALSE(index->loaded) << second;
    EXPECT_TRUE(index->paths.empty());
    // Put the pointer back so each case starts from the same "g1".
    testing::writePairGen(state, "g1\n");
  }
  // The same name rewritten (line ends aside) keeps the load.
  auto same = loadWarmIndexAt(state, [&] { testing::writePairGen(state, "g1\r\n"); });
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->loaded);
}

TEST(WarmGeneration, MissingAndDamagedFiles) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  std::string dir = testing::writeGeneration(state, generation("g"));
  testing::VokaFiles files = testing::buildGenerationFiles(generation("g"));

  auto load = [&] { return loadWarmIndexAt(state); };
  // Paths: a list that fails what its form allows checking is refused, and
  // named: one fewer, an empty path (doubled separators), a control byte, a
  // path under no root, a last path without its NUL. So is a sound-looking
  // one that the crest was not built with: a name changed, two swapped.
  const std::string refused[] = {
      "a.c\0lib/util.c\0README\0x\0"s,
      "\0a.c\0\0lib/util.c\0README\0x\0y\0\0"s,
      "a.c\0lib/util.c\0READ\x1bME\0x\0y\0"s,
      "a.c\0/lib/util.c\0README\0x\0y\0"s,
      "a.c\0lib/util.c\0README\0x\0y"s,
      "a.c\0lib/util.c\0README\0x\0z\0"s,
      "lib/util.c\0a.c\0README\0x\0y\0"s,
  };
  for (const std::string& bytes : refused) {
    testing::writeFileByRename(dir + "/paths.list", bytes);
    auto index = load();
    ASSERT_TRUE(index.ok());
    EXPECT_FALSE(index->loaded);
    EXPECT_EQ(index->refused_file, dir + "/paths.list");
  }
  // Without a crest nothing binds the names: a changed one is taken.
  ::unlink((dir + "/crest.bin").c_str());
  testing::writeFileByRename(dir + "/paths.list", "a.c\0lib/util.c\0README\0x\0z\0"s);
  ASSERT_TRUE(load()->loaded);
  EXPECT_TRUE(load()->refused_file.empty());
  // Restore both files so the root checks below start from a sound generation.
  testing::writeFileByRename(dir + "/paths.list", files.paths);
  testing::writeFileByRename(dir + "/crest.bin", files.crest);

  // Under roots that do not hold them, sound paths are refused too; an
  // absolute root cannot be compared, and holds every path.
  testing::writeFileByRename(dir + "/roots.list", "src\0lib\0"s);
  EXPECT_FALSE(load()->loaded);
  testing::writeFileByRename(dir + "/roots.list", "/abs/project\0"s);
  EXPECT_TRUE(load()->loaded);
  testing::writeFileByRename(dir + "/roots.list", files.roots);

  // Roots: empty or absent give ".".
  for (const std::string& roots : {std::string(3, '\0'), std::string(65537, 'r')}) {
    testing::writeFileByRename(dir + "/roots.list", roots);
    auto index = load();
    ASSERT_TRUE(index.ok() && index->loaded);
    EXPECT_EQ(index->roots, std::vector<std::string_view>{"."});
    EXPECT_TRUE(index->roots_bytes.empty());
  }

  // Index: absent or empty is not loaded; a damaged one is an error.
  testing::writeFileByRename(dir + "/index.voka", "");
  EXPECT_FALSE(load()->loaded);
  // With one byte changed, the trailer no longer matches and the load reports Corrupt. After
  // re-signing, the trailer checks out and the same byte gives VersionMismatch instead.
  std::string bad = files.index;
  bad[8] = 2;
  testing::writeFileByRename(dir + "/index.voka", bad);
  EXPECT_EQ(load().error(), Error::Corrupt);
  bad.resize(bad.size() - kSignetBytes);
  appendSignet(bad);
  testing::writeFileByRename(dir + "/index.voka", bad);
  EXPECT_EQ(load().error(), Error::VersionMismatch);
  ::unlink((dir + "/index.voka").c_str());
  // A missing index is not an error: the load is simply not loaded.
  auto missing = load();
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->loaded);
}

// A FIFO in place of any file the loader reads is answered like that file
// being unreadable, at once.
TEST(WarmGeneration, SpecialFilesAreRefusedWithoutBlocking) {
  // A FIFO for pair.gen makes the loader fall back to the flat layout, which holds no index here.
  // A FIFO in place of index or paths stops the load, while one in place of roots or a sidecar
  // only leaves that part out.
  struct Case {
    const char* file;  // in the generation directory, or the state directory for pair.gen
    bool loaded;
  };
  const Case cases[] = {
      {"pair.gen", false},  // the flat layout, which holds no index here
      {"index.voka", false}, {"paths.list", false}, {"roots.list", true},
      {"crest.bin", true},   {"codicil.bin", true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    std::string state = tmp.join(".voka");
    VokaGeneration g = generation("g1");
    g.codicil = codicilFor("g1");
    std::string dir = testing::writeGeneration(state, g);
    testing::writePairGen(state, "g1\n");
    const std::string fifo = (std::string_view(c.file) == "pair.gen" ? state : dir) + "/" + c.file;
    testing::makeFifo(fifo);
    // Starts as an error so that a load that never ran fails the ASSERT below.
    Result<WarmIndex> index = Error::Unexpected;
    const std::string fifos[] = {fifo};
    // A load that blocks on opening or reading the FIFO would miss the five-second bound.
    EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(5), fifos, [&] { index = loadWarmIndexAt(state); }))
        << c.file << " blocked the load";
    ASSERT_TRUE(index.ok()) << c.file << ": " << errorName(index.error());
    EXPECT_EQ(index->loaded, c.loaded) << c.file;
    if (!index->loaded) continue;
    const std::string_view file = c.file;
    // Only the sidecar that was replaced is dropped; the other stays valid.
    EXPECT_EQ(index->crest.valid, file != "crest.bin") << c.file;
    EXPECT_EQ(index->codicil.valid, file != "codicil.bin") << c.file;
    if (file == "roots.list") {
      EXPECT_EQ(index->roots, std::vector<std::string_view>{"."});
    }
  }

  TempDir tmp;
  std::string fifo = tmp.join("built.ns");
  testing::makeFifo(fifo);
  // Preset to a value, so an empty result shows that readBuiltStamp refused the FIFO.
  std::optional<std::int64_t> stamp = 1;
  const std::string fifos[] = {fifo};
  EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(5), fifos, [&] { stamp = readBuiltStamp(fifo); }));
  EXPECT_FALSE(stamp.has_value());
}

// A file far larger than any generation is refused from its size, before
// it is mapped or a byte of it read.
TEST(WarmGeneration, OversizedIndexFileIsRefusedUnread) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  std::string dir = testing::writeGeneration(state, generation("g1"));
  testing::writePairGen(state, "g1\n");
  // 20ll << 30 is 21474836480 bytes, made sparse by truncate. mapIndexFile reports FileTooBig, but
  // the loader turns that into not loaded rather than an error.
  ASSERT_EQ(::truncate((dir + "/index.voka").c_str(), 20ll << 30), 0);
  EXPECT_EQ(mapIndexFile(dir + "/index.voka").error(), Error::FileTooBig);
  auto index = loadWarmIndexAt(state);
  ASSERT_TRUE(index.ok());
  EXPECT_FALSE(index->loaded);
}

TEST(WarmGeneration, EverySingleByteFlipIsRefused) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  VokaGeneration g = generation("g");
  g.codicil = codicilFor("g");
  std::string dir = testing::writeGeneration(state, g);
  testing::VokaFiles files = testing::buildGenerationFiles(g);
  {
    auto whole = loadWarmIndexAt(state);
    ASSERT_TRUE(whole.ok() && whole->loaded && whole->crest.valid && whole->codicil.valid);
  }
  // Every byte in the long run; by default every seventh.
  const std::size_t stride = testing::longTests() ? 1 : 7;
  auto flips = [&](const char* name, const std::string& original, auto check) {
    for (std::size_t i = 0; i < original.size(); i += stride) {
      std::string flipped = original;
      // XOR with 0x10 changes exactly one bit of one byte.
      flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
      testing::writeFileByRename(dir + "/" + name, flipped);
      auto index = loadWarmIndexAt(state);
      check(index, i);
    }
    // Restoring the file after its flips means the next file is checked with every other file
    // intact.
    testing::writeFileByRename(dir + "/" + name, original);
  };
  // The required index: an error. The optional crest and codicil: left out.
  flips("index.voka", files.index, [](auto& index, std::size_t i) {
    EXPECT_FALSE(index.ok()) << i;
  });
  flips("crest.bin", files.crest, [](auto& index, std::size_t i) {
    ASSERT_TRUE(index.ok() && index->loaded) << i;
    // The short-run ids come from the crest, so they go with it; the codicil still loads.
    EXPECT_FALSE(index->crest.valid) << i;
    EXPECT_FALSE(index->short_run_docs.has_value()) << i;
    EXPECT_TRUE(index->codicil.valid) << i;
  });
  flips("codicil.bin", files.codicil, [](auto& index, std::size_t i) {
    ASSERT_TRUE(index.ok() && index->loaded) << i;
    EXPECT_FALSE(index->codicil.valid) << i;
    EXPECT_EQ(index->paths.size(), 5u) << i;
    // Without the codicil there is no rebuild: five paths, and the generation's own crest counting
    // 5.
    EXPECT_EQ(index->crest.doc_count, 5u) << i;
  });
  // Paths carry no trailer of their own; the crest's binding refuses them.
  flips("paths.list", files.paths, [&](auto& index, std::size_t i) {
    ASSERT_TRUE(index.ok()) << i;
    EXPECT_FALSE(index->loaded) << i;
    EXPECT_EQ(index->refused_file, dir + "/paths.list") << i;
  });
}

TEST(WarmGeneration, CodicilExtendsPathsAndRebuildsTheCrest) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  auto [g, dir, index] = loadWithCodicil(state, "g5");
  ASSERT_TRUE(index.ok() && index->loaded);
  ASSERT_TRUE(index->codicil.valid);
  EXPECT_EQ(pathsOf(*index), (std::vector<std::string>{"a.c", "lib/util.c", "README", "x", "y", "new.c"}));
  ASSERT_TRUE(index->crest.valid);
  EXPECT_EQ(index->crest.doc_count, 6u);
  EXPECT_EQ(index->crest.max_rank, 4);
  // The rebuilt crest lives in the index's own crest_buffer, not in the bytes read from crest.bin.
  EXPECT_EQ(index->crest_bytes.size(), 0u);
  EXPECT_GT(index->crest_buffer.size(), 0u);
  // Short-run documents come from the generation's own crest.
  EXPECT_EQ(*index->short_run_docs, (std::vector<std::uint32_t>{3, 4}));
  // The expected value of one crest record, for rank r and class c, computed from text alone.
  auto record = [](std::string_view text, std::size_t r, std::size_t c) {
    std::string rec = testing::crestRecordOf(text);
    return crestRecordValue({reinterpret_cast<const std::uint8_t*>(rec.data()), rec.size()}, r, c);
  };
  const CrestView& crest = index->crest;
  for (std::size_t c = 0; c < kCrestClasses; ++c) {
    for (std::size_t r = 0; r < 4; ++r) {
      // Lanes are class-major with four ranks each; for example class 1, rank 2 is lane 6.
      std::size_t lane = c * 4 + r;
      EXPECT_EQ(crestValue(crest, lane, 0), record(fixtureDocs()[0].text, r, c));
      EXPECT_EQ(crestValue(crest, lane, 1), record(g.codicil->changed_texts[0], r, c));
      // Always-candidate id 2 holds 0xFFFF in every lane, whatever its text.
      EXPECT_EQ(crestValue(crest, lane, 2), 0xFFFF) << "always-candidate";
      EXPECT_EQ(crestValue(crest, lane, 5), record("int added(void);\n", r, c));
    }
  }
  // Another identity, or the flat layout: no codicil.
  testing::writeFileByRename(dir + "/codicil.bin", testing::buildCodicilFile(5, codicilFor("g5 ")));
  auto other = loadWarmIndexAt(state);
  ASSERT_TRUE(other.ok() && other->loaded);
  EXPECT_FALSE(other->codicil.valid);
  EXPECT_EQ(other->paths.size(), 5u);
}

TEST(WarmGeneration, RefusedCrestNotesOnceUnderTheIndexLens) {
  // Static so the captureless lambda passed as the target can append to it.
  static std::string captured;
  captured.clear();
  setDiagnosticTargetForTest([](std::string_view bytes) { captured.append(bytes); });
  TempDir tmp;
  std::string state = tmp.join(".voka");
  VokaGeneration g = generation("g");
  std::string dir = testing::writeGeneration(state, g);
  // A crest of another rank than the loader reads.
  testing::VokaFiles files = testing::buildGenerationFiles(g);
  // Built for rank 2, which the loader does not read, so the crest is refused while the index
  // still loads.
  testing::writeFileByRename(dir + "/crest.bin", testing::buildCrestFile(g.docs, files.index, files.paths, 2));

  setenv("VOKA_TRACE", "walk", 1);
  // Diagnostics are configured again after each VOKA_TRACE change, because the load below reads
  // the settings then in force.
  configureDiagnostics({});
  auto quiet = loadWarmIndexAt(state);
  ASSERT_TRUE(quiet.ok() && quiet->loaded);
  EXPECT_FALSE(quiet->crest.valid);
  // Under the "walk" lens, the refusal makes no note.
  EXPECT_EQ(captured, "");

  setenv("VOKA_TRACE", "index", 1);
  configureDiagnostics({});
  auto noted = loadWarmIndexAt(state);
  ASSERT_TRUE(noted.ok() && noted->loaded);
  EXPECT_FALSE(noted->crest.valid);
  EXPECT_FALSE(noted->short_run_docs.has_value());
  // The exact match shows the note was written once.
  EXPECT_EQ(captured, "sorvik: crest sidecar refused \xE2\x80\x94 sieve stands down for this load\n");
  // Clear the environment and the target so later tests run with the default diagnostics.
  unsetenv("VOKA_TRACE");
  configureDiagnostics({});
  setDiagnosticTargetForTest(nullptr);
}

TEST(WarmGeneration, FilesReplacedAfterLoadingDoNotDisturbIt) {
  TempDir tmp;
  std::string state = tmp.join(".voka");
  auto [g, dir, index] = loadWithCodicil(state, "g");
  ASSERT_TRUE(index.ok() && index->loaded);
  // The other tool rewrites every file of the generation by rename, smaller.
  VokaGeneration smaller = generation("g");
  smaller.docs.resize(1);
  // The index keeps reading what it loaded, even after a smaller generation and a junk codicil
  // have replaced the files by rename.
  testing::writeGeneration(state, smaller);
  testing::writeFileByRename(dir + "/codicil.bin", "gone");
  auto cover = coverCandidatesForLiteral(*index, "helper");
  ASSERT_TRUE(cover.ok());
  // Id 1's codicil text still contains "helper". README (id 2) was changed to zebras, but it comes
  // back as an always candidate.
  EXPECT_EQ(*cover, (std::vector<std::uint32_t>{1, 2}));  // 2: always a candidate
  EXPECT_EQ(index->paths[1], "lib/util.c");
  // After the move, paths and cover queries still read correctly, including codicil id 5.
  WarmIndex moved = std::move(*index);
  EXPECT_EQ(moved.paths[5], "new.c");
  EXPECT_EQ(*coverCandidatesForLiteral(moved, "added"), (std::vector<std::uint32_t>{2, 5}));
}

TEST(DocPathTable, FindsPathsFromBelowTheProjectRoot) {
  // Each test needs a fresh process cache so the project root is found again from the working
  // directory set below.
  testing::FreshProcessCaches fresh;  // the project root is found from below it
  TempDir tmp;
  tmp.mkdir("proj/.voka");
  tmp.mkdir("proj/lib/deep");
  std::vector<std::string_view> paths = {"a.c", "lib/util.c", "lib", "README"};
  DocPathTable table = buildDocPathTable(paths);
  // Four paths give 8 slots, and 1000 below give 2048; each is at least twice the path count.
  EXPECT_EQ(table.slots.size(), 8u);
  char previous[4096];
  ASSERT_TRUE(::getcwd(previous, sizeof previous));
  // From proj/lib, docIdForPath resolves against the working directory. So "util.c" is lib/util.c
  // (id 1), "." is "lib" (id 2), and "a.c" would be lib/a.c, which is absent. docIdForProjectPath
  // instead takes paths from the project root.
  ASSERT_EQ(::chdir(tmp.join("proj/lib").c_str()), 0);
  EXPECT_EQ(docIdForPath(table, paths, "util.c"), 1u);
  EXPECT_EQ(docIdForPath(table, paths, "."), 2u);
  EXPECT_EQ(docIdForPath(table, paths, "a.c"), std::nullopt);
  EXPECT_EQ(docIdForProjectPath(table, paths, "README"), 3u);
  EXPECT_EQ(docIdForProjectPath(table, paths, "READMEx"), std::nullopt);
  // Restore the directory so later tests are not run from inside a removed temporary tree.
  ASSERT_EQ(::chdir(previous), 0);
  // A crowded table still finds every path.
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("dir/" + std::to_string(i) + ".c");
  std::vector<std::string_view> views(many.begin(), many.end());
  DocPathTable big = buildDocPathTable(views);
  EXPECT_EQ(big.slots.size(), 2048u);
  for (std::uint32_t i = 0; i < views.size(); ++i) EXPECT_EQ(docIdForProjectPath(big, views, views[i]), i);
}

}  // namespace
}  // namespace sorvik
