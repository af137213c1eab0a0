// The truncation hints of a verb, read off its verb-table entry so that a hint
// never names a flag or argument the verb would refuse.
#pragma once

#include "cli/verb_table.h"
#include "output/output.h"

namespace sorvik {

TruncationHints truncationHintsFor(const VerbEntry& verb);

}  // namespace sorvik
