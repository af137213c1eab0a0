/*
 * Checks that trigram covers over a warm index never lose a document that holds the needle, and
 * how warmCandidates widens them with changed files. Random trees are written, loaded back as
 * generations, and each cover is compared with a brute-force substring search. A cover must be
 * strictly ascending and include every true match, and equal it exactly for a three-byte needle.
 * Small hand-built indexes pin exact answers for short, missing and repeated needles. The
 * warmCandidates tests run inside a Project, which changes the current directory, and pass their
 * own walk that lists files stamped since the build.
 */
#include "warm/trigram_cover.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "support/process_caches.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

using testing::TempDir;
using testing::VokaDocument;
using testing::VokaGeneration;

// A tree of small files over a narrow alphabet, so that trigrams are shared
// widely; a few files are too short to hold any trigram.
void writeRandomTree(const TempDir& tmp, std::mt19937& rng, int files) {
  // There is no 'z' in this alphabet, so needles that randomNeedle draws with a 'z' match nothing
  // in the base tree.
  const std::string alphabet = "abcd_ (\n1e";
  for (int i = 0; i < files; ++i) {
    // Every tenth file gets length i % 3, so files 0, 10, 20 and 30 have 0, 1, 2 and 0 bytes, too
    // short for a trigram; the others take 0 to 159 bytes and are spread over four directories by
    // i % 4.
    std::size_t length = i % 10 == 0 ? i % 3 : rng() % 160;
    std::string text;
    for (std::size_t j = 0; j < length; ++j) text += alphabet[rng() % alphabet.size()];
    tmp.write("tree/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", text);
  }
}

// Ids are positions in texts, pushed in order, so the list is ascending as std::includes requires.
std::vector<std::uint32_t> truthFor(std::span<const std::string> texts, std::string_view needle) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t d = 0; d < texts.size(); ++d)
    if (texts[d].find(needle) != std::string::npos) ids.push_back(d);
  return ids;
}

std::string randomNeedle(std::mt19937& rng, std::span<const std::string> texts) {
  // Half the needles are cut from a random text, 1 to 9 bytes and never longer than it, so they
  // match at least one document; the rest, and any draw that lands on an empty text, are 1 to 5
  // random bytes that may match nothing.
  if (rng() % 2 == 0) {
    const std::string& t = texts[rng() % texts.size()];
    if (!t.empty()) {
      std::size_t length = 1 + rng() % std::min<std::size_t>(t.size(), 9);
      // The start leaves room for the whole needle: a 5-byte text and a 3-byte needle give a start
      // from 0 to 2.
      return t.substr(rng() % (t.size() - length + 1), length);
    }
  }
  const std::string alphabet = "abcd_ (\n1ez";
  std::string needle;
  for (std::size_t j = 0, n = 1 + rng() % 5; j < n; ++j) needle += alphabet[rng() % alphabet.size()];
  return needle;
}

