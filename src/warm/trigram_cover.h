// Which documents of a warm generation may contain given literal needles: the
// posting lists of each needle's trigrams intersected, united over needles,
// widened by the codicil and by the files changed since the index was built.
// The answer may only ever over-approximate; whenever the index might not
// describe this tree, every document is a candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "warm/warm_index.h"
#include "corpus/text_arena.h"
#include "platform/result.h"

namespace sorvik {

// Strictly ascending document ids.
using DocList = std::vector<std::uint32_t>;

// Needles of three bytes or more.
Result<DocList> coverCandidatesForNeedle(const TrigramIndexView& view, std::string_view needle,
                                         std::vector<std::uint32_t>& scratch);
// The union over the needles.
Result<DocList> coverCandidatesForNeedles(const TrigramIndexView& view,
                                          std::span<const std::string_view> needles);
// Needles of one or two bytes: every document with a trigram holding them,
// plus the documents whose runs are all too short to hold a trigram.
Result<DocList> coverCandidatesForShortNeedle(const TrigramIndexView& view, std::string_view needle,
                                              std::span<const std::uint32_t> short_run_docs);
// The generation's index and, when loaded, its codicil.
Result<DocList> coverCandidatesForLiteral(const WarmIndex& index, std::string_view needle);

// a ∪ id_map[b_local] ∪ c, every list ascending.
DocList unionDocLists(DocList a, std::span<const std::uint32_t> b_local,
                      std::span<const std::uint32_t> id_map, std::span<const std::uint32_t> c);

struct DocBitsetContext {
  const TrigramIndexView* view = nullptr;
  std::vector<std::uint64_t> bits;      // doc_count bits
  std::vector<std::uint32_t> decoded;   // decode buffer
  Error error = Error::None;            // once set, further calls do nothing
};
// Sets the bit of every document of posting list `position`.
void postingsToDocBitset(DocBitsetContext& context, std::size_t position);

// Appends to `out` the paths of corpus files under `roots` modified or changed
// at or after `since_ns`.
using ChangedFilesWalk = std::function<Error(std::span<const std::string_view> roots,
                                             std::int64_t since_ns, std::vector<std::string>& out)>;

struct WarmCandidates {
  DocList candidates;  // cover ids ascending, then changed ids not among them
  DocList changed;     // changed files, each once, in walk order
  TextArena arena;     // bytes of the changed paths appended to the index's paths
  bool reconciled = false;
  // The candidates are fewer than every document: a cover was computed and
  // the index was trusted. Clear whenever it fell back to every document.
  bool narrowed = false;
};

// The documents that may hold one of the needles, when every needle has 3
// bytes or more and the cover can be computed; nothing otherwise.
std::optional<DocList> narrowingCover(const WarmIndex& index, std::span<const std::string_view> needles);

// The instant the warm index was built, when it describes this tree: its
// tree root is this one and its stamp is readable and not in the future.
// Files with a time at or after it may have changed since.
std::optional<std::int64_t> trustedBuiltStamp();

// The documents a search for `needles` must read. Paths of changed files the
// index does not know are appended to `index.paths`; their bytes live in the
// result's arena, which must outlive every use of those paths.
Result<WarmCandidates> warmCandidates(WarmIndex& index, std::span<const std::string_view> needles,
                                      std::span<const std::string_view> roots,
                                      const ChangedFilesWalk& walk);

// The same with the corpus's changed-files walk.
Result<WarmCandidates> warmCandidates(WarmIndex& index, std::span<const std::string_view> needles,
                                      std::span<const std::string_view> roots);

// The built stamp of the warm index: the first 8 bytes of a file of 8 to 64 bytes.
std::optional<std::int64_t> readBuiltStamp(std::string_view path);

}  // namespace sorvik
