/*
 * Checks that a codex shelf built from a corpus, written to bytes and loaded again answers queries
 * as naive suffix-array models do. The corpus is laid out as each text followed by a newline, and
 * the codex adds one sentinel row. lastToFirst, locateRow, backwardStep and fileOfPosition are
 * compared row by row and pattern by pattern. Builds must be byte-identical across runs and across
 * processor counts. Oversized input and NUL paths are refused. Single-byte flips, and structural
 * damage written under valid signets, must fail to load.
 */
#include <divsufsort.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "persist/signet.h"
#include "platform/byte_codec.h"
#include "codex/codex_queries.h"
#include "codex/shelf_build.h"
#include "codex/shelf_file.h"
#include "platform/threads.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Holds texts and paths in parallel vectors, so entry f of each describes file f.
struct Corpus {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  std::vector<std::string_view> text_views() const { return {texts.begin(), texts.end()}; }
  std::vector<std::string_view> path_views() const { return {paths.begin(), paths.end()}; }
  // Joins the texts the way the tests model the codex text, each followed by "\n". For example,
  // {"ab", ""} becomes "ab\n\n".
  std::string laidOut() const {
    std::string all;
    for (const auto& t : texts) all += t + "\n";
    return all;
  }
};

// On a failed build the test is marked failed and an empty shelf is returned, so the caller can go
// on without dereferencing an error.
CodexShelf assemble(const Corpus& corpus, std::int64_t stamp = 42) {
  auto texts = corpus.text_views();
  auto paths = corpus.path_views();
  Result<CodexShelf> shelf = assembleCodexShelf(texts, paths, stamp);
  EXPECT_TRUE(shelf.ok());
  return shelf.ok() ? std::move(*shelf) : CodexShelf{};
}

// A full write-then-load round trip, so every query test runs on a loaded shelf and not on the
// in-memory build.
CodexShelf reload(const CodexShelf& shelf) {
  Result<CodexShelf> loaded = loadCodexShelf(writeCodexShelf(shelf));
  EXPECT_TRUE(loaded.ok());
  return loaded.ok() ? std::move(*loaded) : CodexShelf{};
}

// The suffix array of the text with a smallest sentinel: row 0 is the sentinel.
std::vector<std::uint32_t> naiveSuffixArray(std::string_view text) {
  // Has size + 1 rows. Index text.size() is the empty suffix, which sorts before every other
  // suffix and so takes row 0 as the sentinel.
  std::vector<std::uint32_t> sa(text.size() + 1);
  for (std::uint32_t i = 0; i < sa.size(); ++i) sa[i] = i;
  std::sort(sa.begin(), sa.end(), [&](std::uint32_t a, std::uint32_t b) { return text.substr(a) < text.substr(b); });
  return sa;
}

std::uint64_t naiveCount(std::string_view text, std::string_view pattern) {
  std::uint64_t count = 0;
  // Restarts the search one byte past each hit so overlaps count. "aa" in "aaa" counts 2.
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) ++count;
  return count;
}

SaInterval search(const Codex& codex, std::string_view pattern) {
  // Backward search starts from the full row range and consumes the pattern from its last byte. It
  // stops once the range is empty.
  SaInterval interval{0, codex.n};
  for (std::size_t p = pattern.size(); p-- > 0 && !interval.empty();)
    interval = backwardStep(codex, interval, static_cast<std::uint8_t>(pattern[p]));
  return interval;
}

Corpus randomCorpus(std::mt19937_64& rng, std::string_view alphabet, std::size_t files, std::size_t max_length) {
  Corpus corpus;
  for (std::size_t f = 0; f < files; ++f) {
    // Length is drawn from 0..max_length, so empty texts occur too.
    std::string text(rng() % (max_length + 1), '\0');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    corpus.texts.push_back(text);
    corpus.paths.push_back("dir/file" + std::to_string(f) + ".txt");
  }
  return corpus;
}

// Each file covers its text plus its newline. For texts "ab" and "c", positions 0-2 map to file 0
// and positions 3-4 to file 1. Any later position falls back to the last file.
std::uint32_t naiveFileOf(const Corpus& corpus, std::uint64_t position) {
  std::uint64_t start = 0;
  for (std::uint32_t f = 0; f < corpus.texts.size(); ++f) {
    start += corpus.texts[f].size() + 1;
    if (position < start) return f;
  }
  return static_cast<std::uint32_t>(corpus.texts.size() - 1);
}

