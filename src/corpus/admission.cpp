/*
 * Decides which paths and units a query works on. admitPath refuses a path at the first test it
 * fails: exclude globs, then file-class bits, then the under-path roots, then the include and
 * select globs. admitUnits builds a one-byte-per-unit keep-mask. It drops units under the line
 * floor, generated-file labels unless they are asked for, and units whose sketch or silhouette
 * count falls below the floors massFloors gives for the channel.
 */
#include "corpus/admission.h"

#include <array>

#include "corpus/changed_files.h"
#include "corpus/file_class.h"

namespace sorvik {
namespace {

// These are the default floors; a given min_mass replaces both.
constexpr std::uint64_t kSketchFloor = 16;
constexpr std::uint64_t kSilhouetteFloor = 8;

constexpr std::array<std::string_view, 11> kGeneratedInfixes = {
    ".generated.", ".gen.", "_gen.", "_generated.", ".min.", ".pb.",
    "_pb.", "_pb2.", "_pb2_", "_connect.", "_connectquery."};
constexpr std::array<std::string_view, 7> kGeneratedSuffixes = {
    ".sql.go", ".g.dart", ".freezed.dart", ".g.cs", ".designer.cs", ".connect.go",
    ".connect.swift"};

bool anyMatches(const std::vector<PathGlob>& globs, std::string_view path) {
  for (const PathGlob& glob : globs)
    if (glob.matches(path)) return true;
  return false;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool admitPath(const ScopeFilter& filter, std::string_view path) {
  if (anyMatches(filter.exclude_globs, path)) return false;
  // fileClass is worked out only when a class set is non-empty.
  if (filter.exclude_classes != 0 || filter.include_classes != 0) {
    const std::uint8_t bit = fileClassBit(fileClass(path));
    if (filter.exclude_classes & bit) return false;
    if (filter.include_classes != 0 && !(filter.include_classes & bit)) return false;
  }
  if (!filter.under_paths.empty()) {
    bool under = false;
    // A path passes when any listed root holds it, and isUnderRoot lets an empty root or "." hold
    // every path.
    for (std::string_view root : filter.under_paths) under = under || isUnderRoot(path, root);
    if (!under) return false;
  }
  if (!filter.include_globs.empty() && !anyMatches(filter.include_globs, path)) return false;
  if (!filter.select_globs.empty() && !anyMatches(filter.select_globs, path)) return false;
  return true;
}

bool isGeneratedLabel(std::string_view label) {
  // With no "#L", rfind gives npos and substr keeps the whole label; "src/a.pb.go#L12" gives the
  // name "a.pb.go", which holds ".pb.".
  std::string_view path = label.substr(0, label.rfind("#L"));
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  std::size_t cut = path.size();
  while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
  const std::string_view name = path.substr(cut);
  for (std::string_view infix : kGeneratedInfixes)
    if (name.find(infix) != std::string_view::npos) return true;
  for (std::string_view suffix : kGeneratedSuffixes)
    if (name.ends_with(suffix)) return true;
  return false;
}

MassFloors massFloors(std::uint8_t channel, std::optional<std::uint64_t> min_mass) {
  const std::uint64_t sketch = min_mass.value_or(kSketchFloor);
  const std::uint64_t silhouette = min_mass.value_or(kSilhouetteFloor);
  switch (channel) {
    case 0: return MassFloors{sketch, 0};                   // copies
    case 1: case 3: return MassFloors{sketch, silhouette};  // twins, any
    case 4: return MassFloors{};                            // recall
    default: return MassFloors{0, silhouette};              // shapes and unknown codes
  }
}

std::vector<std::uint8_t> admitUnits(const UnitTables& units,
                                     const UnitAdmissionSettings& settings) {
  const MassFloors floors = massFloors(settings.channel, settings.min_mass);

  std::vector<std::uint8_t> mask(units.labels.size(), 0);
  for (std::size_t j = 0; j < units.labels.size(); ++j) {
    // With min_lines 5, a unit with 3 lines is dropped, and so is one past the end of line_counts;
    // with min_lines 0, line_counts is never read.
    if (settings.min_lines != 0 &&
        (j >= units.line_counts.size() || units.line_counts[j] < settings.min_lines))
      continue;
    if (!settings.include_generated && isGeneratedLabel(units.labels[j])) continue;
    // A unit past the end of the sketch or silhouette table has no entry there, so that floor does
    // not apply to it.
    if (j < units.byte_sketches.size() && units.byte_sketches[j].count < floors.sketch) continue;
    if (j < units.silhouettes.size() && units.silhouettes[j].count < floors.silhouette) continue;
    mask[j] = 1;
  }
  return mask;
}

}  // namespace sorvik
