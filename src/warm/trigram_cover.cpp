/*
 * Turns literal needles into candidate document ids from a trigram index, so only documents that
 * might hold a needle get searched. A needle of three or more bytes is cut into its distinct
 * trigrams, whose posting lists are decoded and intersected from the shortest up; several needles'
 * lists are unioned. One- or two-byte needles instead mark a bitset from every trigram holding
 * their bytes and merge in short_run_docs. A valid codicil's local ids are mapped through its id
 * table and unioned with the base and its always_ids. warmCandidates then adds the files changed
 * since the trusted built stamp, and falls back to every document when that stamp cannot be
 * trusted.
 */
#include "warm/trigram_cover.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "persist/persistence.h"
#include "corpus/changed_files.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "config/state_dir.h"

namespace sorvik {
namespace {

// N elements on the stack, more on the heap: the cover of an ordinary needle
// allocates nothing but its answer.
template <class T, std::size_t N>
class SmallBuffer {
 public:
  // Sizes up to N view the inline array and larger sizes use heap_; since view_ can point into
  // this object's own local_, the span is valid only while this object lives.
  explicit SmallBuffer(std::size_t size) {
    if (size <= N) {
      view_ = std::span<T>(local_.data(), size);
    } else {
      heap_.resize(size);
      view_ = heap_;
    }
  }
  std::span<T> span() { return view_; }

