/*
 * Resolves the population by choosing a road. A matching spec goes to resolveMatchingScope.
 * Otherwise function units try the fragment index and file units try the atlas, and each falls
 * back to its live road. A warm road is taken only when the frame resolves, the artifact loads,
 * its recorded roots cover every walk root and the fold succeeds; any failure returns nothing.
 * Warm rows are reordered and respelled to match the live walk. Each road fills an owner part
 * inside ResolvedScope, and the scope's spans view that part.
 */
#include "artifacts/scope.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "artifacts/matching_road.h"
#include "fingerprint/fingerprint_parallel.h"
#include "corpus/walk_warnings.h"
#include "warm/warm_index.h"
#include "platform/clock.h"
#include "config/diagnostics.h"
#include "config/state_dir.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

void traceQuery(const std::string& line) {
  if (lensOn(lens::kQuery) && diagnosticsOn()) writeDiagnostic(line);
}

// The roots the live road walks: the ROOT arguments, else the corpus roots.
Result<std::vector<std::string>> walkRootsOf(const ScopeRequest& request) {
  // The roots are returned as owned strings so that resolveScope can hold views into them.
  if (request.roots.empty()) return resolveCorpusRoots();
  return std::vector<std::string>(request.roots.begin(), request.roots.end());
}

// Every walk root must lie inside a root the artifact was built over, so
// that the artifact has seen every file the walk would.
bool recordedRootsAdmit(const ProjectFrame& frame, std::span<const std::string_view> recorded,
                        std::span<const FramedRoot> roots) {
  // An artifact that recorded no roots admits any walk root.
  if (recorded.empty()) return true;
  std::vector<std::string> recorded_keys;
  for (std::string_view r : recorded) recorded_keys.push_back(keyFromRecorded(frame, r));
  return std::all_of(roots.begin(), roots.end(), [&](const FramedRoot& root) {
    return std::any_of(recorded_keys.begin(), recorded_keys.end(), [&](const std::string& key) {
      // For example, recorded "src" admits walk root "src/net" but not "lib".
      return root.key == key || keyUnder(root.key, key);
    });
  });
}

// Narrow ROOT arguments are cheaper to answer live: true when the warm
// generation lists at most kScopeProbeLiveLimit documents under them.
bool probeSaysLive(std::span<const FramedRoot> roots) {
  auto warm = loadWarmIndex();
  // Without a loaded warm generation there is nothing to count, so the warm road is kept.
  if (!warm || !warm->loaded) return false;
  std::uint64_t under = 0;
  for (std::string_view path : warm->paths)
    if (keyUnderAny(path, roots) && ++under > kScopeProbeLiveLimit) return false;
  return true;
}

// The rows the live walk over `roots` would list, root by root (overlapping
// roots list a file twice, as the walk does), with the path each walk prints.
struct RootedRows {
  std::vector<std::uint32_t> rows;
  std::vector<std::string_view> paths;
};

RootedRows selectUnderRoots(std::span<const std::string_view> keys, std::span<const FramedRoot> roots,
                            std::deque<std::string>& spelled) {
  RootedRows out;
  for (const FramedRoot& root : roots) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Keys under the root are listed, but not the root key itself; a key held by two roots is
      // listed once for each.
      if (keys[i] == root.key || !keyUnder(keys[i], root.key)) continue;
      out.rows.push_back(static_cast<std::uint32_t>(i));
      std::string path = spellUnderRoot(root, keys[i]);
      // Only a spelling that differs from its key is stored. Growing a deque at its end keeps
      // earlier strings in place, so the views taken here stay valid.
      out.paths.push_back(path == keys[i] ? keys[i] : std::string_view(spelled.emplace_back(std::move(path))));
    }
  }
  return out;
}

// Whether the rows can be used as they are: the walk prints every key
// unchanged and lists every row.
bool rowsServeAsIs(std::span<const std::string_view> keys, std::span<const FramedRoot> roots) {
  // keyUnder rejects empty and absolute keys for the empty root key, so a single "." walk would
  // not list them, and they rule out the as-is case.
  return spellsKeysAsIs(roots) &&
         std::none_of(keys.begin(), keys.end(), [](std::string_view k) { return k.empty() || k.front() == '/'; });
}

