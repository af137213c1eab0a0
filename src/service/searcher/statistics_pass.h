// What the statistics switch keeps for one buffer: its matches, its
// matching lines and the bytes a search of it reads, by the printers'
// rules (invert, the maximum count with its after-context, whole-buffer
// matching).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "regex/compiled_pattern.h"
#include "service/searcher/literal_probe.h"
#include "service/walk/search_settings.h"

namespace sorvik {

struct BufferStatistics {
  std::uint64_t matches = 0;
  std::uint64_t matched_lines = 0;
  std::uint64_t bytes_searched = 0;
};

// Measures the buffer split into `lines` (views into it, without their
// terminators). Prints nothing.
BufferStatistics statisticsPass(const CompiledPattern& pattern, const PrinterSettings& printer,
                                std::string_view data, std::span<const std::string_view> lines,
                                const LiteralProbe& probe);

}  // namespace sorvik