 private:
  std::array<T, N> local_;
  std::vector<T> heap_;
  std::span<T> view_;
};

// A needle of n bytes has n - 2 trigrams, so needles up to 130 bytes keep their keys and positions
// on the stack.
constexpr std::size_t kStackKeys = 128;
// A short needle whose postings sum past this many per document is refused; with 1,000 documents,
// more than 8,000 postings gives NeedleTooShort.
constexpr std::uint64_t kShortNeedlePostingsPerDoc = 8;

// Ids 0 to count - 1 in order; a count of 3 gives {0, 1, 2}.
DocList allDocuments(std::size_t count) {
  DocList docs(count);
  std::iota(docs.begin(), docs.end(), 0u);
  return docs;
}

// The key's index in the sorted key table, which also indexes counts and posting spans; nothing
// when no document holds the key.
std::optional<std::size_t> keyPosition(const TrigramIndexView& view, std::uint32_t key) {
  return containsSortedId(view.keys, key);
}

// Decodes counts[position] ids into `out` and returns how many were decoded; `out` must already
// hold at least that many.
Result<std::uint32_t> decodeAt(const TrigramIndexView& view, std::size_t position,
                               std::span<std::uint32_t> out) {
  auto bytes = postingSpan(view, position);
  if (!bytes) return bytes.error();
  return decodePostingList(*bytes, view.counts[position], view.doc_count, out);
}

// Keeps the ids of `list` that also appear in `other`; both ascending.
void intersectInPlace(DocList& list, std::span<const std::uint32_t> other) {
  // Both lists only grow, so `j` never moves back; kept ids overwrite the front of `list`. {2, 5,
  // 9} against {1, 5, 9, 12} keeps {5, 9}.
  std::size_t kept = 0, j = 0;
  for (std::uint32_t id : list) {
    while (j < other.size() && other[j] < id) ++j;
    if (j < other.size() && other[j] == id) list[kept++] = id;
  }
  list.resize(kept);
}

void sortUnique(DocList& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  list.shrink_to_fit();
}

// Key positions for a one- or two-byte needle, ascending and each once.
std::vector<std::size_t> shortNeedlePositions(const TrigramIndexView& view, std::string_view needle) {
  // Keys keep their three bytes in bits 16-23, 8-15 and 0-7, as the shifts below read them.
  std::vector<std::size_t> positions;
  const auto x = static_cast<std::uint8_t>(needle[0]);
  if (needle.size() == 1) {
    for (std::size_t j = 0; j < view.keys.size(); ++j) {
      std::uint32_t key = view.keys[j];
      if ((key >> 16) == x || ((key >> 8) & 0xFF) == x || (key & 0xFF) == x) positions.push_back(j);
    }
    return positions;
  }
  const auto y = static_cast<std::uint8_t>(needle[1]);
  // x y z: one run of keys.
  std::uint32_t low = trigramKey(x, y, 0);
  // Keys x y 0 through x y 255 share everything above the low byte, so the run starts at the lower
  // bound of x y 0 and ends where that part differs.
  auto first = std::lower_bound(view.keys.begin(), view.keys.end(), low);
  for (auto it = first; it != view.keys.end() && (*it >> 8) == (low >> 8); ++it)
    positions.push_back(static_cast<std::size_t>(it - view.keys.begin()));
  // z x y: one probe per z.
  for (unsigned z = 0; z < 256; ++z)
    if (auto at = keyPosition(view, trigramKey(static_cast<std::uint8_t>(z), x, y))) positions.push_back(*at);
  // One key can come from both searches: for the needle "aa", the key "aaa" is both x y z and z x
  // y.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace

Result<DocList> coverCandidatesForNeedle(const TrigramIndexView& view, std::string_view needle,
                                         std::vector<std::uint32_t>& scratch) {
  // Shorter needles have no trigram and go through coverCandidatesForShortNeedle.
  if (needle.size() < 3) return Error::NeedleTooShort;
  SmallBuffer<std::uint32_t, kStackKeys> key_buffer(needle.size() - 2);
  std::span<std::uint32_t> keys = key_buffer.span();
  for (std::size_t i = 0; i + 2 < needle.size(); ++i)
    keys[i] = trigramKey(static_cast<std::uint8_t>(needle[i]), static_cast<std::uint8_t>(needle[i + 1]),
                         static_cast<std::uint8_t>(needle[i + 2]));
  // Repeated trigrams are looked up and intersected once: "aaaa" gives "aaa" twice, which leaves
  // one key.
  std::sort(keys.begin(), keys.end());
  keys = keys.first(static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin()));
  // An index with no keys holds no trigram, so nothing can match.
  if (view.keys.empty()) return DocList{};

  SmallBuffer<std::size_t, kStackKeys> position_buffer(keys.size());
  std::span<std::size_t> positions = position_buffer.span();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto at = keyPosition(view, keys[i]);
    if (!at) return DocList{};  // no document holds this trigram
    // A key position that counts cannot index means the key table and counts disagree.
    if (*at >= view.counts.size()) return Error::Corrupt;
    positions[i] = *at;
  }
  // Ascending counts make the smallest list the seed, so the intersection starts small; the stable
  // sort keeps equal counts in key order.
  std::stable_sort(positions.begin(), positions.end(),
                   [&](std::size_t a, std::size_t b) { return view.counts[a] < view.counts[b]; });

