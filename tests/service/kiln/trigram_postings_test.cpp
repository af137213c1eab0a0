#include "service/kiln/corpus_project.h"
#include "service/kiln/trigram_postings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/scoped_env.h"
#include "support/system_headers.h"
#include "support/test_scale.h"
#include "support/voka_writer.h"
#include "warm/trigram_cover.h"

namespace sorvik {
namespace {

using testing::ScopedEnv;

std::vector<std::string_view> viewsOf(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

KilnPostings onePass(const std::vector<std::string>& texts, const PostingsLimits& limits = {}) {
  auto built = buildPostingsOnePass(viewsOf(texts), limits);
  EXPECT_TRUE(built.ok());
  return built ? std::move(*built) : KilnPostings{};
}

KilnPostings parallel(const std::vector<std::string>& texts, const PostingsBuildOptions& options = {}) {
  auto built = buildPostingsParallel(viewsOf(texts), options);
  EXPECT_TRUE(built.ok());
  return built ? std::move(*built) : KilnPostings{};
}

template <class T>
std::vector<T> copyOf(std::span<const T> span) {
  return {span.begin(), span.end()};
}

void expectSameView(const TrigramIndexView& a, const TrigramIndexView& b, const std::string& label) {
  EXPECT_EQ(copyOf(a.keys), copyOf(b.keys)) << label;
  EXPECT_EQ(copyOf(a.offsets), copyOf(b.offsets)) << label;
  EXPECT_EQ(copyOf(a.counts), copyOf(b.counts)) << label;
  EXPECT_EQ(copyOf(a.blob), copyOf(b.blob)) << label;
  EXPECT_EQ(a.doc_count, b.doc_count) << label;
  EXPECT_EQ(a.total_postings, b.total_postings) << label;
}

void expectSamePostings(const KilnPostings& a, const KilnPostings& b, const std::string& label) {
  EXPECT_EQ(a.usable, b.usable) << label;
  expectSameView(a.view, b.view, label);
  EXPECT_FALSE(a.view.borrowed) << label;
  EXPECT_EQ(checkTrigramTables(a.view), Error::None) << label;
}

std::uint32_t key(std::string_view three) {
  return trigramKey(three[0], three[1], three[2]);
}

TEST(KilnPostings, NamedCases) {
  // abcabc holds abc, bca and cab once each; a 2-byte file holds nothing.
  const KilnPostings small = onePass({"abcabc", "xy"});
  EXPECT_EQ(copyOf(small.view.keys), (std::vector<std::uint32_t>{key("abc"), key("bca"), key("cab")}));
  EXPECT_EQ(copyOf(small.view.counts), (std::vector<std::uint32_t>{1, 1, 1}));
  EXPECT_EQ(copyOf(small.view.offsets), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(copyOf(small.view.blob), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(small.view.doc_count, 2u);
  EXPECT_EQ(small.view.total_postings, 3u);

  // A key in files 3, 4 and 200: the varints 3, 1, 196 (196 takes two bytes).
  std::vector<std::string> texts(201, "..");
  texts[3] = texts[4] = texts[200] = "key";
  for (const KilnPostings& p : {onePass(texts), parallel(texts)}) {
    EXPECT_EQ(copyOf(p.view.keys), std::vector<std::uint32_t>{key("key")});
    EXPECT_EQ(copyOf(p.view.counts), std::vector<std::uint32_t>{3});
    EXPECT_EQ(copyOf(p.view.blob), (std::vector<std::uint8_t>{3, 1, (196 & 0x7F) | 0x80, 1}));
  }

  // More processors than files: the shares past the last file are empty.
  const std::vector<std::string> few = {"abcabc", "xy", "bcabz"};
  expectSamePostings(parallel(few, PostingsBuildOptions{.processors = 8, .pair_capacity = 0, .limits = {}}),
                     onePass(few), "8 processors, 3 files");

  // Nothing of three bytes or more: no key, with the document bound kept.
  for (const auto& texts : {std::vector<std::string>{}, std::vector<std::string>{"", "a", "ab"}}) {
    const KilnPostings none = onePass(texts);
    EXPECT_TRUE(none.usable);
    EXPECT_TRUE(none.view.keys.empty());
    EXPECT_TRUE(none.view.blob.empty());
    EXPECT_EQ(none.view.doc_count, texts.size());
  }
}

// Files over a few alphabets, so that keys repeat across files; empty and
// tiny files, high bytes and broken UTF-8 among them.
std::vector<std::string> randomCorpus(std::mt19937& rng, std::size_t files, std::size_t max_bytes) {
  static const std::string alphabets[] = {"ab", "abc ", "0123456789", "\xED\xA0\x80\xC0\xAF\xFF",
                                          std::string("\0\n\x01", 3), "qwertyuiopasdfghjkl"};
  std::vector<std::string> texts(files);
  for (std::string& text : texts) {
    const std::string& alphabet = alphabets[rng() % std::size(alphabets)];
    text.resize(rng() % 8 == 0 ? rng() % 3 : rng() % (max_bytes + 1));
    for (char& c : text) c = rng() % 16 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
  }
  return texts;
}

TEST(KilnPostings, BuildsAgreeOnRandomCorpora) {
  std::mt19937 rng(110);
  for (std::size_t round = 0; round < testing::caseCount(25, 600); ++round) {
    const std::vector<std::string> texts = randomCorpus(rng, 1 + rng() % 120, 2000);
    const KilnPostings reference = onePass(texts);
    PostingsBuildOptions options;
    options.processors = 1 + rng() % 12;   // more processors than files, now and then
    options.pair_capacity = 1 + rng() % 700;  // runs that split a file's pairs
    expectSamePostings(parallel(texts, options), reference, "round " + std::to_string(round));
  }
}

TEST(KilnPostings, BuildsAgreeOnRealText) {
  const std::vector<std::string> texts = testing::systemHeaderFiles(testing::longTests() ? 48u << 20 : 3u << 20);
  ASSERT_GT(texts.size(), 10u);
  const KilnPostings reference = onePass(texts);
  for (std::size_t capacity : {std::size_t{0}, std::size_t{4096}}) {
    for (unsigned processors : {1u, 3u, 8u}) {
      PostingsBuildOptions options;
      options.processors = processors;
      options.pair_capacity = capacity;
      expectSamePostings(parallel(texts, options), reference,
                         std::to_string(processors) + " processors, capacity " + std::to_string(capacity));
    }
  }
}

TEST(KilnPostings, SizeAndSwitchChooseTheBuild) {
  ScopedEnv env;
  env.unset("VOKA_NO_KILN");
  const std::string half(kParallelPostingsBytes / 2, 'x');
  std::vector<std::string> texts = {half + "abc", half.substr(3)};
  ASSERT_EQ(texts[0].size() + texts[1].size(), kParallelPostingsBytes);
  const auto road = [&](const PostingsBuildOptions& options = {}) {
    auto built = buildKilnPostings(viewsOf(texts), options);
    EXPECT_TRUE(built.ok());
    return built ? built->built_by : PostingsBuild::OnePass;
  };
  EXPECT_EQ(road(), PostingsBuild::Parallel);
  const KilnPostings parallel_built = std::move(*buildKilnPostings(viewsOf(texts)));

  // A corpus opened with VOKA_NO_KILN builds in one pass; present counts as
  // set, even empty.
  EXPECT_FALSE(readCorpusSettings().one_pass_postings);
  env.set("VOKA_NO_KILN", "");
  PostingsBuildOptions switched;
  switched.one_pass = readCorpusSettings().one_pass_postings;
  env.unset("VOKA_NO_KILN");
  EXPECT_EQ(road(switched), PostingsBuild::OnePass);
  expectSamePostings(std::move(*buildKilnPostings(viewsOf(texts), switched)), parallel_built, "VOKA_NO_KILN");

  texts[1].pop_back();
  EXPECT_EQ(road(), PostingsBuild::OnePass);
  texts = {half + half + half};
  EXPECT_EQ(road(), PostingsBuild::OnePass);  // one file, whatever its size
}

// A parallel build whose shares cannot get their scratch gives way to the
// one-pass build.
TEST(KilnPostings, FailedParallelBuildFallsBackToOnePass) {
  ScopedEnv env;
  env.unset("VOKA_NO_KILN");
  std::mt19937 rng(5);
  std::vector<std::string> texts = randomCorpus(rng, 8, 1000);
  texts.push_back(std::string(kParallelPostingsBytes, 'z'));
  PostingsBuildOptions options;
  options.pair_capacity = std::size_t{1} << 60;
  EXPECT_EQ(buildPostingsParallel(viewsOf(texts), options).error(), Error::OutOfMemory);
  auto built = buildKilnPostings(viewsOf(texts), options);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->built_by, PostingsBuild::OnePass);
  expectSamePostings(*built, onePass(texts), "fallback");
}

// Past the 32-bit form (lowered here) both builds refuse: the postings are
// marked unusable, never left as an empty view that says "in no file".
TEST(KilnPostings, OversizedPostingsAreUnusable) {
  std::mt19937 rng(32);
  const std::vector<std::string> texts = randomCorpus(rng, 40, 3000);
  const KilnPostings full = onePass(texts);
  const std::uint64_t pairs = full.view.total_postings;
  const std::uint64_t blob = full.view.blob.size();
  struct Case {
    PostingsLimits limits;
    bool usable;
  };
  const Case cases[] = {
      {{pairs, blob}, true},
      {{pairs - 1, blob}, false},
      {{pairs, blob - 1}, false},
  };
  for (const Case& c : cases) {
    PostingsBuildOptions options;
    options.limits = c.limits;
    options.pair_capacity = 100;
    for (const KilnPostings& built : {onePass(texts, c.limits), parallel(texts, options)}) {
      EXPECT_EQ(built.usable, c.usable) << c.limits.max_pairs << " " << c.limits.max_blob_bytes;
      if (c.usable) expectSamePostings(built, full, "at the limit");
    }
  }
}

// The same texts in the same order give the tables the family tool's index
// file holds, and the cover over them is exactly the files that hold a needle.
TEST(KilnPostings, MatchesThePersistedIndexAndItsCover) {
  std::mt19937 rng(41);
  for (std::size_t round = 0; round < testing::caseCount(8, 100); ++round) {
    const std::vector<std::string> texts = randomCorpus(rng, 1 + rng() % 60, 1500);
    std::vector<testing::VokaDocument> docs;
    for (std::size_t i = 0; i < texts.size(); ++i) docs.push_back({"f" + std::to_string(i), texts[i]});
    const std::string file = testing::buildTrigramIndexFile(docs);
    auto persisted = parseTrigramIndex({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    ASSERT_TRUE(persisted.ok());
    const KilnPostings kiln = parallel(texts, PostingsBuildOptions{.processors = 4, .pair_capacity = 300, .limits = {}});
    expectSameView(kiln.view, *persisted, "persisted");

    std::vector<std::uint32_t> scratch;
    for (int n = 0; n < 50; ++n) {
      const std::string& source = texts[rng() % texts.size()];
      std::string needle;
      if (source.size() >= 3 && rng() % 4 != 0) {
        const std::size_t length = 3 + rng() % std::min<std::size_t>(source.size() - 2, 8);
        needle = source.substr(rng() % (source.size() - length + 1), length);
      } else {
        needle = randomCorpus(rng, 1, 6)[0] + "abc";
      }
      // The cover is every file that holds each trigram of the needle, a
      // superset of the files that hold the needle itself.
      DocList expected;
      for (std::uint32_t id = 0; id < texts.size(); ++id) {
        bool all = true;
        for (std::size_t i = 0; all && i + 3 <= needle.size(); ++i)
          all = texts[id].find(needle.substr(i, 3)) != std::string::npos;
        if (all) expected.push_back(id);
        if (texts[id].find(needle) != std::string::npos) {
          EXPECT_TRUE(all);
        }
      }
      auto cover = coverCandidatesForNeedle(kiln.view, needle, scratch);
      ASSERT_TRUE(cover.ok());
      EXPECT_EQ(*cover, expected) << needle;
    }
  }
}

// A de Bruijn sequence holds every one of the 2^24 keys exactly once: the
// Lyndon words over the bytes whose length divides 3, in order (Duval).
std::string everyTrigram() {
  std::string out;
  std::vector<int> word = {-1};
  while (!word.empty()) {
    ++word.back();
    const std::size_t m = word.size();
    if (3 % m == 0)
      for (int b : word) out += static_cast<char>(b);
    while (word.size() < 3) word.push_back(word[word.size() - m]);
    while (!word.empty() && word.back() == 255) word.pop_back();
  }
  out += out.substr(0, 2);  // the keys that wrap around
  return out;
}

TEST(KilnPostings, EveryKeyAndOneKeyRepeated) {
  const std::string all = everyTrigram();
  ASSERT_EQ(all.size(), (std::size_t{1} << 24) + 2);
  const KilnPostings every = onePass({all, "zzzz"});
  ASSERT_TRUE(every.usable);
  ASSERT_EQ(every.view.keys.size(), std::size_t{1} << 24);
  EXPECT_EQ(every.view.total_postings, (1u << 24) + 1);
  // Every key once, in file 0, and "zzz" in both.
  const std::uint32_t z = key("zzz");
  for (std::size_t i = 0; i < every.view.keys.size(); i += 4099) EXPECT_EQ(every.view.keys[i], i);
  EXPECT_EQ(std::count(every.view.counts.begin(), every.view.counts.end(), 1u), (1 << 24) - 1);
  EXPECT_EQ(every.view.counts[z], 2u);
  EXPECT_EQ(every.view.blob[every.view.offsets[z] + 1], 1);  // file 1, one after file 0

  const KilnPostings one = onePass({std::string(64u << 20, 'q')});
  EXPECT_EQ(copyOf(one.view.keys), std::vector<std::uint32_t>{key("qqq")});
  EXPECT_EQ(one.view.total_postings, 1u);
  if (testing::longTests()) {
    const std::vector<std::string> texts = {all, std::string(64u << 20, 'q'), all};
    expectSamePostings(parallel(texts, PostingsBuildOptions{.processors = 3, .pair_capacity = 0, .limits = {}}),
                       onePass(texts), "every key");
  }
}

}  // namespace
}  // namespace sorvik
