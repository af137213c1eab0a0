// Points the diagnostic sink at its capture buffer for the life of a test
// scope, with the trace lenses given (or, when none are, those VOKA_TRACE
// names), the way a host reads the service's traces. The buffer starts
// empty; on exit the sink writes to standard error again with no lens on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/diagnostics.h"

namespace sorvik::testing {

class CapturedSink {
 public:
  explicit CapturedSink(std::optional<std::uint32_t> lenses = std::nullopt) {
    DiagnosticPreset preset;
    preset.mode = DiagnosticSink::Captured;
    preset.use_preset_lenses = lenses.has_value();
    preset.preset_lenses = lenses.value_or(0);
    configureDiagnostics(preset);
    takeCapturedDiagnostics();
  }
  ~CapturedSink() {
    DiagnosticPreset preset;
    preset.use_preset_lenses = true;
    configureDiagnostics(preset);
    takeCapturedDiagnostics();
  }
  CapturedSink(const CapturedSink&) = delete;
  CapturedSink& operator=(const CapturedSink&) = delete;

  // What the sink caught since the last call.
  std::string take() { return takeCapturedDiagnostics(); }
};

}  // namespace sorvik::testing
