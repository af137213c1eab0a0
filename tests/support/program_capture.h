// A capture program of a compiled pattern as the printers' capture
// searcher, for tests that drive the replacement printers with real group
// offsets.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "service/searcher/capture_builder.h"
#include "service/searcher/capture_search.h"
#include "service/searcher/searcher_state.h"

namespace sorvik::testing {

class ProgramCapture : public CaptureSearcher {
 public:
  explicit ProgramCapture(const CompiledPattern& pattern) {
    Result<std::unique_ptr<CaptureProgram>> built = buildCaptureProgram(pattern);
    EXPECT_TRUE(built) << "no capture program";
    if (built) program_ = std::move(*built);
  }

  std::size_t slotCount() const override { return program_ ? program_->slot_count : 2; }
  bool search(std::string_view bytes, std::uint64_t start, std::span<std::uint64_t> slots) override {
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return program_ && captureSearch(*program_, view, start, slots);
  }
  std::optional<std::uint32_t> groupIndex(std::string_view name) const override {
    return program_ ? captureGroupNumber(*program_, name) : std::nullopt;
  }

 private:
  std::unique_ptr<CaptureProgram> program_;
};

}  // namespace sorvik::testing
