// The ways a run ends the process. Only the command line calls them: the
// layers below return values and leave the status to it.
#pragma once

#include <cstdint>

#include "platform/error.h"

namespace sorvik {

// Ends the process at once with the status. Output is write-through, so there
// is nothing left to flush; static destructors do not run.
[[noreturn]] void exitProcess(int status);

// Flushes the output sink, then exitProcess.
[[noreturn]] void exitAfterFlush(std::uint8_t status);

// Flushes the output sink, prints "sorvik: <ErrorName>", exits 2.
[[noreturn]] void exitWithError(Error error);

// When the charter refused this strict run: its report, then status 2, with
// the output sink unflushed and nothing offered to the keep. Returns
// otherwise. Called wherever an error may stem from the charter.
void exitIfCharterRefused();

// Every allocation failure that is not tolerated ends here, from any thread:
// the out-of-memory note, then status 2.
[[noreturn]] void exitOutOfMemory();

}  // namespace sorvik
