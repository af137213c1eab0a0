/*
 * Tests the LZ78 byte sketch. computeByteSketch is checked against pinned values, against a plain
 * phrase-string parse on random texts, on degenerate inputs, and under a capped scratch allocator.
 * A record counts as well formed when its values rise strictly and every slot past count is zero.
 * The parallel drivers then run over forty texts at several processor counts, with one text made
 * to exceed the cap. They must put each text's record in its own slot, count the failure, and
 * report it through the diagnostic stream.
 */
#include "fingerprint/byte_sketch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "fingerprint/fingerprint_hash.h"
#include "fingerprint/fingerprint_parallel.h"
#include "config/diagnostics.h"

namespace sorvik {
namespace {

// A plain LZ78 parse over phrase strings, independent of the hash table.
std::vector<std::uint64_t> referenceSketch(const std::string& text) {
  std::unordered_set<std::string> phrases;
  std::set<std::uint64_t> values;
  std::string phrase;
  for (char c : text) {
    phrase += c;
    // A phrase already seen keeps growing, and a new one ends the step. Only new phrases of three
    // or more bytes are hashed, and a trailing phrase that was already seen is dropped. "aaaaaa"
    // parses as a, aa, aaa and gives one value. "abcabcabc" parses as a, b, c, ab, ca, bc and
    // gives none.
    if (!phrases.insert(phrase).second) continue;
    if (phrase.size() >= 3) values.insert(splitmix64(fnv1a64(phrase)));
    phrase.clear();
  }
  // The set keeps values sorted and unique, so truncating leaves the smallest kByteSketchValues.
  std::vector<std::uint64_t> smallest(values.begin(), values.end());
  if (smallest.size() > kByteSketchValues) smallest.resize(kByteSketchValues);
  return smallest;
}

std::string randomText(std::mt19937_64& rng, std::size_t length, char alphabet) {
  std::string text(length, 'a');
  // alphabet counts letters upward from 'a', so 2 yields only a and b.
  for (char& c : text) c = static_cast<char>('a' + rng() % static_cast<unsigned>(alphabet));
  return text;
}

void expectWellFormed(const ByteSketch& sketch) {
  ASSERT_LE(sketch.count, kByteSketchValues);
  // The order must be strict, so a duplicate fails too. Unused slots must be zero so that records
  // compare equal by value.
  for (std::size_t i = 1; i < sketch.count; ++i) EXPECT_LT(sketch.values[i - 1], sketch.values[i]);
  for (std::size_t i = sketch.count; i < kByteSketchValues; ++i) EXPECT_EQ(sketch.values[i], 0u);
}

TEST(ByteSketch, WorkedValues) {
  Result<ByteSketch> six = computeByteSketch("aaaaaa");
  ASSERT_TRUE(six.ok());
  // For "aaaaaa", the sixth byte completes "aaa", the only phrase of three bytes. The pinned
  // constant and the recomputation both fix that composition.
  ASSERT_EQ(six->count, 1);
  EXPECT_EQ(six->values[0], 0xd4fa85c20082d784ull);
  EXPECT_EQ(six->values[0], splitmix64(fnv1a64("aaa")));
  // None of these ever forms a new three-byte phrase. For example, "aaaaa" ends inside a repeat of
  // "aa".
  for (std::string_view text : {"", "a", "aaaa", "aaaaa", "abcabcabc"}) {
    Result<ByteSketch> sketch = computeByteSketch(text);
    ASSERT_TRUE(sketch.ok());
    EXPECT_EQ(*sketch, ByteSketch{}) << text;
  }
}

TEST(ByteSketch, MatchesPlainParseThroughTableGrowth) {
  std::mt19937_64 rng(7);
  // Small alphabets give long phrases; large texts force several doublings.
  for (auto [length, alphabet] : {std::pair<std::size_t, char>{600, 2}, {5'000, 4},
                                  {200'000, 3}, {300'000, 26}}) {
    std::string text = randomText(rng, length, alphabet);
    Result<ByteSketch> sketch = computeByteSketch(text);
    ASSERT_TRUE(sketch.ok());
    expectWellFormed(*sketch);
    std::vector<std::uint64_t> expected = referenceSketch(text);
    EXPECT_EQ(std::vector<std::uint64_t>(sketch->view().begin(), sketch->view().end()), expected)
        << length;
  }
}

TEST(ByteSketch, BadInputsGiveARecord) {
  std::string nuls(100'000, '\0');
  std::string one_byte(4u << 20, 'x');
  for (const std::string& text : {nuls, one_byte}) {
    Result<ByteSketch> sketch = computeByteSketch(text);
    ASSERT_TRUE(sketch.ok());
    expectWellFormed(*sketch);
    // Even a run of a single byte builds phrases longer than two, so the record is never empty.
    EXPECT_GT(sketch->count, 0);
  }
}

// Refuses every allocation above a size, so a large text fails and small
// ones succeed.
ScratchAllocator cappedScratch(std::size_t* cap) {
  ScratchAllocator scratch = heapScratch();
  // context points at the caller's cap, which is read on each allocation. Changing the variable
  // therefore changes the limit for every scratch made from it.
  scratch.context = cap;
  scratch.allocate = [](std::size_t bytes, void* context) -> void* {
    if (bytes > *static_cast<std::size_t*>(context)) return nullptr;
    return std::malloc(bytes);
  };
  return scratch;
}

TEST(ByteSketch, AllocationFailureIsOutOfMemory) {
  // With a cap of zero, every nonzero request is refused, so even "hello" fails.
  std::size_t cap = 0;
  Result<ByteSketch> sketch = computeByteSketch("hello", cappedScratch(&cap));
  EXPECT_EQ(sketch.error(), Error::OutOfMemory);
  // Growth failing part-way through a text is reported the same way.
  cap = 64 * 8;
  std::mt19937_64 rng(3);
  sketch = computeByteSketch(randomText(rng, 500, 26), cappedScratch(&cap));
  EXPECT_EQ(sketch.error(), Error::OutOfMemory);
}

// The diagnostic target is a plain function with no captures, so the text it collects lives in
// this global.
std::string captured;
void captureDiagnostic(std::string_view bytes) { captured.append(bytes); }

TEST(FingerprintParallel, EachRecordBelongsToItsTextAndFailuresAreCounted) {
  std::mt19937_64 rng(11);
  std::vector<std::string> owned;
  for (int i = 0; i < 40; ++i) owned.push_back(randomText(rng, 1'000 + 20'000 * (i % 7), 5));
  owned[17] = randomText(rng, 3'000'000, 26);  // the only text whose table exceeds the cap
  std::vector<std::string_view> texts(owned.begin(), owned.end());

  std::size_t cap = 1u << 20;
  for (unsigned processors : {1u, 2u, 8u, 32u}) {
    std::vector<ByteSketch> sketches(texts.size());
    // The return value counts the texts whose sketch failed. Here that is only text 17, at each
    // processor count.
    std::uint64_t failed =
        computeSketchesParallel(texts, sketches, cappedScratch(&cap), processors);
    EXPECT_EQ(failed, 1u) << processors;
    std::vector<Silhouette> silhouettes(texts.size());
    // Silhouettes take no scratch allocator here, and none fail.
    EXPECT_EQ(computeSilhouettesParallel(texts, silhouettes, processors), 0u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i == 17) {
        // A failed text leaves its slot as the default empty record.
        EXPECT_EQ(sketches[i], ByteSketch{});
      } else {
        EXPECT_EQ(sketches[i], *computeByteSketch(texts[i])) << i;
      }
      EXPECT_EQ(silhouettes[i], computeSilhouette(texts[i])) << i;
    }
  }
  std::vector<ByteSketch> none;
  // An empty batch reports zero failures.
  EXPECT_EQ(computeSketchesParallel({}, none), 0u);

  setDiagnosticTargetForTest(captureDiagnostic);
  captured.clear();
  warnFingerprintFailures(1);
  setDiagnosticTargetForTest(nullptr);
  EXPECT_EQ(captured, "sorvik: 1 file(s) failed to fingerprint (skipped)\n");
}

}  // namespace
}  // namespace sorvik
