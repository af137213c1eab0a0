// How a run ends when its answer could not be written.
#pragma once

#include <cstdint>

namespace sorvik {

// The run's exit status once standard output is settled: `status` itself,
// or 2 after the line "sorvik: cannot write standard output: <ErrorName>"
// when a write failed for any reason but a closed pipe. A reader that went
// away (`| head -1`) asked for no more, so that run ends as it would have.
std::uint8_t settleOutputStatus(std::uint8_t status);

}  // namespace sorvik
