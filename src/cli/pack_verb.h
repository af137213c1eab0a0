// The `pack` verb: the set of files that jointly describes a text most
// cheaply, picked greedily by the priced bits each adds to the earlier picks.
#pragma once

#include "cli/verb_args.h"
#include "kinship/kinship_options.h"

namespace sorvik {

Error runPack(VerbArgs args);

// The arguments in any order: the flags pack takes, then the text, then
// ROOTs; any other word, one starting with '-' too, is positional. A missing
// or empty text, or a bad flag value, ends the run with its usage exit.
KinshipOptions parsePackArgs(VerbArgs args);

// The pool of best-scored files the index road reads: max(8 × top, 48).
std::uint64_t packPoolSize(std::uint64_t top);

[[noreturn]] void failPackUsage();
[[noreturn]] void failPackEmpty();
// The text has no aspect. The claim about the trigram index is made only
// when no warm index loads.
[[noreturn]] void failTermFloor(bool warm_index_loads);

}  // namespace sorvik
