// A literal prepared for fast whole-buffer search: the file pre-test literal
// and the line prefilter literal of a searching walk's settings.
#pragma once

#include <optional>
#include <string_view>

#include "regex/literals/literal_plan_record.h"

namespace sorvik {

struct LiteralProbe {
  std::string_view needle;  // borrowed from whoever built the settings
  std::optional<LiteralPlan> plan;
  // When present, calibration starts from it instead of `plan`.
  std::optional<LiteralPlan> base_plan;
  bool ascii_caseless = false;  // letters compare case-insensitively; no plan is used
  bool present = false;         // the probe is in use
};

}  // namespace sorvik
