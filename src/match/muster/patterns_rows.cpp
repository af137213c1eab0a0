/*
 * Orders, filters, groups and labels a run's merged hits. sortHitRows first tries sortedHitRuns,
 * which cuts the hits into per-path stretches and sorts only those by path. When a stretch is out
 * of order or a path repeats, it falls back to a stable sort of every hit. groupHits counts hits
 * per path or per pattern through hash maps that remember each group's slot, then orders the
 * groups by count.
 */
#include "match/muster/patterns_rows.h"

#include <algorithm>
#include <unordered_map>

#include "corpus/changed_files.h"
#include "corpus/glob.h"
#include "platform/paths.h"

namespace sorvik {
namespace {

// std::string_view compares as unsigned bytes through char_traits<char>.
bool labelBefore(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

// Strips after normalizePathArg, so "./src/" comes out as "src" once normalised.
std::string_view stripRoot(std::string_view root) {
  root = normalizePathArg(root);
  while (root.size() >= 2 && root.substr(0, 2) == "./") root.remove_prefix(2);
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

}  // namespace

std::vector<PatternHit> hitsUnder(std::span<const PatternHit> hits, std::string_view glob) {
  std::vector<PatternHit> kept;
  for (const PatternHit& hit : hits)
    if (pathMatchesGlob(glob, hit.path)) kept.push_back(hit);
  return kept;
}

namespace {

bool hitBefore(const PatternHit& a, const PatternHit& b) {
  // For example, (a.c, 3, 1) comes before (a.c, 3, 2), which comes before (b.c, 1, 0).
  if (int c = a.path.compare(b.path); c != 0) return c < 0;
  if (a.line != b.line) return a.line < b.line;
  return a.pattern_id < b.pattern_id;
}

bool samePath(std::string_view a, std::string_view b) {
  // Equal pointer and size settle views into one string at once; otherwise the bytes are compared.
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// False when some stretch of one path's hits is not already in line and
// pattern order (then only a sort of every hit is right).
bool pathRuns(std::span<const PatternHit> hits, std::vector<std::span<const PatternHit>>& runs) {
  for (std::size_t i = 0; i < hits.size();) {
    std::size_t j = i + 1;
    for (; j < hits.size() && samePath(hits[j].path, hits[i].path); ++j) {
      const PatternHit& a = hits[j - 1];
      const PatternHit& b = hits[j];
      // Any step back in line, or in pattern id on one line, rejects the fast path for all hits.
      if (b.line < a.line || (b.line == a.line && b.pattern_id < a.pattern_id)) return false;
    }
    runs.push_back(hits.subspan(i, j - i));
    i = j;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::span<const PatternHit>>> sortedHitRuns(std::span<const PatternHit> hits) {
  // The workers hand over each file's hits in order: sorting the files
  // alone gives the order of the rows for a fraction of the comparisons,
  // unless a path comes twice.
  std::vector<std::span<const PatternHit>> runs;
  if (!pathRuns(hits, runs)) return std::nullopt;
  std::stable_sort(runs.begin(), runs.end(), [](std::span<const PatternHit> a, std::span<const PatternHit> b) {
    return a.front().path < b.front().path;
  });
  // After sorting, two runs of one path are adjacent, so one neighbour check finds any repeat.
  for (std::size_t r = 1; r < runs.size(); ++r)
    if (samePath(runs[r - 1].front().path, runs[r].front().path)) return std::nullopt;
  return runs;
}

void sortHitRows(std::vector<PatternHit>& hits) {
  std::optional<std::vector<std::span<const PatternHit>>> runs = sortedHitRuns(hits);
  if (!runs) {
    std::stable_sort(hits.begin(), hits.end(), hitBefore);
    return;
  }
  std::vector<PatternHit> sorted;
  // The runs view into hits, so they are copied out before hits is replaced.
  sorted.reserve(hits.size());
  for (std::span<const PatternHit> run : *runs) sorted.insert(sorted.end(), run.begin(), run.end());
  hits = std::move(sorted);
}

std::vector<PatternGroup> groupHits(std::span<const PatternHit> hits, PatternsGrouping grouping,
                                    std::span<const std::string_view> patterns) {
  std::vector<PatternGroup> groups;
  std::unordered_map<std::string_view, std::size_t> by_path;
  std::unordered_map<std::uint32_t, std::size_t> by_id;
  for (const PatternHit& hit : hits) {
    std::size_t slot;
    if (grouping == PatternsGrouping::ByFile) {
      // The next group index is stored only for a new key; a repeat finds its existing slot.
      auto [it, fresh] = by_path.try_emplace(hit.path, groups.size());
      if (fresh) groups.push_back(PatternGroup{hit.path, 0});
      slot = it->second;
    } else {
      auto [it, fresh] = by_id.try_emplace(hit.pattern_id, groups.size());
      if (fresh) {
        const std::string_view label = hit.pattern_id < patterns.size() ? patterns[hit.pattern_id] : std::string_view();
        groups.push_back(PatternGroup{label, 0});
      }
      slot = it->second;
    }
    ++groups[slot].count;
  }
  // For example, counts a:2, b:5 and c:2 come out as b, a, c.
  std::stable_sort(groups.begin(), groups.end(), [](const PatternGroup& a, const PatternGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    return labelBefore(a.label, b.label);
  });
  return groups;
}

std::string patternsDisplayPath(std::string_view path, std::span<const std::string_view> root_args) {
  for (std::string_view arg : root_args) {
    if (arg != "." && arg.substr(0, 2) != "./") continue;
    // For example, ROOT "./src" strips to "src", and a path under it such as "src/x.c" shows as
    // "./src/x.c".
    if (isUnderRoot(path, stripRoot(arg))) return "./" + std::string(path);
  }
  return std::string(path);
}

}  // namespace sorvik