// The verbs pair units by their index (a shared value admits only the
// lowest indices, a pair names its lower index first), so a warm scope must
// list its units in the live road's order: files sorted by the path the walk
// prints, a file's units in text order. Fold rows hold a file's units
// together and in text order, so a stable sort on the printed path gives
// exactly that; overlapping roots list a file twice, side by side, as the
// live load does. Nothing when the rows already serve as they are.
std::optional<RootedRows> rowsInLiveOrder(std::span<const std::string_view> keys,
                                          std::span<const FramedRoot> roots, std::deque<std::string>& spelled) {
  RootedRows picked;
  if (rowsServeAsIs(keys, roots)) {
    // Nothing tells the caller to view the folded rows directly.
    if (std::is_sorted(keys.begin(), keys.end())) return std::nullopt;
    picked.paths.assign(keys.begin(), keys.end());
    picked.rows.resize(keys.size());
    // Under the as-is case, every row is picked, in its folded order.
    std::iota(picked.rows.begin(), picked.rows.end(), 0u);
  } else {
    picked = selectUnderRoots(keys, roots, spelled);
  }
  // Paths that are already sorted skip the permutation.
  if (std::is_sorted(picked.paths.begin(), picked.paths.end())) return picked;
  std::vector<std::uint32_t> order(picked.rows.size());
  std::iota(order.begin(), order.end(), 0u);
  // Indices are sorted so that rows and paths move together. Stability keeps a file's units in
  // text order, and keeps twin listings from overlapping roots side by side.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return picked.paths[a] < picked.paths[b]; });
  RootedRows sorted;
  sorted.rows.reserve(order.size());
  sorted.paths.reserve(order.size());
  for (std::uint32_t k : order) {
    sorted.rows.push_back(picked.rows[k]);
    sorted.paths.push_back(picked.paths[k]);
  }
  return sorted;
}

template <class T>
std::vector<T> gather(std::span<const T> from, std::span<const std::uint32_t> rows) {
  std::vector<T> out;
  out.reserve(rows.size());
  // Each row must index into `from`; the output follows the order of `rows`.
  for (std::uint32_t row : rows) out.push_back(from[row]);
  return out;
}

struct Framed {
  ProjectFrame frame;
  std::vector<FramedRoot> roots;
};

std::optional<Framed> frameWalkRoots(std::span<const std::string_view> walk_roots) {
  auto frame = currentProjectFrame();
  // A missing frame sends the caller to the live road.
  if (!frame) return std::nullopt;
  std::vector<FramedRoot> roots = frameRoots(*frame, walk_roots);
  return Framed{std::move(*frame), std::move(roots)};
}

std::optional<ResolvedScope> atlasFileRoad(const ScopeRequest& request,
                                           std::span<const std::string_view> walk_roots) {
  auto framed = frameWalkRoots(walk_roots);
  if (!framed) return std::nullopt;
  const std::uint64_t t0 = monotonicNs();
  // The probe runs only for explicit ROOT arguments; it returns nothing here so that narrow roots
  // are answered live.
  if (!request.roots.empty() && probeSaysLive(framed->roots)) return std::nullopt;
  const std::uint64_t t1 = monotonicNs();
  traceScopeProbe(msBetween(t0, t1));
  auto atlas = loadAtlas();
  if (!atlas) return std::nullopt;
  const std::uint64_t t2 = monotonicNs();
  traceAtlasLoad(msBetween(t1, t2));
  // Refuses the atlas when a walk root lies outside every root it was built over.
  if (!recordedRootsAdmit(framed->frame, atlas->roots, framed->roots)) return std::nullopt;
  auto rows = foldChangedIntoAtlas(*atlas, framed->frame, framed->roots);
  if (!rows) return std::nullopt;
  writeWalkNotes(rows->notes);
  traceFold(msBetween(t2, monotonicNs()), rows->refreshed);

  ResolvedScope scope;
  FileScope& part = scope.files.emplace();
  // The atlas and the folded rows are moved into the owner part before any span is taken, so the
  // spans view storage the scope itself holds.
  part.atlas = std::move(*atlas);
  const AtlasRows& folded = part.rows.emplace(std::move(*rows));
  part.atlas_used = true;
  // With nothing picked, the spans view the folded rows. Otherwise the reordered paths and the
  // gathered fingerprints are kept in the part and viewed from there.
  if (auto picked = rowsInLiveOrder(folded.paths, framed->roots, part.spelled_paths); !picked) {
    scope.paths = folded.paths;
    scope.sketches = folded.sketches;
    scope.silhouettes = folded.silhouettes;
  } else {
    part.paths = std::move(picked->paths);
    part.sketches = gather<ByteSketch>(folded.sketches, picked->rows);
    part.silhouettes = gather<Silhouette>(folded.silhouettes, picked->rows);
    scope.paths = part.paths;
    scope.sketches = part.sketches;
    scope.silhouettes = part.silhouettes;
  }
  // File units are labelled by their printed path.
  scope.labels = scope.paths;
  scope.refreshed = folded.refreshed;
  scope.population = scope.paths.size();
  scope.unit = UnitKind::File;
  scope.source = ScopeSource::Atlas;
  return scope;
}

