// A project of identical copies of one function, with the codex shelf built
// over them: every pair is identical kin and every phrase has a source, so
// each kinship and quote verb has rows to write.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvik::testing {

// Long enough to be fingerprinted, so its copies are never withheld.
extern const std::string kAccumulateFunction;

// Writes ".git", every name holding kAccumulateFunction, and
// .voka/codex.shelf over those files.
void writeCopiesProject(const TempDir& project, const std::vector<std::string>& names);

}  // namespace sorvik::testing
