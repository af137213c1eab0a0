/*
 * Decides a run's final status after flushing standard output.
 */
#include "cli/output_status.h"

#include <string>

#include "config/diagnostics.h"
#include "output/output.h"

namespace sorvik {

std::uint8_t settleOutputStatus(std::uint8_t status) {
  // The flush comes first, so a failure during the last flush is counted as well.
  flushOutput();
  const Error lost = outputWriteFailure();
  // With no write failure, or only a closed pipe, the given status stands: 0 stays 0 after `| head
  // -1`.
  if (!failed(lost) || lost == Error::BrokenPipe) return status;
  std::string line = "sorvik: cannot write standard output: ";
  line += errorName(lost);
  line += '\n';
  writeDiagnostic(line);
  return 2;
}

}  // namespace sorvik