  // Every list holds at least one byte per id, so a count that its span
  // cannot hold is refused before anything is allocated for it.
  for (std::size_t position : positions) {
    auto span = postingSpan(view, position);
    if (!span) return span.error();
    if (view.counts[position] == 0 || view.counts[position] > span->size()) return Error::Corrupt;
  }
  // The seed list is sized from its count and decoded in place.
  DocList list(view.counts[positions[0]]);
  SORVIK_TRY(decodeAt(view, positions[0], list));
  // Once nothing survives, the remaining lists are not decoded.
  for (std::size_t i = 1; i < positions.size() && !list.empty(); ++i) {
    // The caller's scratch only grows and is reused across lists and needles; only the prefix that
    // was just decoded is passed to the intersection.
    if (scratch.size() < view.counts[positions[i]]) scratch.resize(view.counts[positions[i]]);
    auto count = decodeAt(view, positions[i], scratch);
    if (!count) return count.error();
    intersectInPlace(list, std::span<const std::uint32_t>(scratch.data(), *count));
  }
  list.shrink_to_fit();
  return list;
}

Result<DocList> coverCandidatesForNeedles(const TrigramIndexView& view,
                                          std::span<const std::string_view> needles) {
  // No needles is refused, since an empty union would drop every document.
  if (needles.empty()) return Error::InvalidArgument;
  std::vector<std::uint32_t> scratch;
  // One needle's list is already ascending and unique, so it skips the merge below.
  if (needles.size() == 1) return coverCandidatesForNeedle(view, needles[0], scratch);
  DocList all;
  for (std::string_view needle : needles) {
    auto list = coverCandidatesForNeedle(view, needle, scratch);
    if (!list) return list.error();
    all.insert(all.end(), list->begin(), list->end());
  }
  // Lists of different needles overlap, so their concatenation is sorted and each id kept once.
  sortUnique(all);
  return all;
}

// The first error sticks in the context and makes every later call return at once. Each decoded id
// sets its bit: id 70 sets bit 6 of word 1; an id past the bitset is corruption.
void postingsToDocBitset(DocBitsetContext& context, std::size_t position) {
  if (context.error != Error::None) return;
  const TrigramIndexView& view = *context.view;
  auto count = decodeAt(view, position, context.decoded);
  if (!count || context.decoded.empty()) {
    context.error = Error::Corrupt;
    return;
  }
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::uint32_t id = context.decoded[i];
    if (id / 64 >= context.bits.size()) {
      context.error = Error::Corrupt;
      return;
    }
    context.bits[id / 64] |= std::uint64_t{1} << (id % 64);
  }
}

Result<DocList> coverCandidatesForShortNeedle(const TrigramIndexView& view, std::string_view needle,
                                              std::span<const std::uint32_t> short_run_docs) {
  // Only one- or two-byte needles belong here.
  if (needle.empty() || needle.size() > 2) return Error::NeedleTooShort;
  if (view.doc_count == 0) return DocList{};
  std::vector<std::size_t> positions = shortNeedlePositions(view, needle);
  // No trigram holds these bytes, so only the documents in short_run_docs remain.
  if (positions.empty()) return DocList(short_run_docs.begin(), short_run_docs.end());
  std::uint64_t sum = 0;
  std::uint32_t most = 0;
  for (std::size_t j : positions) {
    auto span = postingSpan(view, j);
    if (!span) return span.error();
    if (view.counts[j] == 0 || view.counts[j] > span->size()) return Error::Corrupt;
    sum += view.counts[j];
    most = std::max(most, view.counts[j]);
  }
  // A needle this common narrows little, so it is refused rather than building a wide bitset.
  if (sum > kShortNeedlePostingsPerDoc * view.doc_count) return Error::NeedleTooShort;

  DocBitsetContext context;
  context.view = &view;
  // One bit per document, rounded up to whole words: 100 documents take 2 words.
  context.bits.assign((std::size_t{view.doc_count} + 63) / 64, 0);
  // Sized to the largest count so every list decodes into the same buffer.
  context.decoded.resize(most);
  for (std::size_t j : positions) postingsToDocBitset(context, j);
  if (context.error != Error::None) return context.error;

  DocList out;
  std::size_t s = 0;
  // Merges the set bits, in id order, with short_run_docs, which must be ascending; an id in both
  // is emitted once.
  for (std::uint32_t d = 0; d < view.doc_count; ++d) {
    if (!(context.bits[d / 64] >> (d % 64) & 1)) continue;
    while (s < short_run_docs.size() && short_run_docs[s] < d) out.push_back(short_run_docs[s++]);
    if (s < short_run_docs.size() && short_run_docs[s] == d) ++s;
    out.push_back(d);
  }
  // The short_run_docs ids above the last set bit.
  out.insert(out.end(), short_run_docs.begin() + static_cast<std::ptrdiff_t>(s), short_run_docs.end());
  out.shrink_to_fit();
  return out;
}

