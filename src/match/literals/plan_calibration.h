// Re-choosing a plan's byte pair from the haystack itself. The source-text
// model can pick a pair that is common in a log, a data dump or minified
// text; on a large haystack a sample of 256 windows shows which pair of
// needle offsets agrees with the needle least often, and that pair replaces
// the plan's when it is clearly better. The result serves that one haystack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "match/literals/literal_plan.h"

namespace sorvik {

// The plan it was given, unchanged, or a measured one with first < second
// and rare false. Calibrates only needles of 3 bytes or more on haystacks of
// at least min(needle length, 16) MiB, and not at all while VOKA_NO_CALIBRATE
// is on (read on the first call in the process and remembered).
LiteralPlan calibratePlan(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle,
                          const LiteralPlan& plan);

// The needle offsets calibration compares, ascending: every offset of a
// needle of up to 16 bytes, else 16 spread evenly from 0 to n - 1, with the
// plan's two offsets put in place of the nearest others. None when they
// cannot both be held.
std::optional<std::vector<std::uint64_t>> calibrationOffsets(std::uint64_t needle_length, std::uint64_t lo,
                                                             std::uint64_t hi);

// Whether a measured pair counted `best` times undercuts the current pair,
// counted `current` times, by more than max(current / 8, 4 * sqrt(current)).
bool measuredPairWins(std::uint32_t best, std::uint32_t current);

// Forgets the remembered VOKA_NO_CALIBRATE setting so that the next call
// reads the environment again. For tests only.
void forgetCalibrationSettingForTesting();

}  // namespace sorvik
