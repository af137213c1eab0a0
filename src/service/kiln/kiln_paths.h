// The two files of the state directory the kiln reads: the content shard and
// the generation pointer "pair.gen". Each path is worked out on first use
// and kept for the process; a later change of VOKA_DIR does not move it.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

std::string_view kilnShardPath();
std::string_view kilnPairGenPath();

// The generation named by "pair.gen", trailing CR and LF dropped; empty when
// the file is missing, unreadable or longer than 128 bytes.
std::string readPairGenForKiln();

// Tests only: forgets both paths, so that a test can move the state directory.
void resetKilnPathsForTest();

}  // namespace sorvik