Result<ResolvedScope> liveFileRoad(const ScopeRequest& request, std::span<const std::string_view> walk_roots) {
  auto corpus = loadCorpus(walk_roots);
  if (!corpus) return corpus.error();
  ResolvedScope scope;
  FileScope& part = scope.files.emplace();
  const LoadedCorpus& loaded = part.corpus.emplace(std::move(*corpus));
  // Sketches are sized to the texts so the parallel pass can fill them by index. Failures are
  // counted and warned about, and the load still completes.
  part.sketches.resize(loaded.texts.size());
  if (std::uint64_t failures = computeSketchesParallel(loaded.texts, part.sketches))
    warnFingerprintFailures(failures);
  // Without silhouettes, that span stays empty.
  if (request.need_silhouettes) {
    part.silhouettes.resize(loaded.texts.size());
    if (std::uint64_t failures = computeSilhouettesParallel(loaded.texts, part.silhouettes))
      warnFingerprintFailures(failures);
  }
  scope.paths = loaded.paths;
  scope.labels = scope.paths;
  scope.sketches = part.sketches;
  scope.silhouettes = part.silhouettes;
  scope.population = loaded.paths.size();
  scope.unit = UnitKind::File;
  scope.source = ScopeSource::Live;
  return scope;
}

// Labels, line counts and the views shared by both function roads.
void finishFunctionScope(ResolvedScope& scope, std::span<const std::string_view> paths,
                         std::span<const FragmentRange> ranges, std::span<const Silhouette> silhouettes) {
  scope.label_store.reserve(paths.size());
  scope.line_count_store.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    scope.label_store.push_back(unitLabel(paths[i], ranges[i].first_line));
    scope.line_count_store.push_back(ranges[i].last_line - ranges[i].first_line + 1);
  }
  // label_views is built only after label_store is complete, since growing the store could move
  // its strings and leave earlier views dangling.
  scope.label_views.assign(scope.label_store.begin(), scope.label_store.end());
  scope.labels = scope.label_views;
  scope.paths = paths;
  scope.ranges = ranges;
  scope.silhouettes = silhouettes;
  scope.line_counts = scope.line_count_store;
  scope.population = paths.size();
  scope.unit = UnitKind::Function;
}

std::optional<ResolvedScope> indexFunctionRoad(std::span<const std::string_view> walk_roots) {
  auto framed = frameWalkRoots(walk_roots);
  if (!framed) return std::nullopt;
  auto index = loadFragmentIndex();
  if (!index) return std::nullopt;
  if (!recordedRootsAdmit(framed->frame, index->roots, framed->roots)) return std::nullopt;
  auto rows = foldChangedIntoFragments(*index, framed->frame, framed->roots);
  if (!rows) return std::nullopt;
  writeWalkNotes(rows->notes);

  ResolvedScope scope;
  FunctionScope& part = scope.functions.emplace();
  part.index = std::move(*index);
  const FragmentRows& folded = part.rows.emplace(std::move(*rows));
  part.index_used = true;
  // Same reordering as the atlas road, with ranges gathered in place of sketches.
  if (auto picked = rowsInLiveOrder(folded.paths, framed->roots, part.spelled_paths); !picked) {
    finishFunctionScope(scope, folded.paths, folded.ranges, folded.silhouettes);
  } else {
    part.paths = std::move(picked->paths);
    part.ranges = gather<FragmentRange>(folded.ranges, picked->rows);
    part.silhouettes = gather<Silhouette>(folded.silhouettes, picked->rows);
    finishFunctionScope(scope, part.paths, part.ranges, part.silhouettes);
  }
  scope.refreshed = folded.refreshed;
  scope.source = ScopeSource::Index;
  return scope;
}

