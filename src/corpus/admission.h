// What a query works on: the scope filter a candidate path must pass, and the
// keep-mask over the kinship units (line floor, generated files, mass floors).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fingerprint/byte_sketch.h"
#include "fingerprint/silhouette.h"
#include "corpus/glob.h"

namespace sorvik {

// Empty lists and class sets admit everything. Class sets hold fileClassBit bits.
struct ScopeFilter {
  std::vector<PathGlob> include_globs;
  std::vector<PathGlob> select_globs;
  std::vector<PathGlob> exclude_globs;
  std::vector<std::string_view> under_paths;
  std::uint8_t include_classes = 0;
  std::uint8_t exclude_classes = 0;
};

// The path without leading "./" pairs or trailing '/'.
bool admitPath(const ScopeFilter& filter, std::string_view path);

// A view of a scope's per-unit tables. The labels give the unit count; the
// other tables may be shorter, and a unit past a table's end has no entry.
struct UnitTables {
  std::span<const std::string_view> labels;  // a path, or "path#L<line>"
  std::span<const std::uint32_t> line_counts;
  std::span<const ByteSketch> byte_sketches;
  std::span<const Silhouette> silhouettes;
};

struct UnitAdmissionSettings {
  std::uint64_t min_lines = 0;            // 0: no line floor
  std::optional<std::uint64_t> min_mass;  // replaces both mass floors
  std::uint8_t channel = 0;               // copies 0, twins 1, shapes 2, any 3, recall 4
  bool include_generated = false;
};

// The generated-file test on a unit label: the file name (the label before
// its last "#L", after its last '/' or '\') carries a generator's mark.
bool isGeneratedLabel(std::string_view label);

// The fingerprint sample a channel asks of each unit it compares: below it
// two units land at distance ~0 by arithmetic. A floor of 0 asks nothing.
struct MassFloors {
  std::uint64_t sketch = 0;
  std::uint64_t silhouette = 0;
};
// A given `min_mass` replaces both floors of the channel.
MassFloors massFloors(std::uint8_t channel, std::optional<std::uint64_t> min_mass);

// One byte per unit, 1 when the unit takes part.
std::vector<std::uint8_t> admitUnits(const UnitTables& units,
                                     const UnitAdmissionSettings& settings);

}  // namespace sorvik
