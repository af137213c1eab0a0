// The `similar` verb: one probe in, one ranked list of its neighbours out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cli/kinship_flags.h"
#include "kinship/probe_scoring.h"
#include "cli/verb_args.h"

namespace sorvik {

Error runSimilar(VerbArgs args);

// The flags and positionals of one run; usage errors end the process.
KinshipOptions parseSimilarArgs(VerbArgs args);

// A probe "path#Lnnn": the path part and the line, when the text has that
// shape (the last "#L" splits). Whether the path exists is the caller's.
struct FunctionProbeName {
  std::string_view path;
  std::uint32_t line = 0;
};
std::optional<FunctionProbeName> splitFunctionProbe(std::string_view probe);

[[noreturn]] void failSimilarUsage();
[[noreturn]] void failEmptyProbe();
[[noreturn]] void failSimilarUnknownFlag(std::string_view arg);
[[noreturn]] void failProbeUnreadable(std::string_view path, Error error);
[[noreturn]] void failNoEnclosingFunction(std::string_view path, std::uint32_t line);

}  // namespace sorvik
