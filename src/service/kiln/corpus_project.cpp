/*
 * Resolves, once per corpus, the project's place, its skip list, the paths of the state files the
 * kiln reads, and the environment's switches, so that later searches read none of them again.
 */
#include "service/kiln/corpus_project.h"

#include <algorithm>

#include "config/charter.h"
#include "config/env_readers.h"
#include "platform/environment.h"
#include "service/kiln/content_shard.h"

namespace sorvik {
namespace {

std::optional<std::uint32_t> workersFromEnvironment() {
  auto value = getEnv("VOKA_WORKERS");
  // A leading '-' is refused before parsing, so "-3" gives no worker count at all.
  if (!value || value->starts_with('-')) return std::nullopt;
  auto n = parseUnsignedDecimal(*value);
  if (!n) return std::nullopt;
  // Clamped while still 64-bit so large values cannot wrap: 0 becomes 1, 5000 becomes
  // kMaxReconcileWorkers.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*n, 1, kMaxReconcileWorkers));
}

}  // namespace

CorpusSettings readCorpusSettings() {
  CorpusSettings settings;
  settings.workers = workersFromEnvironment();
  // Presence alone counts, so an empty value still turns one-pass postings on.
  settings.one_pass_postings = getEnv("VOKA_NO_KILN").has_value();
  settings.no_cover = envFlag("VOKA_NO_COVER");
  settings.no_crest = envFlag("VOKA_NO_CREST");
  return settings;
}

CorpusProject resolveCorpusProject() {
  CorpusProject project;
  project.place = locateProject();
  const std::optional<Charter> charter = findCharter();
  // With no charter found, the skip list is built from the state directory alone.
  project.skip_list = buildSkipList(project.place.state_dir, charter ? &*charter : nullptr);
  project.shard_path = project.place.state_dir + "/" + std::string(kContentShardName);
  project.pair_gen_path = project.place.state_dir + "/pair.gen";
  project.settings = readCorpusSettings();
  return project;
}

WalkOptions corpusWalkOptions(const CorpusProject& project) {
  WalkOptions options;
  options.skip_list = &project.skip_list;
  return options;
}

}  // namespace sorvik
