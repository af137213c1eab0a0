// Read-only queries on a loaded codex: symbol rank, one backward-search step,
// the LF step, the text position of a row and the file of a position. They
// allocate nothing and trust what loadCodexShelf accepted.
#pragma once

#include <cstdint>
#include <optional>

#include "codex/shelf_file.h"

namespace sorvik {

// Half-open rows [lo, hi); empty results are [0, 0).
struct SaInterval {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool empty() const { return lo >= hi; }
  std::uint64_t width() const { return empty() ? 0 : hi - lo; }
};

// Rows among [0, i) whose BWT symbol is `symbol` (a symbol with a code).
std::uint64_t codexRank(const Codex& codex, unsigned symbol, std::uint64_t i);
// The rows of the suffixes that begin with `byte` followed by the interval's text.
SaInterval backwardStep(const Codex& codex, SaInterval interval, std::uint8_t byte);

struct LfStep {
  unsigned symbol = 0;    // the BWT symbol at the row
  std::uint64_t row = 0;  // the row of the suffix one text position earlier
};
LfStep lastToFirst(const Codex& codex, std::uint64_t row);

// The text position where the suffix of `row` starts; nothing when the codex
// has no samples or no marked row lies within the sample rate's LF steps.
std::optional<std::uint32_t> locateRow(const Codex& codex, std::uint64_t row);

// The index of the last file whose start is not above `position` (0 with
// fewer than two files).
std::uint32_t fileOfPosition(const CodexShelf& shelf, std::uint64_t position);

}  // namespace sorvik
