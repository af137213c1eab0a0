// The kinship road of `similar`: one probe (a file, a function unit or a
// snippet) scored against every admitted unit of the scope on one channel,
// ranked, graded and written as rows, with its summary and verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fingerprint/byte_sketch.h"
#include "artifacts/scope.h"
#include "fingerprint/silhouette.h"
#include "kinship/kinship_options.h"
#include "kinship/verdict_record.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

struct SimilarProbe {
  std::string label;                // the name in the summary and verdict
  std::optional<std::string> path;  // the file the bytes came from; none for a snippet
  ByteSketch sketch;
  Silhouette silhouette;            // empty when the channel is copies
  std::string bytes;                // the probe file's contents
  std::uint32_t line = 0;           // first line of the probe function
  bool is_function = false;
};

struct RunContext {
  std::uint64_t start = 0;  // monotonic ns, taken just before the dispatch
  bool json = false;
};

struct ScoredUnit {
  double score = 0;  // never NaN
  std::uint32_t unit = 0;
};

// Tells whether a unit path names the probe's own file. Spellings differ
// (./a.c, a.c, /abs/a.c, src//a.c), so beyond equal text the test falls back
// to the file's identity, asked only of paths with the probe's file name.
class ProbeFileMatcher {
 public:
  explicit ProbeFileMatcher(std::optional<std::string_view> probe_path);
  bool isProbeFile(std::string_view unit_path);

 private:
  std::optional<std::string_view> typed_;
  std::vector<std::string> names_;  // file names the probe goes by
  std::optional<FileStat> identity_;
  std::unordered_map<std::string_view, bool> verdicts_;
};

// The channel's score of one unit from its two distances (NaN when a
// fingerprint is missing); NaN makes no row.
double channelScore(std::uint8_t channel, double byte_distance, double shape_distance);

// Stable: by score in the channel's direction, then label bytes ascending.
void sortScoredUnits(std::vector<ScoredUnit>& scored, std::uint8_t channel,
                     std::span<const std::string_view> labels);

// The ranked units of the scope, without the probe itself.
std::vector<ScoredUnit> scoreProbe(const SimilarProbe& probe, const ResolvedScope& scope,
                                   std::span<const std::uint8_t> keep, std::uint8_t channel);

// One row: the NDJSON object or the text line with its newline.
void appendKinshipRow(std::string& out, std::string_view label, double score, std::uint8_t channel, bool json);

struct KinshipSummary {
  std::string_view probe;
  UnitKind unit = UnitKind::File;
  std::uint64_t units = 0;
  ScopeSource source = ScopeSource::Live;
  std::uint64_t refreshed = 0;
  std::uint8_t channel = 0;
  std::uint64_t scored = 0;
  double ms = 0;
};
std::string kinshipSummaryJson(const KinshipSummary& summary);
std::string kinshipSummaryText(const KinshipSummary& summary);

// A fingerprint of the probe that falls short of the channel's mass floor.
struct MassShortfall {
  bool silhouette = false;  // else the byte sketch
  std::uint64_t count = 0;
  std::uint64_t floor = 0;
};
// What the channel asks of every unit it admits, asked of the probe too: a
// probe under the floor would meet the population at distances made by
// sample arithmetic. Silhouette first; empty when the probe has the mass.
std::vector<MassShortfall> probeMassShortfalls(const SimilarProbe& probe, std::uint8_t channel,
                                               std::optional<std::uint64_t> min_mass);

// The population `similar` scores a probe against.
ScopeRequest similarScopeRequest(const KinshipOptions& options);

// The population of one run, resolved (and traced under the query lens).
Result<ResolvedScope> resolveSimilarScope(const KinshipOptions& options);

// Ranks the resolved scope against the probe and writes rows and summary;
// the facts for the verdict come back (no row written: `rows` is 0).
Result<VerdictRecord> similarByPath(const KinshipOptions& options, const SimilarProbe& probe,
                                    ResolvedScope& scope, const RunContext& context);

}  // namespace sorvik
