/*
 * Decides which walked files a patterns run may leave unread. patternsNeedles gathers needles from
 * every pattern, and patternsNarrowing loads the warm index, checks that it covers the ROOTs, and
 * asks narrowingCover which documents may match, keeping the index's build stamp. patternsReadList
 * later maps each walked file to a document id and stats the ruled-out ones across threads. It
 * skips only files unchanged since the build. Every shortfall yields nothing, which means every
 * file is read.
 */
#include "match/muster/patterns_elision.h"

#include <new>

#include "corpus/changed_files.h"
#include "platform/fs.h"
#include "platform/threads.h"
#include "platform/work_split.h"
#include "warm/trigram_cover.h"

namespace sorvik {
namespace {

// Drops each leading "./" and trailing '/', so "././src//" becomes "src".
std::string_view strippedRoot(std::string_view root) {
  while (root.size() >= 2 && root.substr(0, 2) == "./") root.remove_prefix(2);
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

// A stat weighed as this many bytes of work, for the share split; statted
// files go to threads in runs of this many.
constexpr std::uint64_t kStatCost = 4096;
constexpr std::uint64_t kStatGranule = 256;

}  // namespace

std::optional<std::vector<std::string_view>> patternsNeedles(const Muster& muster) {
  std::vector<std::string_view> needles;
  for (const CompiledPattern& pattern : muster.patterns) {
    const std::size_t before = needles.size();
    // A plain literal shorter than three bytes gives no needle, which leaves this pattern without
    // one.
    if (!pattern.compiled) {
      if (pattern.literal.size() >= 3) needles.push_back(pattern.literal);
    } else if (pattern.ignore_case) {
      needles.insert(needles.end(), pattern.case_variants.begin(), pattern.case_variants.end());
    } else {
      const CompiledRegex& regex = *pattern.regex;
      // A required literal of three bytes or more comes first, then the alternatives, and only
      // then a shorter required literal.
      if (regex.required_literal.size() >= 3) {
        needles.push_back(regex.required_literal);
      } else if (!regex.alternatives.empty()) {
        needles.insert(needles.end(), regex.alternatives.begin(), regex.alternatives.end());
      } else if (!regex.required_literal.empty()) {
        needles.push_back(regex.required_literal);
      }
    }
    // A pattern that added no needle can never be ruled out for a file, so the whole set falls
    // back to reading everything.
    if (needles.size() == before) return std::nullopt;
  }
  return needles;
}

bool warmIndexCoversRoots(const WarmIndex& index, std::span<const std::string_view> roots) {
  if (index.roots.empty()) return true;
  for (std::string_view root : roots) {
    bool covered = false;
    // A ROOT needs just one index root containing it, with the index root stripped of "./" and
    // trailing slashes first.
    for (std::string_view warm_root : index.roots)
      if (isUnderRoot(root, strippedRoot(warm_root))) covered = true;
    if (!covered) return false;
  }
  return true;
}

std::optional<PatternsNarrowing> patternsNarrowing(const Muster& muster, std::span<const std::string_view> roots) {
  try {
    std::optional<std::vector<std::string_view>> needles = patternsNeedles(muster);
    if (!needles) return std::nullopt;
    Result<WarmIndex> index = loadWarmIndex();
    if (!index || !index->loaded || !warmIndexCoversRoots(*index, roots)) return std::nullopt;
    const std::size_t documents = index->paths.size();
    const std::optional<DocList> cover = narrowingCover(*index, *needles);
    // When most documents may match, reading every file costs less than
    // making sure of the others.
    if (!cover || cover->size() > documents / 2) return std::nullopt;
    // Without a build stamp, changed files can't be told from unchanged ones, so nothing is
    // elided.
    const std::optional<std::int64_t> built = trustedBuiltStamp();
    if (!built) return std::nullopt;
    PatternsNarrowing narrowing{std::move(*index), std::vector<bool>(documents, false), *built};
    for (std::uint32_t id : *cover)
      if (id < documents) narrowing.wanted[id] = true;
    return narrowing;
  } catch (const std::bad_alloc&) {
    // Reading every file gives the same rows.
    return std::nullopt;
  }
}

Result<std::vector<std::uint32_t>> patternsReadList(std::span<const CollectedFile> files,
                                                    const PatternsNarrowing& narrowing) {
  try {
    const WarmIndex& index = narrowing.index;
    const std::size_t documents = narrowing.wanted.size();
    const DocPathTable table = buildDocPathTable(index.paths);
    // Files the index rules out, unless they changed since it was built.
    std::vector<std::uint32_t> ruled_out;
    for (std::uint32_t i = 0; i < files.size(); ++i) {
      // A walked path the index does not know gets no id, so that file is never ruled out.
      std::optional<std::uint32_t> id = docIdForPath(table, index.paths, files[i].display_path);
      if (id && *id < documents && !narrowing.wanted[*id]) ruled_out.push_back(i);
    }
    // These are bytes, not vector<bool>, because shares write neighbouring entries at the same
    // time, and packed bits would share words.
    std::vector<std::uint8_t> skip(files.size(), 0);
    // Share s covers ruled_out[bounds[s]] to ruled_out[bounds[s+1]] exclusive.
    const std::vector<std::uint64_t> bounds = splitChunks(ruled_out.size(), kStatCost, kStatGranule);
    auto survey = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        const Result<FileStat> st = statPath(files[ruled_out[k]].open_path);
        // A skip needs a successful stat whose mtime and ctime show no change since the build. A
        // failed stat keeps the file in the read list.
        skip[ruled_out[k]] = st && !isChangedSince({st->mtime_ns, true}, {st->ctime_ns, true}, narrowing.built);
      }
    };
    runShares(bounds.size() - 1, [&](std::size_t share) { survey(bounds[share], bounds[share + 1]); });
    std::vector<std::uint32_t> read_list;
    // Keeps walked order, so the list comes out ascending.
    for (std::uint32_t i = 0; i < files.size(); ++i)
      if (!skip[i]) read_list.push_back(i);
    return read_list;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
