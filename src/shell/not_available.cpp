#include "shell/not_available.h"

#include <string>

#include "shell/diagnostics.h"
#include "shell/output.h"

namespace sorvik {

void failNotAvailable(std::string_view verb) {
  flushOutput();
  std::string line = "sorvik ";
  line += verb;
  line += ": not available in this build yet\n";
  writeDiagnostic(line);
  exitAfterFlush(2);
}

}  // namespace sorvik
