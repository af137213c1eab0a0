#include "service/kiln/warm_corpus.h"

#include <mutex>
#include <new>

#include "platform/clock.h"

namespace sorvik {
namespace {

// Everything of the load is built in locals and moved into the corpus only
// once it all succeeded, so a failure leaves nothing behind.
Error loadInto(CorpusRoots roots, CorpusProject project, WarmCorpus& corpus) {
  std::vector<std::string> root_copies = roots.given;
  // Taken before the walk, from the clock that stamps files, so that a file
  // written after the read never looks older than it.
  const std::int64_t reconciled_at = fileTimeFloorNs();
  auto walk = walkCorpusRoots(rootViews(roots), project, true);
  if (!walk) return walk.error();
  keepEachFileOnce(roots, walk->paths);

  ShardView shard;
  if (project.place.tree_root_matches) {
    shard = readContentShard(project.shard_path, wallClockNs());
    shard.key_prefix = project.place.relative_prefix;
  }
  auto kiln = buildKiln(walk->paths, std::move(shard));
  if (!kiln) return kiln.error();
  std::vector<std::string>().swap(walk->paths);

  PostingsBuildOptions postings_options;
  postings_options.one_pass = project.settings.one_pass_postings;
  auto postings = buildKilnPostings(kiln->contents, postings_options);
  if (!postings) return postings.error();
  DocPathTable path_ids = buildDocPathTable(kiln->paths);
  std::string generation = readPairGen(project.pair_gen_path);

  corpus.kiln = std::move(*kiln);
  corpus.reconciled_at_ns = reconciled_at;
  corpus.postings = std::move(*postings);
  corpus.path_ids = std::move(path_ids);
  corpus.generation = std::move(generation);
  corpus.roots = std::move(root_copies);
  corpus.root_set = std::move(roots);
  corpus.excluded_files = std::move(walk->excluded);
  corpus.project = std::move(project);
  return Error::None;
}

}  // namespace

Error loadKiln(std::span<const std::string_view> roots, WarmCorpus& corpus) {
  try {
    auto resolved = resolveCorpusRoots(roots, false);
    if (!resolved) return resolved.error();
    return loadInto(std::move(*resolved), resolveCorpusProject(), corpus);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Error loadResolvedKiln(CorpusRoots roots, WarmCorpus& corpus) {
  try {
    return loadInto(std::move(roots), resolveCorpusProject(), corpus);
  } catch (const std::bad_alloc&) {
    // The walk and the standard containers report exhausted memory this way;
    // the service runs inside a host that must never be ended for it.
    return Error::OutOfMemory;
  }
}

Error loadKilnForProject(CorpusRoots roots, const CorpusProject& project, WarmCorpus& corpus) {
  try {
    return loadInto(std::move(roots), project, corpus);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

std::vector<std::string_view> corpusRootViews(const WarmCorpus& corpus) {
  return std::vector<std::string_view>(corpus.roots.begin(), corpus.roots.end());
}

std::optional<std::uint32_t> kilnFileId(const WarmCorpus& corpus, std::string_view path) {
  return docIdForProjectPath(corpus.path_ids, corpus.kiln.paths, path);
}

void clearOverlayMap(WarmCorpus& corpus) { corpus.overlay.clear(); }

PendingDrain drainPendingPaths(PendingPaths& pending) {
  PendingDrain drain;
  std::lock_guard guard(pending.lock);
  drain.overflow = pending.overflow;
  drain.change_feed_active = pending.change_feed_active;
  pending.overflow = false;
  if (pending.paths.empty()) return drain;
  try {
    drain.paths.reserve(pending.paths.size());
  } catch (const std::bad_alloc&) {
    pending.paths.clear();
    drain.overflow = true;
    return drain;
  }
  // The strings move out with their nodes: nothing is copied or allocated.
  while (!pending.paths.empty()) drain.paths.push_back(std::move(pending.paths.extract(pending.paths.begin()).value()));
  return drain;
}

}  // namespace sorvik
