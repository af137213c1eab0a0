/*
 * Gives the state-directory paths of the content shard and "pair.gen", each resolved through its
 * own cache, and reads the generation through the cached pair.gen path.
 */
#include "service/kiln/kiln_paths.h"

#include "persist/persistence.h"
#include "service/kiln/content_shard.h"
#include "warm/warm_index.h"

namespace sorvik {
namespace {
StatePathCache shard_path;
StatePathCache pair_gen_path;
}  // namespace

std::string_view kilnShardPath() { return cachedStatePath(shard_path, kContentShardName); }
std::string_view kilnPairGenPath() { return cachedStatePath(pair_gen_path, "pair.gen"); }

std::string readPairGenForKiln() { return readPairGen(kilnPairGenPath()); }

void resetKilnPathsForTest() {
  forgetStatePath(shard_path);
  forgetStatePath(pair_gen_path);
}

}  // namespace sorvik
