/*
 * Builds the first job of a root, keeping the root as given for opening and a normalized spelling
 * for walking.
 */
#include "service/walk/walk_job.h"

#include "corpus/corpus_walk.h"
#include "platform/paths.h"

namespace sorvik {

WalkJob makeWalkRootJob(std::string_view root) {
  std::string_view walk = normalizeRoot(root);
  // The current directory walks as the empty path.
  if (walk == ".") walk = std::string_view();
  WalkJob job;
  job.open_path = std::string(root);
  job.walk_path = std::string(walk);
  job.filter_path = std::string(relativeToCwd(walk));
  job.root_components = rootDepthOf(walk);
  return job;
}

}  // namespace sorvik
