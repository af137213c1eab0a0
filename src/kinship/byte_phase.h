// The bytes phase the kinship verbs share: every unit that will be compared
// on bytes gets a byte sketch, and the settings that decide which units of a
// scope take part at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/scope.h"
#include "corpus/admission.h"
#include "kinship/kinship_options.h"
#include "platform/error.h"
#include "platform/result.h"

namespace sorvik {

// The population settings of one kinship run.
struct AdmissionSettings {
  double max_distance = 0.25;  // edge admission of the distance channels
  double min_echo = 0.15;      // edge admission of twins
  std::uint64_t min_lines = 0; // 0: no line test
  std::uint64_t min_size = 2;
  std::optional<std::uint64_t> min_mass;
  std::uint8_t channel = 0;
  EchoShape shape = EchoShape::Pairs;
  bool include_generated = false;
  bool all_pairs = false;  // 1 to 64 --matching patterns
};

// The settings a run's flags ask for (generated files as the flag says).
AdmissionSettings admissionSettingsFor(const KinshipOptions& options);

UnitTables unitTablesOf(const ResolvedScope& scope);
// One keep byte per unit of the scope, 1 for an admitted unit.
std::vector<std::uint8_t> admitScopeUnits(const ResolvedScope& scope, const AdmissionSettings& settings);

// Largest unit file read: 4 MiB less one byte.
inline constexpr std::uint64_t kUnitFileLimit = 4'194'303;
// The whole file, relative to the current directory; a file of 4 MiB or
// more fails with StreamTooLong, special files with Unsupported.
Result<std::string> readUnitFile(std::string_view path);

// Gives the scope one byte sketch per unit unless it already has them.
// Units that are not admitted (by lines, generated name and silhouette mass)
// and units whose file is empty, unreadable or shorter than their range keep
// the empty sketch. Each file is read once.
Error gatherByteSketches(ResolvedScope& scope, const AdmissionSettings& settings);

}  // namespace sorvik