void expectQueriesMatchModel(const Corpus& corpus, const CodexShelf& shelf, std::mt19937_64& rng) {
  std::string text = corpus.laidOut();
  std::vector<std::uint32_t> sa = naiveSuffixArray(text);
  const Codex& codex = shelf.codex;
  // n counts the sentinel row besides every text byte.
  ASSERT_EQ(codex.n, text.size() + 1);
  std::vector<std::uint64_t> row_of(sa.size());
  // Inverts the suffix array: row_of[position] is the row whose suffix starts there.
  for (std::uint64_t i = 0; i < sa.size(); ++i) row_of[sa[i]] = i;

  for (std::uint64_t i = 0; i < codex.n; ++i) {
    LfStep step = lastToFirst(codex, i);
    // The suffix at position 0 is preceded by the sentinel. Its step therefore carries symbol 0
    // and lands on the sentinel row, whose position is text.size().
    if (sa[i] == 0) {
      EXPECT_EQ(step.symbol, 0u);
      EXPECT_EQ(sa[step.row], text.size());
    } else {
      // Other rows carry the preceding byte shifted up by one, so bytes 0..255 become symbols
      // 1..256.
      EXPECT_EQ(step.symbol, static_cast<std::uint8_t>(text[sa[i] - 1]) + 1u);
      EXPECT_EQ(sa[step.row], sa[i] - 1) << "row " << i;
    }
    std::optional<std::uint32_t> position = locateRow(codex, i);
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(*position, sa[i]) << "row " << i;
    // Only real text positions are checked. The sentinel position text.size() belongs to no file.
    if (!corpus.texts.empty() && sa[i] < text.size()) {
      EXPECT_EQ(fileOfPosition(shelf, sa[i]), naiveFileOf(corpus, sa[i])) << "position " << sa[i];
    }
  }

  for (int trial = 0; trial < 300 && !text.empty(); ++trial) {
    std::size_t at = rng() % text.size();
    // Length runs from 1 to min(12, bytes left), so the pattern never runs past the text.
    std::size_t length = 1 + rng() % std::min<std::size_t>(12, text.size() - at);
    std::string pattern = text.substr(at, length);
    // Every third trial overwrites one byte with a random value, which often yields a pattern with
    // no occurrence. The interval must then come out empty.
    if (trial % 3 == 0) pattern[rng() % pattern.size()] = static_cast<char>(rng());
    SaInterval interval = search(codex, pattern);
    ASSERT_EQ(interval.width(), naiveCount(text, pattern)) << "pattern " << pattern;
    // The interval's lo must equal the smallest row among all occurrences, which is the row of the
    // lexicographically first matching suffix.
    std::uint64_t first_row = UINT64_MAX;
    for (std::size_t hit = text.find(pattern); hit != std::string::npos; hit = text.find(pattern, hit + 1))
      first_row = std::min(first_row, row_of[hit]);
    if (!interval.empty()) {
      EXPECT_EQ(interval.lo, first_row) << "pattern " << pattern;
    }
  }
  // A whole-interval step with a byte that occurs k times gives k rows.
  for (unsigned c = 0; c < 256; ++c) {
    std::string one(1, static_cast<char>(c));
    // Stepping the full range with byte c must give as many rows as c occurs in the laid-out text.
    EXPECT_EQ(backwardStep(codex, {0, codex.n}, static_cast<std::uint8_t>(c)).width(), naiveCount(text, one));
  }
}

TEST(CodexShelf, QueriesMatchNaiveModels) {
  std::mt19937_64 rng(5);
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  // Alphabets of two letters, of letters with newlines (so the separator byte also occurs inside
  // texts), of all 256 bytes, and of a skewed mix. Each is tried with 1, 2 and 7 files.
  const std::pair<std::string, std::size_t> shapes[] = {
      {"ab", 200}, {"abc\n", 700}, {all_bytes, 400}, {"aaaaaaab", 300}};
  for (const auto& [alphabet, max_length] : shapes) {
    for (std::size_t files : {1u, 2u, 7u}) {
      Corpus corpus = randomCorpus(rng, alphabet, files, max_length);
      SCOPED_TRACE("alphabet size " + std::to_string(alphabet.size()) + ", files " + std::to_string(files));
      CodexShelf loaded = reload(assemble(corpus));
      expectQueriesMatchModel(corpus, loaded, rng);
    }
  }
}

