// The population the kinship verbs score: every unit (a file, a function or
// a match window) with its fingerprints, taken from the atlas or the fragment
// index when they fit the request, brought up to date by a fold, and
// computed live otherwise. Whatever the road, the units and fingerprints are
// the ones the live road would give in the same directory, in the same order.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/atlas_file.h"
#include "artifacts/atlas_fold.h"
#include "artifacts/filter_by_matching.h"
#include "artifacts/fragment_fold.h"
#include "corpus/corpus_load.h"
#include "corpus/function_units.h"
#include "platform/result.h"

namespace sorvik {

enum class UnitKind : std::uint8_t { File = 0, Function = 1, Match = 2 };

// Bit 1 set: the units were read from their files during this run.
enum class ScopeSource : std::uint8_t { Atlas = 0, Index = 1, Live = 2, Matched = 3 };

inline bool readThisRun(ScopeSource source) { return (static_cast<std::uint8_t>(source) & 2) != 0; }

// The words rows and summaries print: "file", "function", "match"; "atlas",
// "index", "live", "matched".
std::string_view unitKindName(UnitKind unit);
std::string_view scopeSourceName(ScopeSource source);

struct ScopeRequest {
  std::span<const std::string_view> roots;  // ROOT arguments, in order
  std::optional<MatchingSpec> matching;
  UnitKind unit = UnitKind::File;
  bool need_silhouettes = true;  // false for `copies`
  bool no_index = false;
  std::string_view verb;  // names the verb in the refusal
};

// Owner part of the file roads.
struct FileScope {
  std::optional<Atlas> atlas;
  std::optional<AtlasRows> rows;
  std::optional<LoadedCorpus> corpus;
  // Live fingerprints, or the copies made when the rows are narrowed to the
  // roots or spelled from another directory.
  std::vector<std::string_view> paths;
  std::vector<ByteSketch> sketches;
  std::vector<Silhouette> silhouettes;
  std::deque<std::string> spelled_paths;
  bool atlas_used = false;
};

// Owner part of the function roads.
struct FunctionScope {
  std::optional<FragmentIndex> index;
  std::optional<FragmentRows> rows;
  std::optional<LoadedCorpus> corpus;
  std::optional<FragmentSet> fragments;
  std::vector<std::string_view> paths;
  std::vector<FragmentRange> ranges;
  std::vector<Silhouette> silhouettes;
  std::deque<std::string> spelled_paths;
  bool index_used = false;
};

// Owner part of the matching road: the searched corpus and pattern set,
// and the units cut from the admitted files.
struct MatchedScope {
  MatchingScope matching;
  std::vector<std::string_view> paths;
  std::vector<std::string_view> texts;
  std::vector<FragmentRange> ranges;  // empty for file units
  std::vector<std::uint64_t> masks;
  std::vector<ByteSketch> sketches;
  std::vector<Silhouette> silhouettes;
};

// Parallel per-unit views, each one entry per unit or empty where the road
// does not provide it; they point into the owner parts below, so the scope
// moves but never copies.
struct ResolvedScope {
  std::span<const std::string_view> labels;
  std::span<const std::string_view> paths;
  std::span<const std::uint32_t> line_counts;
  std::span<const FragmentRange> ranges;
  std::span<const std::string_view> texts;
  std::span<const ByteSketch> sketches;
  std::span<const Silhouette> silhouettes;
  std::span<const std::uint64_t> pattern_masks;
  std::uint64_t refreshed = 0;
  std::uint64_t population = 0;
  UnitKind unit = UnitKind::File;
  ScopeSource source = ScopeSource::Live;

  std::optional<FileScope> files;
  std::optional<FunctionScope> functions;
  std::optional<MatchedScope> matched;
  std::vector<std::string> label_store;
  std::vector<std::string_view> label_views;
  std::vector<std::uint32_t> line_count_store;
  // Byte sketches completed after the resolve step (the bytes phase).
  std::vector<ByteSketch> sketch_store;

  ResolvedScope() = default;
  ResolvedScope(const ResolvedScope&) = delete;
  ResolvedScope& operator=(const ResolvedScope&) = delete;
  ResolvedScope(ResolvedScope&&) = default;
  ResolvedScope& operator=(ResolvedScope&&) = default;
};

// Why a request cannot be resolved, known before any work: match units
// need patterns (a window is a window around a hit).
enum class ScopeRefusal : std::uint8_t { None = 0, UnitMatchNeedsMatching = 2 };
ScopeRefusal scopeRefusal(const ScopeRequest& request);

// The request's population. Errors of root resolution, corpus load and
// OutOfMemory on the live roads, those of filterByMatching on the matching
// road; Unsupported for a refused request.
Result<ResolvedScope> resolveScope(const ScopeRequest& request);

// Under the query lens: "resolve phase: <phase> <ms> ms", the fold line with
// " (<n> refreshed)".
std::string resolvePhaseLine(std::string_view phase, double ms);
void traceScopeProbe(double ms);
void traceAtlasLoad(double ms);
void traceFold(double ms, std::uint64_t refreshed);

// The scope probe's limit: ROOT arguments that hold at most this many of
// the warm generation's documents are answered live.
inline constexpr std::uint64_t kScopeProbeLiveLimit = 512;

}  // namespace sorvik
