// The capture engine behind the printers' capture seam: replacement texts
// are expanded from a real capture program's groups.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "service/capture/capture_program.h"
#include "service/capture/capture_search.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

// Owns its program; one per thread, as the program's scratch is.
class ProgramCapture final : public CaptureSearcher {
 public:
  explicit ProgramCapture(std::unique_ptr<CaptureProgram> program) : owned_(std::move(program)) {}

  std::size_t slotCount() const override { return program_.slot_count; }

  bool search(std::string_view bytes, std::uint64_t start, std::span<std::uint64_t> slots) override {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return captureSearch(program_, std::span<const std::uint8_t>(data, bytes.size()), start, slots);
  }

  std::optional<std::uint32_t> groupIndex(std::string_view name) const override {
    return captureGroupNumber(program_, name);
  }

 private:
  std::unique_ptr<CaptureProgram> owned_;
  CaptureProgram& program_ = *owned_;
};

}  // namespace sorvik
