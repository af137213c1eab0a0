// Keeps the process's diagnostics across a test that opens a handle.
#pragma once

#include <cstdint>

#include "config/diagnostics.h"

namespace sorvik::testing {

// serviceOpen switches the process's diagnostics off, as a host needs; the
// other tests of this process keep theirs.
class KeptDiagnostics {
 public:
  KeptDiagnostics() : mode_(diagnosticMode()), lenses_(traceLensMask()) {}
  ~KeptDiagnostics() {
    DiagnosticPreset preset;
    preset.mode = mode_;
    preset.preset_lenses = lenses_;
    preset.use_preset_lenses = true;
    configureDiagnostics(preset);
  }

 private:
  DiagnosticSink mode_;
  std::uint32_t lenses_;
};

}  // namespace sorvik::testing