// Both lists must be sorted; true when every id of small is also in big.
bool includes(const std::vector<std::uint32_t>& big, const std::vector<std::uint32_t>& small) {
  return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

// A random tree read back as the documents of a generation named `name`.
VokaGeneration randomGeneration(const TempDir& tmp, std::mt19937& rng, int files, std::string name) {
  writeRandomTree(tmp, rng, files);
  VokaGeneration g;
  g.name = std::move(name);
  g.docs = testing::readFixtureTree(tmp.join("tree"));
  return g;
}

bool strictlyAscending(const std::vector<std::uint32_t>& ids) {
  // greater_equal finds the first pair that does not rise, so a duplicate fails as well as a
  // descent.
  return std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
}

TEST(TrigramCover, RandomNeedlesOverARealTreeAreCovered) {
  // A fixed seed gives the same tree and the same needles on every run.
  std::mt19937 rng(20261212);
  TempDir tmp;
  VokaGeneration g = randomGeneration(tmp, rng, 70, "r");
  testing::writeGeneration(tmp.join("tree/.voka"), g);
  auto index = loadWarmIndexAt(tmp.join("tree/.voka"));
  ASSERT_TRUE(index.ok() && index->loaded && index->crest.valid);
  std::vector<std::string> texts;
  for (const VokaDocument& d : g.docs) texts.push_back(d.text);

  int short_answered = 0;
  for (int round = 0; round < 600; ++round) {
    std::string needle = randomNeedle(rng, texts);
    auto truth = truthFor(texts, needle);
    auto cover = coverCandidatesForLiteral(*index, needle);
    // A needle under three bytes may be refused, and then only as too short; a short needle that
    // is answered must still be a full cover.
    if (needle.size() < 3 && !cover) {
      EXPECT_EQ(cover.error(), Error::NeedleTooShort);
      continue;
    }
    ASSERT_TRUE(cover.ok()) << needle;
    EXPECT_TRUE(strictlyAscending(*cover));
    EXPECT_TRUE(includes(*cover, truth)) << "needle '" << needle << "'";
    // A three-byte needle is a single trigram, so its posting list is exactly the documents that
    // contain it.
    if (needle.size() == 3) {
      EXPECT_EQ(*cover, truth) << "one trigram is answered exactly";
    }
    if (needle.size() < 3) ++short_answered;

    std::string other = randomNeedle(rng, texts);
    // The union works on the trigram table alone, so both needles must be at least three bytes; it
    // has to cover each needle's true matches.
    if (needle.size() >= 3 && other.size() >= 3) {
      std::string_view both[] = {needle, other};
      auto united = coverCandidatesForNeedles(index->trigrams, both);
      ASSERT_TRUE(united.ok());
      auto truth_other = truthFor(texts, other);
      EXPECT_TRUE(strictlyAscending(*united));
      EXPECT_TRUE(includes(*united, truth) && includes(*united, truth_other)) << needle << " | " << other;
    }
  }
  // Fails if, under this seed, no short needle was ever answered.
  EXPECT_GT(short_answered, 0) << "the short-needle path was never exercised";
}

TEST(TrigramCover, CodicilFoldCoversTheCurrentTexts) {
  std::mt19937 rng(77);
  TempDir tmp;
  VokaGeneration g = randomGeneration(tmp, rng, 40, "c");
  std::vector<std::string> texts;
  for (const VokaDocument& d : g.docs) texts.push_back(d.text);
  // Change a few documents and add new ones after the base index.
  testing::CodicilSpec spec;
  spec.identity = "c";
  // Docs 3, 8 and 21 get new texts that start with "zz", a byte missing from the base tree, so
  // needles with a 'z' can match them only through the codicil.
  for (std::uint32_t id : {3u, 8u, 21u}) {
    texts[id] = "zz" + texts[id] + "_qq(" + std::to_string(id);
    spec.changed_ids.push_back(id);
    spec.changed_texts.push_back(texts[id]);
  }
  // Doc 8 is also marked always, so every cover must list it, whether or not it matches.
  spec.always_ids = {8};
  // The added documents take the ids after the 40 base ones, 40 to 42, matching their positions in
  // texts.
  for (int j = 0; j < 3; ++j) {
    VokaDocument added{"new/n" + std::to_string(j), "qq" + std::string(j + 1, 'z') + "_e1"};
    spec.added.push_back(added);
    texts.push_back(added.text);
  }
  g.codicil = spec;
  testing::writeGeneration(tmp.join("tree/.voka"), g);
  auto index = loadWarmIndexAt(tmp.join("tree/.voka"));
  ASSERT_TRUE(index.ok() && index->loaded && index->codicil.valid);
  ASSERT_EQ(index->paths.size(), texts.size());

  for (int round = 0; round < 400; ++round) {
    std::string needle = randomNeedle(rng, texts);
    auto cover = coverCandidatesForLiteral(*index, needle);
    // Any refusal is accepted here only as NeedleTooShort, whatever the needle's length.
    if (!cover) {
      EXPECT_EQ(cover.error(), Error::NeedleTooShort);
      continue;
    }
    EXPECT_TRUE(strictlyAscending(*cover));
    EXPECT_TRUE(includes(*cover, truthFor(texts, needle))) << needle;
    EXPECT_TRUE(std::binary_search(cover->begin(), cover->end(), 8u)) << "always a candidate";
  }
}

// Three documents, hand-picked trigrams.
struct SmallIndex {
  // Trigrams: doc 0 has abc, bcx, cxy and xyz; doc 1 has abc and bcd; doc 2 has xyz and yzw.
  std::vector<VokaDocument> docs = {{"0", "abcxyz"}, {"1", "abcd"}, {"2", "xyzw"}};
  std::string bytes = testing::buildTrigramIndexFile(docs);
  TrigramIndexView view = *readTrigramIndex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
};

TEST(TrigramCover, EmptyAnswersAndShortNeedles) {
  SmallIndex small;
  std::vector<std::uint32_t> scratch;
  using L = std::vector<std::uint32_t>;
  // For abcq the trigram bcq is in no document; for bcdxyz, bcd is only in doc 1 and xyz only in
  // docs 0 and 2, so the intersection is empty; for abcxyz all four trigrams meet only in doc 0.
  EXPECT_EQ(*coverCandidatesForNeedle(small.view, "abcq", scratch), L{}) << "a missing trigram";
  EXPECT_EQ(*coverCandidatesForNeedle(small.view, "bcdxyz", scratch), L{}) << "never together";
  EXPECT_EQ(*coverCandidatesForNeedle(small.view, "abcxyz", scratch), L{0});
  EXPECT_EQ(coverCandidatesForNeedle(small.view, "ab", scratch).error(), Error::NeedleTooShort);
  std::string_view two[] = {"bcd", "yzw"};
  // Needle covers are unioned: bcd gives doc 1 and yzw gives doc 2, and a repeated needle adds no
  // duplicate id.
  EXPECT_EQ(*coverCandidatesForNeedles(small.view, two), (L{1, 2}));
  std::string_view same[] = {"abc", "abc"};
  EXPECT_EQ(*coverCandidatesForNeedles(small.view, same), (L{0, 1}));

  // short_runs is merged into every short answer as given, so the id 7 appears even when no
  // trigram matches, as with Q.
  std::vector<std::uint32_t> short_runs = {7};
  // A short needle matches documents whose trigrams contain it: d is only in bcd (doc 1), zw in
  // yzw (doc 2), and cx in bcx and cxy (doc 0).
  EXPECT_EQ(*coverCandidatesForShortNeedle(small.view, "d", short_runs), (L{1, 7}));
  EXPECT_EQ(*coverCandidatesForShortNeedle(small.view, "zw", short_runs), (L{2, 7}));
  EXPECT_EQ(*coverCandidatesForShortNeedle(small.view, "cx", short_runs), (L{0, 7}));
  EXPECT_EQ(*coverCandidatesForShortNeedle(small.view, "Q", short_runs), (L{7}));
  EXPECT_EQ(coverCandidatesForShortNeedle(small.view, "", short_runs).error(), Error::NeedleTooShort);

  // Without a crest a short needle cannot be covered.
  WarmIndex index;
  index.trigrams = small.view;
  EXPECT_EQ(coverCandidatesForLiteral(index, "cx").error(), Error::NeedleTooShort);
  // Once short_run_docs holds a list, even an empty one, a two-byte needle is answered: cx gives
  // doc 0.
  index.short_run_docs = std::vector<std::uint32_t>{};
  EXPECT_EQ(*coverCandidatesForLiteral(index, "cx"), L{0});
}

TEST(TrigramCover, CrowdedShortNeedleIsTooShort) {
  // Every document holds many trigrams with 'a': more than 8 postings per document.
  std::vector<VokaDocument> docs;
  // Each text has 18 trigrams, all distinct and all holding 'a', so "a" touches 18 keys with 4
  // postings each, 18 per document; "k" occurs only in jak, one posting per document, and is
  // answered.
  for (int i = 0; i < 4; ++i) docs.push_back({std::to_string(i), "abacadaeafagahaiajak"});
  std::string bytes = testing::buildTrigramIndexFile(docs);
  auto view = readTrigramIndex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(coverCandidatesForShortNeedle(*view, "a", {}).error(), Error::NeedleTooShort);
  EXPECT_EQ(*coverCandidatesForShortNeedle(*view, "k", {}), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(TrigramCover, UnionDocLists) {
  using L = std::vector<std::uint32_t>;
  L ids = {2, 6, 9, 10};
  // 6, present in three lists, appears once; the expected result holds the ids of the first, third
  // and fourth lists but not 0 or 3 from the second.
  EXPECT_EQ(unionDocLists({1, 6, 12}, L{0, 2, 3}, ids, L{6, 7}), (L{1, 2, 6, 7, 9, 10, 12}));
  EXPECT_EQ(unionDocLists({}, L{}, ids, L{}), L{});
  EXPECT_EQ(unionDocLists({4}, L{}, ids, L{}), L{4});
}

// The changed-files walk of these tests: every regular file under the roots
// (outside the state directory) modified or changed at or after `since`.
Error walkForTest(std::span<const std::string_view> roots, std::int64_t since,
                  std::vector<std::string>& out) {
  namespace fs = std::filesystem;
  // Roots are taken in the given order and each root's files are sorted, so the output is the same
  // on every run; the state directory is skipped without descending into it.
  for (std::string_view root : roots) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(std::string(root)); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() == ".voka") {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      // With the root "." the iterator yields "./src/b.c", which lexically_normal turns into
      // "src/b.c", the form the index paths use.
      std::string path = fs::path(it->path()).lexically_normal().generic_string();
      auto st = statPath(path);
      // A file whose stat fails is left out; either timestamp at or after since counts, so a
      // change of metadata alone also lists the file.
      if (st && (st->mtime_ns >= since || st->ctime_ns >= since)) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return Error::None;
}

// A project with a state directory and a loaded generation; the test runs in it.
struct Project {
  testing::FreshProcessCaches fresh;  // the state directory is found from the project
  TempDir tmp;
  std::string root = tmp.join("proj");
  std::string state = root + "/.voka";
  // Filled by getcwd and restored in the destructor; a working directory longer than 4096 bytes
  // fails the constructor's check.
  char previous[4096] = {};

  Project() {
    tmp.write("proj/src/a.c", "int alpha(void) { return 1; }\n");
    tmp.write("proj/src/b.c", "int beta(void) { return alpha(); }\n");
    tmp.write("proj/notes.md", "nothing to see\n");
    VokaGeneration g;
    g.name = "p";
    g.docs = testing::readFixtureTree(root);
    testing::writeGeneration(state, g);
    // The generation is written through absolute paths before the directory changes, so the load
    // in each test then finds it from the project.
    EXPECT_TRUE(::getcwd(previous, sizeof previous));
    EXPECT_EQ(::chdir(root.c_str()), 0);
  }
  ~Project() { EXPECT_EQ(::chdir(previous), 0); }
};

// Sleeps 30 ms so that the writes before and after the built stamp get distinct file times.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST(WarmCandidates, AddsFilesChangedSinceTheBuild) {
  Project project;
  // The built stamp falls between two pauses: a.c and notes.md are older than it, while the
  // rewritten b.c and the new new.c are younger.
  testing::writeTreeRoot(project.state, project.root);
  pause();
  testing::writeBuiltStamp(project.state, wallClockNs());
  pause();
  project.tmp.write("proj/src/b.c", "int beta(void) { return 2; }\n");
  project.tmp.write("proj/src/new.c", "int gamma;\n");
  auto index = loadWarmIndex();
  ASSERT_TRUE(index.ok() && index->loaded);
  ASSERT_EQ(index->paths.size(), 3u);  // notes.md, src/a.c, src/b.c
  std::string_view roots[] = {"."};
  std::string_view needles[] = {"alpha"};
  int walks = 0;
  auto walk = [&](std::span<const std::string_view> r, std::int64_t since, std::vector<std::string>& out) {
    ++walks;
    return walkForTest(r, since, out);
  };
  auto result = warmCandidates(*index, needles, roots, walk);
  ASSERT_TRUE(result.ok()) << errorName(result.error());
  EXPECT_EQ(walks, 1);
  EXPECT_TRUE(result->reconciled);
  // Paths are sorted, so notes.md is 0, src/a.c is 1 and src/b.c is 2. alpha is in a.c and in the
  // base text of b.c, giving 1 and 2; the changed b.c and the new src/new.c, appended as 3, are
  // added whether or not they still match.
  EXPECT_EQ(result->candidates, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(result->changed, (std::vector<std::uint32_t>{2, 3}));
  ASSERT_EQ(index->paths.size(), 4u);
  EXPECT_EQ(index->paths[3], "src/new.c");

  // Several needles, and a short one that makes every document a candidate.
  std::string_view several[] = {"gamma", "nothing"};
  auto both = warmCandidates(*index, several, roots, walk);
  ASSERT_TRUE(both.ok());
  // nothing matches notes.md (0), gamma matches no base document, and the changed 2 and 3 are
  // always added.
  EXPECT_EQ(both->candidates, (std::vector<std::uint32_t>{0, 2, 3}));
  std::string_view short_one[] = {"al", "alpha"};
  auto all = warmCandidates(*index, short_one, roots, walk);
  ASSERT_TRUE(all.ok());
  // Even when every document is a candidate, the changed list is still the two files found by the
  // walk.
  EXPECT_EQ(all->candidates, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(all->changed, (std::vector<std::uint32_t>{2, 3}));

  // The corpus's own walk finds the same files, in its own order.
  auto real = warmCandidates(*index, needles, roots);
  ASSERT_TRUE(real.ok()) << errorName(real.error());
  EXPECT_TRUE(real->reconciled);
  std::vector<std::uint32_t> changed = real->changed;
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{2, 3}));
  // The second reconcile finds src/new.c again and reuses its id 3.
  EXPECT_EQ(index->paths.size(), 4u) << "a known path is not appended twice";

  // The walk's errors reach the caller.
  auto failing = [](std::span<const std::string_view>, std::int64_t, std::vector<std::string>&) {
    return Error::AccessDenied;
  };
  // The walk's own error comes back unchanged instead of a fallback to every document.
  EXPECT_EQ(warmCandidates(*index, needles, roots, failing).error(), Error::AccessDenied);
}

TEST(WarmCandidates, UntrustedBuildTimeMakesEveryDocumentACandidate) {
  Project project;
  testing::writeTreeRoot(project.state, project.root);
  auto index = loadWarmIndex();
  ASSERT_TRUE(index.ok() && index->loaded);
  std::string_view roots[] = {"."};
  std::string_view needles[] = {"alpha"};
  int walks = 0;
  auto walk = [&](std::span<const std::string_view> r, std::int64_t since, std::vector<std::string>& out) {
    ++walks;
    return walkForTest(r, since, out);
  };
  const std::string built = project.state + "/built.ns";
  auto expectAll = [&](const char* what) {
    auto result = warmCandidates(*index, needles, roots, walk);
    ASSERT_TRUE(result.ok()) << what;
    EXPECT_FALSE(result->reconciled) << what;
    EXPECT_EQ(result->candidates, (std::vector<std::uint32_t>{0, 1, 2})) << what;
    EXPECT_TRUE(result->changed.empty()) << what;
  };
  expectAll("missing built.ns");
  testing::writeFileByRename(built, std::string(7, '\0'));
  expectAll("seven bytes");
  testing::writeFileByRename(built, std::string(65, '\0'));
  expectAll("65 bytes");
  // One hour ahead of the current clock, in nanoseconds.
  testing::writeBuiltStamp(project.state, wallClockNs() + 3'600'000'000'000);
  expectAll("a clock behind the stamp");
  EXPECT_EQ(walks, 0);
  // 64 bytes, the rest ignored: trusted.
  std::string stamp(64, '\x7f');
  // Only the first eight bytes are zeroed; the other 56 stay 0x7f and still leave the stamp
  // trusted, so the walk runs for the first time.
  std::memset(stamp.data(), 0, 8);
  testing::writeFileByRename(built, stamp);
  auto trusted = warmCandidates(*index, needles, roots, walk);
  ASSERT_TRUE(trusted.ok());
  EXPECT_TRUE(trusted->reconciled);
  EXPECT_EQ(walks, 1);
}

TEST(WarmCandidates, AnotherTreeMakesEveryDocumentACandidate) {
  Project project;
  TempDir elsewhere;
  // The recorded tree root names another directory, so the changed-files walk cannot be trusted
  // for this project.
  testing::writeTreeRoot(project.state, elsewhere.path());
  testing::writeBuiltStamp(project.state, wallClockNs());
  auto index = loadWarmIndex();
  ASSERT_TRUE(index.ok() && index->loaded);
  std::string_view roots[] = {"."};
  std::string_view needles[] = {"alpha"};
  auto result = warmCandidates(*index, needles, roots, walkForTest);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->reconciled);
  EXPECT_EQ(result->candidates, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(WarmCandidates, CoverErrorMakesEveryDocumentACandidate) {
  Project project;
  testing::writeTreeRoot(project.state, project.root);
  testing::writeBuiltStamp(project.state, wallClockNs());
  // Tables that pass the loader's checks over a list that does not decode:
  // the key "abc" in both documents, its second delta 0.
  std::vector<VokaDocument> docs = {{"x", "abc"}, {"y", "abc"}};
  std::string bytes = testing::buildTrigramIndexFile(docs);
  // Past the 32-byte header and one key's three 32-bit table entries (key, offset and count) lies
  // the only posting list; for ids 0 and 1 it starts 00 01.
  std::size_t blob_at = 32 + 12;
  ASSERT_EQ(bytes.substr(blob_at, 2), std::string("\x00\x01", 2));
  // Zeroing the second byte makes the second delta 0, which the decoder refuses, while parsing and
  // the table checks still pass.
  bytes[blob_at + 1] = 0;
  auto view = parseTrigramIndex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(view.ok());
  ASSERT_EQ(checkTrigramTables(*view), Error::None);
  WarmIndex index;
  // The view points into `bytes`, which lives until the end of the test.
  index.trigrams = *view;
  index.paths = {"x", "y"};
  index.loaded = true;
  std::string_view roots[] = {"."};
  std::string_view needles[] = {"abc"};
  auto none = [](std::span<const std::string_view>, std::int64_t, std::vector<std::string>&) {
    return Error::None;
  };
  auto result = warmCandidates(index, needles, roots, none);
  ASSERT_TRUE(result.ok());
  // The decode failure is not returned: both documents become candidates, and the reconcile with
  // the empty walk still counts.
  EXPECT_EQ(result->candidates, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(result->reconciled);
}

}  // namespace
}  // namespace sorvik