// Three-way merge of `a`, the local ids mapped through id_map, and `c`, each ascending; a head
// found in several lists is emitted once, and local ids past id_map are skipped. a {1, 4}, b_local
// {0, 1} with id_map {4, 7} and c {2} give {1, 2, 4, 7}.
DocList unionDocLists(DocList a, std::span<const std::uint32_t> b_local,
                      std::span<const std::uint32_t> id_map, std::span<const std::uint32_t> c) {
  DocList out;
  out.reserve(a.size() + b_local.size() + c.size());
  std::size_t i = 0, j = 0, k = 0;
  auto mapped = [&](std::size_t at) { return id_map[b_local[at]]; };
  // Local ids come from a validated index over exactly id_map's documents.
  while (j < b_local.size() && b_local[j] >= id_map.size()) ++j;
  for (;;) {
    // Ids are 32-bit, so this value only means every list is used up.
    std::uint64_t head = UINT64_MAX;
    if (i < a.size()) head = std::min<std::uint64_t>(head, a[i]);
    if (j < b_local.size()) head = std::min<std::uint64_t>(head, mapped(j));
    if (k < c.size()) head = std::min<std::uint64_t>(head, c[k]);
    if (head == UINT64_MAX) break;
    out.push_back(static_cast<std::uint32_t>(head));
    if (i < a.size() && a[i] == head) ++i;
    if (j < b_local.size() && mapped(j) == head) {
      ++j;
      while (j < b_local.size() && b_local[j] >= id_map.size()) ++j;
    }
    if (k < c.size() && c[k] == head) ++k;
  }
  out.shrink_to_fit();
  return out;
}

Result<DocList> coverCandidatesForLiteral(const WarmIndex& index, std::string_view needle) {
  const CodicilView& codicil = index.codicil;
  if (needle.size() >= 3) {
    std::vector<std::uint32_t> scratch;
    auto base = coverCandidatesForNeedle(index.trigrams, needle, scratch);
    // A failed base or an absent codicil leaves the base answer as it is.
    if (!base || !codicil.valid) return base;
    std::vector<std::uint32_t> codicil_scratch;
    auto local = coverCandidatesForNeedle(codicil.trigrams, needle, codicil_scratch);
    if (!local) return local.error();
    return unionDocLists(std::move(*base), *local, codicil.ids, codicil.always_ids);
  }
  // Without short_run_docs a short needle cannot be covered.
  if (!index.short_run_docs) return Error::NeedleTooShort;
  auto base = coverCandidatesForShortNeedle(index.trigrams, needle, *index.short_run_docs);
  if (!base || !codicil.valid) return base;
  // Short needles are not narrowed in the codicil, so each of its documents stays a candidate.
  DocList every_local = allDocuments(codicil.ids.size());
  return unionDocLists(std::move(*base), every_local, codicil.ids, codicil.always_ids);
}

std::optional<std::int64_t> readBuiltStamp(std::string_view path) {
  // Reads at most 64 bytes; the stamp is the first 8 as a little-endian signed value, and a
  // shorter file gives nothing.
  auto bytes = readRegularFile(path, 64);
  if (!bytes || bytes->size() < 8) return std::nullopt;
  return loadLe<std::int64_t>(bytes->data());
}

namespace {

Result<DocList> coverForNeedles(const WarmIndex& index, std::span<const std::string_view> needles) {
  // A single needle takes the literal path, which also handles needles of one or two bytes.
  if (needles.size() == 1) return coverCandidatesForLiteral(index, needles[0]);
  auto base = coverCandidatesForNeedles(index.trigrams, needles);
  if (!base || !index.codicil.valid) return base;
  auto local = coverCandidatesForNeedles(index.codicil.trigrams, needles);
  if (!local) return local.error();
  return unionDocLists(std::move(*base), *local, index.codicil.ids, index.codicil.always_ids);
}

}  // namespace