Result<ResolvedScope> liveFunctionRoad(std::span<const std::string_view> walk_roots) {
  auto corpus = loadCorpus(walk_roots);
  if (!corpus) return corpus.error();
  ResolvedScope scope;
  FunctionScope& part = scope.functions.emplace();
  const LoadedCorpus& loaded = part.corpus.emplace(std::move(*corpus));
  const FragmentSet& set = part.fragments.emplace(buildFragments(loaded.texts, loaded.paths));
  part.paths.reserve(set.file_ids.size());
  // Each unit's path is looked up through its file id, so paths line up with the fragment ranges
  // and silhouettes.
  for (std::uint32_t id : set.file_ids) part.paths.push_back(set.paths[id]);
  finishFunctionScope(scope, part.paths, set.ranges, set.silhouettes);
  scope.source = ScopeSource::Live;
  return scope;
}

}  // namespace

std::string resolvePhaseLine(std::string_view phase, double ms) {
  char number[64];
  // For example, phase "fold" and 12.34 ms give "resolve phase: fold 12.3 ms".
  std::snprintf(number, sizeof number, "%.1f", ms);
  std::string line = "resolve phase: ";
  line += phase;
  line += ' ';
  line += number;
  line += " ms";
  return line;
}

void traceScopeProbe(double ms) { traceQuery(resolvePhaseLine("scope-probe", ms) + "\n"); }
void traceAtlasLoad(double ms) { traceQuery(resolvePhaseLine("atlas-load", ms) + "\n"); }
void traceFold(double ms, std::uint64_t refreshed) {
  std::string line = resolvePhaseLine("fold", ms) + " (";
  appendUnsignedDecimal(line, refreshed);
  line += " refreshed)\n";
  traceQuery(line);
}

ScopeRefusal scopeRefusal(const ScopeRequest& request) {
  // A match-unit request without a matching spec is the only refusal.
  if (request.unit == UnitKind::Match && !request.matching) return ScopeRefusal::UnitMatchNeedsMatching;
  return ScopeRefusal::None;
}

Result<ResolvedScope> resolveScope(const ScopeRequest& request) {
  if (scopeRefusal(request) != ScopeRefusal::None) return Error::Unsupported;
  // A matching spec takes its own road and never falls back to the roads below.
  if (request.matching) return resolveMatchingScope(request, *request.matching);

  auto owned_roots = walkRootsOf(request);
  if (!owned_roots) return owned_roots.error();
  // These views point into owned_roots, which must outlive every road called below.
  const std::vector<std::string_view> walk_roots(owned_roots->begin(), owned_roots->end());

  if (request.unit == UnitKind::Function) {
    // no_index skips the warm road; a warm road that returns nothing falls through to the live
    // one.
    if (!request.no_index)
      if (auto scope = indexFunctionRoad(walk_roots)) return std::move(*scope);
    return liveFunctionRoad(walk_roots);
  }
  if (!request.no_index)
    if (auto scope = atlasFileRoad(request, walk_roots)) return std::move(*scope);
  return liveFileRoad(request, walk_roots);
}

std::string_view unitKindName(UnitKind unit) {
  switch (unit) {
    case UnitKind::Function: return "function";
    case UnitKind::Match: return "match";
    case UnitKind::File: break;
  }
  // File is also the name given to any value outside the enumerators.
  return "file";
}

std::string_view scopeSourceName(ScopeSource source) {
  switch (source) {
    case ScopeSource::Atlas: return "atlas";
    case ScopeSource::Index: return "index";
    case ScopeSource::Matched: return "matched";
    case ScopeSource::Live: break;
  }
  return "live";
}

}  // namespace sorvik
