/*
 * Implements the process-ending calls. Each one flushes or reports as its case needs, then ends
 * through std::_Exit, which skips atexit handlers and static destructors. Errors, charter refusals
 * and memory failures end with status 2.
 */
#include "cli/process_exit.h"

#include <cstdlib>

#include "config/charter.h"
#include "config/diagnostics.h"
#include "output/output.h"

namespace sorvik {

void exitProcess(int status) { std::_Exit(status); }

void exitAfterFlush(std::uint8_t status) {
  flushOutput();
  exitProcess(status);
}

void exitWithError(Error error) {
  flushOutput();
  writeFatalLine("sorvik", error);
  exitProcess(2);
}

void exitIfCharterRefused() {
  if (const CharterErrorContext* refusal = charterRefusal()) {
    reportCharterError(*refusal);
    exitProcess(2);
  }
}

void exitOutOfMemory() {
  noteOutOfMemory();
  exitProcess(2);
}

}  // namespace sorvik
