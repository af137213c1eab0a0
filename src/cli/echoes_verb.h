// The `echoes` verb: what repeats in the corpus, as pairs, families or the
// distinct complement, for files or function units on one kinship channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/verb_args.h"

namespace sorvik {

Error runEchoes(VerbArgs args);

// -C at args[i]: moves `i` onto its value and reads it as an unsigned
// decimal, or ends the run with the -C usage exit.
std::uint64_t parseEchoesContext(VerbArgs args, std::size_t& i);

}  // namespace sorvik