// Nothing means no narrowing: no needles, a needle under three bytes, or a cover that failed; the
// caller then keeps every document.
std::optional<DocList> narrowingCover(const WarmIndex& index, std::span<const std::string_view> needles) {
  const bool every_needle_long = !needles.empty() &&
      std::all_of(needles.begin(), needles.end(), [](std::string_view n) { return n.size() >= 3; });
  if (!every_needle_long) return std::nullopt;
  // A cover that cannot be computed is no reason to miss a document.
  auto cover = coverForNeedles(index, needles);
  if (!cover) return std::nullopt;
  return std::move(*cover);
}

// Nothing when the tree root does not match, the stamp cannot be read, or it lies after the
// current wall clock. The path of "built.ns" is resolved once per process.
std::optional<std::int64_t> trustedBuiltStamp() {
  if (!treeRootMatches()) return std::nullopt;
  static StatePathCache built_path;
  auto stamp = readBuiltStamp(cachedStatePath(built_path, "built.ns"));
  if (!stamp || wallClockNs() < *stamp) return std::nullopt;
  return stamp;
}

Result<WarmCandidates> warmCandidates(WarmIndex& index, std::span<const std::string_view> needles,
                                      std::span<const std::string_view> roots,
                                      const ChangedFilesWalk& walk) {
  WarmCandidates out;
  if (auto cover = narrowingCover(index, needles)) {
    out.candidates = std::move(*cover);
    out.narrowed = true;
  } else {
    out.candidates = allDocuments(index.paths.size());
  }

  const std::optional<std::int64_t> stamp = trustedBuiltStamp();
  // Without a trusted stamp the changed files cannot be known, so any narrowing is undone and
  // every document is searched.
  if (!stamp) {
    out.candidates = allDocuments(index.paths.size());
    out.narrowed = false;
    return out;
  }

  std::vector<std::string> changed_paths;
  // Collects the paths under `roots` that changed since the stamp; a walk error ends this call.
  SORVIK_TRY(walk(roots, *stamp, changed_paths));
  out.reconciled = true;
  if (changed_paths.empty()) return out;

  // The sets keep each id once in `changed` and in `candidates`, even when a path is listed twice
  // or was already a candidate.
  std::unordered_set<std::uint32_t> in_candidates(out.candidates.begin(), out.candidates.end());
  std::unordered_set<std::uint32_t> in_changed;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(index.paths.size());
  for (std::size_t i = 0; i < index.paths.size(); ++i)
    ids.emplace(index.paths[i], static_cast<std::uint32_t>(i));
  for (const std::string& path : changed_paths) {
    std::uint32_t id;
    if (auto known = ids.find(path); known != ids.end()) {
      id = known->second;
    } else {
      // A path the index does not know is copied into the result's arena so the view added to
      // index.paths stays valid, and takes the next id.
      auto copy = out.arena.copy(path);
      if (!copy) return Error::OutOfMemory;
      id = static_cast<std::uint32_t>(index.paths.size());
      index.paths.push_back(*copy);
      ids.emplace(*copy, id);
    }
    if (in_changed.insert(id).second) out.changed.push_back(id);
    // New candidates go at the end, so once changes are added the candidates are no longer
    // ascending.
    if (in_candidates.insert(id).second) out.candidates.push_back(id);
  }
  out.candidates.shrink_to_fit();
  out.changed.shrink_to_fit();
  return out;
}

Result<WarmCandidates> warmCandidates(WarmIndex& index, std::span<const std::string_view> needles,
                                      std::span<const std::string_view> roots) {
  // The default walk moves walkChangedFiles' paths out and returns its error, after appending the
  // paths it has.
  return warmCandidates(index, needles, roots,
                        [](std::span<const std::string_view> walk_roots, std::int64_t since,
                           std::vector<std::string>& out) {
                          ChangedFiles list;
                          Error error = walkChangedFiles(walk_roots, since, list);
                          out.insert(out.end(), std::make_move_iterator(list.paths.begin()),
                                     std::make_move_iterator(list.paths.end()));
                          return error;
                        });
}

}  // namespace sorvik