TEST(CodexShelf, SmallCorporaShapes) {
  std::mt19937_64 rng(9);
  {
    // An empty corpus leaves only the sentinel: n = 1, a single node whose child0 is leaf 0, and
    // one sample at position 0.
    CodexShelf empty = reload(assemble(Corpus{}));
    EXPECT_EQ(empty.codex.n, 1u);
    EXPECT_TRUE(empty.paths.empty());
    ASSERT_EQ(empty.codex.tree.nodes.size(), 1u);
    EXPECT_EQ(empty.codex.tree.nodes[0].child0, leafLink(0));
    EXPECT_EQ(empty.codex.tree.nodes[0].child1, kNoChild);
    EXPECT_EQ(empty.codex.samples, std::vector<std::uint32_t>{0});
    EXPECT_EQ(locateRow(empty.codex, 0), 0u);
  }
  {
    // Three empty texts lay out as "\n\n\n". Starts are therefore 0, 1, 2 and n is 4.
    Corpus three{{"", "", ""}, {"a", "b", "c"}};
    CodexShelf shelf = reload(assemble(three));
    EXPECT_EQ(shelf.file_starts, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(shelf.codex.n, 4u);
    EXPECT_EQ(fileOfPosition(shelf, 1), 1u);
    EXPECT_EQ(fileOfPosition(shelf, 2), 2u);
    expectQueriesMatchModel(three, shelf, rng);
  }
  {
    // 31 'x' bytes plus the newline make 32 bytes, giving n = 33 with the sentinel.
    Corpus text32{{std::string(31, 'x')}, {"x.txt"}};  // 32 bytes with its newline
    CodexShelf shelf = reload(assemble(text32));
    EXPECT_EQ(shelf.codex.n, 33u);
    EXPECT_EQ(shelf.codex.samples.size(), 2u);
    // Ranking the marker over all 33 rows must count exactly one set bit per stored sample.
    EXPECT_EQ(rrrRank(*shelf.codex.sample_marker, 33), 2u);
    expectQueriesMatchModel(text32, shelf, rng);
  }
}

TEST(CodexShelf, BuildsAreByteIdenticalAndLargeTextsStayExact) {
  // Above 4 MiB of u16 rows, so the BWT, the sampling and the root of the
  // tree run in shares.
  std::mt19937_64 rng(1);
  Corpus corpus;
  std::string words[] = {"static ", "int ", "return ", "(void)", "{\n", "}\n", "x", "y", "0", ";", " ", "\t"};
  for (int f = 0; f < 6; ++f) {
    std::string text;
    while (text.size() < 420000) text += words[rng() % std::size(words)];
    corpus.texts.push_back(text);
    corpus.paths.push_back("src/f" + std::to_string(f) + ".c");
  }
  // Both builds use stamp 77, so any difference in the bytes could only come from the build
  // itself.
  std::string first = writeCodexShelf(assemble(corpus, 77));
  std::string second = writeCodexShelf(assemble(corpus, 77));
  EXPECT_TRUE(first == second);

  Result<CodexShelf> shelf = loadCodexShelf(first);
  ASSERT_TRUE(shelf.ok());
  std::string text = corpus.laidOut();
  std::vector<std::int32_t> sa(text.size());
  // divsufsort has no sentinel, so codex row r corresponds to sa[r - 1]. That is why rows are
  // drawn from 1..text.size().
  ASSERT_EQ(divsufsort(reinterpret_cast<const sauchar_t*>(text.data()), sa.data(), static_cast<saidx_t>(text.size())), 0);
  const Codex& codex = shelf->codex;
  for (int trial = 0; trial < 2000; ++trial) {
    std::uint64_t row = 1 + rng() % text.size();
    std::uint32_t position = static_cast<std::uint32_t>(sa[row - 1]);
    ASSERT_EQ(locateRow(codex, row), position) << "row " << row;
    if (trial % 10 == 0) {
      // substr clamps at the end of the text, so the pattern may be shorter than drawn.
      std::string pattern = text.substr(position, 1 + rng() % 6);
      ASSERT_EQ(search(codex, pattern).width(), naiveCount(text, pattern)) << pattern;
    }
  }
}

// Holds the calling thread (and the threads it starts) to its first
// processor while alive, so that builds run as on a one-processor machine.
class OneProcessor {
 public:
  // Saves the current affinity mask, then narrows the calling thread to the lowest-numbered
  // processor in that mask.
  OneProcessor() {
    CPU_ZERO(&saved_);
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Stops at the first set processor, so the new mask holds exactly one.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  // Restores the mask saved at construction.
  ~OneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  // The affinity mask in force when the guard was made.
  cpu_set_t saved_;
};

TEST(CodexShelf, OneProcessorAndEveryProcessorBuildTheSameBytes) {
  std::mt19937_64 rng(4);
  Corpus corpus;
  // The two-byte UTF-8 word puts high bytes into the text.
  std::string words[] = {"struct ", "if ", "else ", "->", "{\n", "}\n", "a", "b", "1", ";", " ", "\t", "\xc3\xa9"};
  for (int f = 0; f < 5; ++f) {
    std::string text;
    while (text.size() < 500000) text += words[rng() % std::size(words)];
    corpus.texts.push_back(text);
    corpus.paths.push_back("lib/g" + std::to_string(f) + ".c");
  }
  std::string serial;
  {
    OneProcessor one;
    // processorCount must see the narrowed mask, otherwise the build would not really run as on a
    // single processor.
    ASSERT_EQ(processorCount(), 1u);
    serial = writeCodexShelf(assemble(corpus, 5));
  }
  // Built after the guard's scope ends, so with every processor again and the same stamp 5.
  std::string parallel = writeCodexShelf(assemble(corpus, 5));
  EXPECT_EQ(serial.size(), parallel.size());
  EXPECT_TRUE(serial == parallel);
  Result<CodexShelf> loaded = loadCodexShelf(parallel);
  ASSERT_TRUE(loaded.ok());
  // Loading and rewriting must reproduce the serial bytes exactly.
  EXPECT_TRUE(writeCodexShelf(*loaded) == serial);
}

TEST(CodexShelf, RefusesTextsPastTheLimitBeforeBuilding) {
  std::string mib(1 << 20, 'a');
  // Together 2048 × (2^20 + 1) bytes, just over 2^31. Only views of one buffer are passed, so no
  // large copy is made.
  std::vector<std::string_view> texts(2048, mib);  // 2048 × (2^20 + 1) bytes
  std::vector<std::string_view> paths(2048, "p");
  EXPECT_EQ(assembleCodexShelf(texts, paths, 0).error(), Error::Oversized);

  std::vector<std::string_view> one_text{"x"};
  // A path holding a NUL byte is refused as Corrupt.
  std::vector<std::string_view> nul_path{std::string_view("a\0b", 3)};
  EXPECT_EQ(assembleCodexShelf(one_text, nul_path, 0).error(), Error::Corrupt);
}

Corpus smallCorpus() { return Corpus{{"hello world", "int main() { return 0; }", "hello again"}, {"a.txt", "b.c", "c.md"}}; }

// Rewrites the blob with `edit` applied to its payload, then re-signs both
// layers, so only structural checks can refuse the result.
std::string editBlob(const std::string& image, const std::function<void(std::string&)>& edit) {
  // Skips a 16-byte prefix, reads the file count, skips 8 bytes per file, then reads a table
  // length and skips that table.
  ByteReader reader{image, 16};
  std::uint32_t files = 0;
  std::uint64_t table = 0;
  EXPECT_FALSE(failed(reader.read(files)) || failed(reader.skip(8 * std::uint64_t{files})) ||
               failed(reader.read(table)) || failed(reader.skip(table)));
  // Skips the 64-bit blob length. The payload then excludes the blob's own 32-byte signet and the
  // outer 32-byte signet at the end.
  std::size_t blob_at = reader.offset() + 8;
  std::string payload = image.substr(blob_at, image.size() - 32 - blob_at - 32);
  edit(payload);
  appendSignet(payload);
  // Keeps everything before the blob length, then writes the new length, payload and outer signet,
  // so both signets match the edited bytes.
  std::string out = image.substr(0, reader.offset());
  putLe<std::uint64_t>(out, payload.size());
  out += payload;
  appendSignet(out);
  return out;
}

// The check without the codex refuses the same: no single flip, and no
// damage under one recomputed signet, gets past it either.
TEST(CodexShelf, EverySingleByteFlipIsRefused) {
  // The image is built from smallCorpus.
  std::string image = writeCodexShelf(assemble(smallCorpus()));
  ASSERT_TRUE(loadCodexShelf(image).ok());
  ASSERT_EQ(checkCodexShelf(image), Error::None);
  // Every byte in the long run; by default every seventh, through the
  // header, the blobs and the signet alike.
  const std::size_t stride = testing::longTests() ? 1 : 7;
  for (std::size_t i = 0; i < image.size(); i += stride) {
    std::string flipped = image;
    // Flips only the lowest bit, the smallest change a byte can take.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    ASSERT_FALSE(loadCodexShelf(flipped).ok()) << "byte " << i;
    ASSERT_EQ(checkCodexShelf(flipped), Error::Corrupt) << "byte " << i;
  }
  // A blob byte changed under a recomputed outer signet still fails the blob's.
  std::string inner = image;
  // 100 bytes from the end is 36 bytes before the blob's signet, inside the codex payload of this
  // small image.
  std::size_t blob_byte = image.size() - 100;
  inner[blob_byte] = static_cast<char>(inner[blob_byte] ^ 0x40);
  // Drops the outer signet and recomputes it, so only the inner signet disagrees.
  inner.resize(inner.size() - 32);
  appendSignet(inner);
  EXPECT_FALSE(loadCodexShelf(inner).ok());
  EXPECT_EQ(checkCodexShelf(inner), Error::Corrupt);
  // An empty image, one shorter than a single 32-byte signet, and one byte short of whole are each
  // refused.
  for (std::size_t size : {std::size_t{0}, std::size_t{31}, image.size() - 1}) {
    EXPECT_EQ(checkCodexShelf(image.substr(0, size)), Error::Corrupt) << size << " bytes";
  }
}

TEST(CodexShelf, StructuralDamageUnderValidSignetsIsRefused) {
  CodexShelf base = assemble(smallCorpus());
  // Each damage applies to a fresh reload of base. writeCodexShelf signs the damaged shelf anew,
  // so only structural checks can refuse it.
  auto refuse = [&](const char* what, const std::function<void(CodexShelf&)>& damage) {
    CodexShelf shelf = reload(base);
    damage(shelf);
    EXPECT_EQ(loadCodexShelf(writeCodexShelf(shelf)).error(), Error::Corrupt) << what;
  };
  // Takes the first node whose child0 is non-negative, treated here as a link to another node. It
  // falls back to the root if there is none.
  auto internalNode = [](CodexShelf& s) -> WaveletNode& {
    for (auto& node : s.codex.tree.nodes)
      if (node.child0 >= 0) return node;
    return s.codex.tree.nodes[0];
  };
  // Returns an all-zero bitvector with a built rank directory, well formed in everything but the
  // length it is given.
  auto plainOfLength = [](std::uint64_t length) {
    PlainBitvector plain;
    plain.length = length;
    plain.words.assign(plainWordCount(length), 0);
    buildRankDirectory(plain);
    Bitvector bv;
    bv.plain = std::move(plain);
    return bv;
  };

  // c_array has entries 0..256, one per symbol plus its end.
  refuse("C[0] not 0", [](CodexShelf& s) { s.codex.c_array[0] = 1; });
  refuse("C above n", [](CodexShelf& s) { s.codex.c_array[256] = s.codex.n + 1; });
  // Symbols are bytes shifted by one, so 'h' + 1 is the entry after the symbol of byte 'g'.
  refuse("C decreasing", [](CodexShelf& s) { s.codex.c_array['h' + 1] = s.codex.c_array['h'] - 1; });
  // Keeps the array non-decreasing but makes it disagree with the symbol counts in the tree.
  refuse("C shifted by one", [](CodexShelf& s) { s.codex.c_array['l' + 1] += 1; });
  refuse("code length 64", [](CodexShelf& s) { s.codex.tree.code_lengths[7] = 64; });
  refuse("no nodes", [](CodexShelf& s) { s.codex.tree.nodes.clear(); });
  // More nodes than a tree over 257 symbols can have.
  refuse("258 nodes", [](CodexShelf& s) { s.codex.tree.nodes.resize(258); });
  // 257 and -258 lie outside both the node links and the leaf links of a 257-symbol tree.
  refuse("link 257", [](CodexShelf& s) { s.codex.tree.nodes[0].child0 = 257; });
  refuse("link -258", [](CodexShelf& s) { s.codex.tree.nodes[0].child1 = -258; });
  refuse("cycle to the root", [&](CodexShelf& s) { internalNode(s).child0 = 0; });
  // Swapping a node's children is caught, so which side is child0 and which is child1 is checked.
  refuse("children swapped", [](CodexShelf& s) { std::swap(s.codex.tree.nodes[0].child0, s.codex.tree.nodes[0].child1); });
  refuse("root longer than n", [&](CodexShelf& s) { s.codex.tree.nodes[0].bits = plainOfLength(s.codex.n + 1); });
  refuse("child shorter than its side", [&](CodexShelf& s) {
    WaveletNode& parent = internalNode(s);
    auto& child = s.codex.tree.nodes[static_cast<std::size_t>(parent.child0)];
    child.bits = plainOfLength(child.bits.length() - 1);
  });
  // The marker needs one bit per row, so n - 1 bits is too short.
  refuse("marker shorter than n", [&](CodexShelf& s) { s.codex.sample_marker = plainOfLength(s.codex.n - 1); });
  refuse("samples beyond the marker", [](CodexShelf& s) { s.codex.samples.push_back(0); });
  // n is beyond every text position, since the largest position is n - 1, the sentinel.
  refuse("sample position past the text", [](CodexShelf& s) { s.codex.samples.back() = static_cast<std::uint32_t>(s.codex.n); });
  // A repeated start is refused, though the three starts keep the count matching three paths.
  refuse("starts 0, 5, 5", [](CodexShelf& s) { s.file_starts = {0, 5, 5}; });
  refuse("first start not 0", [](CodexShelf& s) { s.file_starts[0] = 1; });
  // n - 1 is the sentinel position, past every text byte.
  refuse("last start at n - 1", [](CodexShelf& s) { s.file_starts.back() = s.codex.n - 1; });
  refuse("more paths than files", [](CodexShelf& s) {
    // One file start against two NUL-terminated paths.
    s.file_starts = {0};
    s.path_bytes = {'a', '\0', 'b', '\0'};
  });

  std::string image = writeCodexShelf(base);
  EXPECT_FALSE(loadCodexShelf(editBlob(image, [](std::string& p) { p += '\0'; })).ok()) << "trailing byte";
  // Byte 4 of the payload is the field this test sets to version 3.
  EXPECT_FALSE(loadCodexShelf(editBlob(image, [](std::string& p) { p[4] = 3; })).ok()) << "version 3";
  // A shelf of another codex version is refused by the check too.
  EXPECT_EQ(checkCodexShelf(editBlob(image, [](std::string& p) { p[4] = 3; })), Error::Corrupt);
  // An empty edit must still load, so the refusals above come from the edits and not from editBlob
  // itself.
  EXPECT_TRUE(loadCodexShelf(editBlob(image, [](std::string&) {})).ok());

  // Flag 0 and no samples: a codex without a marker still loads.
  CodexShelf unmarked = reload(base);
  // Without a marker, locateRow answers nullopt instead of a position.
  unmarked.codex.sample_marker.reset();
  unmarked.codex.samples.clear();
  Result<CodexShelf> loaded = loadCodexShelf(writeCodexShelf(unmarked));
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->codex.sample_marker.has_value());
  EXPECT_EQ(locateRow(loaded->codex, 3), std::nullopt);
}

}  // namespace
}  // namespace sorvik
