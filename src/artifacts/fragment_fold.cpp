/*
 * Folds the changes made since the index's build time into its fragment rows without rewriting the
 * index. The survey names the changed and present files. The rows that survive are closed up in
 * place, and then each changed file that still reads and still yields function units appends one
 * row per unit, under an owned copy of its key.
 */
#include "artifacts/fragment_fold.h"

#include <algorithm>

#include "artifacts/atlas_fold.h"

namespace sorvik {

Result<FragmentRows> foldChangedIntoFragments(FragmentIndex& index, const ProjectFrame& frame,
                                              std::span<const FramedRoot> roots) {
  // The index's own path table serves as the known keys.
  auto survey = surveyChanges(frame, roots, index.built_ns, index.paths);
  if (!survey) return survey.error();
  KeySet changed(survey->changed_keys.begin(), survey->changed_keys.end());

  // The index's rows are taken over and the ones that stay are closed up in
  // place, keeping their order.
  FragmentRows rows;
  rows.ranges = std::move(index.ranges);
  rows.silhouettes = std::move(index.silhouettes);
  // Only as many rows as the shortest of the three arrays are considered, so any surplus entries
  // are dropped.
  const std::size_t taken = std::min({index.file_ids.size(), rows.ranges.size(), rows.silhouettes.size()});
  rows.paths.reserve(taken);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < taken; ++i) {
    std::string_view path = index.paths[index.file_ids[i]];
    if (changed.contains(path)) continue;
    // A row counts as gone only when its key lies under one of the roots; rows outside the roots
    // stay, since the walk never looked there.
    if (keyUnderAny(path, roots) && !survey->present.contains(path)) continue;
    rows.paths.push_back(path);
    // kept never exceeds i, so copying downward never overwrites a row that has not been read yet.
    if (kept != i) {
      rows.ranges[kept] = rows.ranges[i];
      rows.silhouettes[kept] = rows.silhouettes[i];
    }
    ++kept;
  }
  rows.ranges.resize(kept);
  rows.silhouettes.resize(kept);

  std::vector<FunctionUnit> units;
  for (std::size_t k = 0; k < survey->changed.size(); ++k) {
    auto text = readFoldText(survey->changed[k]);
    // A changed file that no longer reads, or that yields no units, adds nothing; its old rows
    // were already dropped above.
    if (!text) continue;
    units.clear();
    extractFunctionUnits(survey->changed[k], *text, units);
    if (units.empty()) continue;
    // A deque does not move its elements as it grows, so the key views pushed below stay valid.
    std::string_view key = rows.owned_paths.emplace_back(survey->changed_keys[k]);
    ++rows.refreshed;
    for (const FunctionUnit& unit : units) {
      rows.paths.push_back(key);
      rows.ranges.push_back(FragmentRange{static_cast<std::uint32_t>(unit.start),
                                          static_cast<std::uint32_t>(unit.end), unit.first_line,
                                          unit.last_line});
      // Each silhouette is taken over the unit's own bytes, from start up to end.
      rows.silhouettes.push_back(computeSilhouette(std::string_view(*text).substr(unit.start, unit.end - unit.start)));
    }
  }
  rows.notes = std::move(survey->notes);
  return rows;
}

}  // namespace sorvik
