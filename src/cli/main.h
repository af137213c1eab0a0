// The process entry and main: environment, introspection, budget, keep and
// dispatch to a verb's handler.
#pragma once

#include <span>
#include <string_view>

#include "platform/environment.h"
#include "platform/error.h"

namespace sorvik {

struct StartRecord {
  std::span<const std::string_view> argv;  // the program's own name first
  const EnvironmentMap& env;
};

Error runMain(const StartRecord& start);
// Runs main and ends the run; returns 0 when it returns at all.
int runProcess(int argc, char** argv);

// Prints the unknown-verb line (or the three folded-verb lines) and exits 2.
[[noreturn]] void failUnknownVerb(std::string_view name);

}  // namespace sorvik
