/*
 * Builds an ignore matcher from the project's walk options, collects the roots' files through it,
 * and returns their rule paths in collection order; a refusal from the collector becomes the
 * walk's error.
 */
#include "service/kiln/kiln_walk.h"

#include "corpus/ignore_matcher.h"

namespace sorvik {

Result<CorpusWalk> walkCorpusRoots(std::span<const std::string_view> roots, const CorpusProject& project,
                                   bool want_excluded) {
  IgnoreMatcher matcher = buildIgnoreMatcher(corpusWalkOptions(project), roots);
  std::vector<CollectedFile> files;
  CorpusWalk walk;
  // Excluded files are gathered only when the caller asks for them.
  const CollectFlags flags = collectRootFiles(roots, matcher, files, want_excluded ? &walk.excluded : nullptr);
  if (failed(flags.refusal)) return flags.refusal;
  walk.had_error = flags.had_error;
  walk.paths.reserve(files.size());
  // The collector's rule path is the path it opens by, too.
  for (CollectedFile& file : files) walk.paths.push_back(std::move(file.rule_path));
  walk.excluded.shrink_to_fit();
  return walk;
}

}  // namespace sorvik
