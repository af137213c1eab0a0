// A free-text query priced per aspect over the warm trigram index: the whole
// query and its distinct word-like tokens, each weighing more bits the fewer
// documents hold it, and every indexed file scored by the aspects it holds.
// Only files changed since the index was built are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "warm/trigram_cover.h"
#include "warm/warm_index.h"
#include "platform/result.h"

namespace sorvik {

inline constexpr std::size_t kMaxAspects = 64;
// No cap on the priced aspects: every aspect of the query is priced.
inline constexpr std::size_t kEveryAspect = std::numeric_limits<std::size_t>::max();

// Views into the query: the whole query (3 bytes or more) and then its
// tokens of 3 bytes or more, none equal to an earlier aspect under ASCII
// case folding; at most kMaxAspects.
std::vector<std::string_view> splitAspects(std::string_view query);

struct ScoredFile {
  double score = 0;
  std::uint32_t document = 0;
};

// Move-only; the views of `aspects` and `needles` point into the caller's
// query, `scope_roots` into the caller's root strings.
struct AspectScores {
  std::vector<std::string_view> scope_roots;  // empty: no restriction
  std::unique_ptr<WarmIndex> warm_index;
  std::vector<std::string_view> aspects;
  std::vector<double> weights;               // bits, one per priced aspect
  std::vector<std::uint64_t> holder_counts;  // documents the cover yields
  std::vector<std::string_view> needles;     // priced aspects that are not glue
  // Score by document id; NaN marks a document without a score.
  std::vector<double> scores;
  std::optional<WarmCandidates> refresh;  // owns the paths it appended to the index
  std::vector<std::uint32_t> changed_ids;
};

// Nothing when there is no warm answer (no usable index, a ROOT outside the
// index's recorded roots, no aspect, a cover that failed); the caller then
// answers live. Errors of the refresh and OutOfMemory end the caller's run.
Result<std::optional<AspectScores>> openAspectScores(std::string_view query,
                                                     std::span<const std::string_view> roots,
                                                     std::size_t cap);
// The same over an index already loaded.
Result<std::optional<AspectScores>> openAspectScoresOver(std::unique_ptr<WarmIndex> index,
                                                         std::string_view query,
                                                         std::span<const std::string_view> roots,
                                                         std::size_t cap);

// Scores every changed document again from its current bytes.
Error rescoreChangedFiles(AspectScores& scores);

// The scored documents inside the scope roots, best first; equal scores in
// bytewise path order.
std::vector<ScoredFile> collectScoredFiles(const AspectScores& scores);

// Releases everything, the warm index included, before the record goes.
void deinitAspectScores(AspectScores& scores);

}  // namespace sorvik
