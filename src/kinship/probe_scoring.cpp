/*
 * Scores one probe against every admitted unit of a resolved scope and writes the ranked rows.
 * similarByPath drives the run: it gathers byte sketches, admits units, and calls scoreProbe,
 * which drops the probe's own file or function through ProbeFileMatcher, combines the two
 * fingerprint distances per channel and sorts. It then writes at most top rows and a diagnostic
 * summary, and returns the verdict's facts. Phase timings reach diagnostics only under the query
 * lens.
 */
#include "kinship/probe_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "corpus/admission.h"
#include "fingerprint/sketch_distance.h"
#include "platform/paths.h"
#include "kinship/byte_phase.h"
#include "kinship/channels.h"
#include "platform/clock.h"
#include "config/diagnostics.h"
#include "output/hyperlinks.h"
#include "output/output.h"
#include "platform/number_text.h"
#include "output/json_row.h"

namespace sorvik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Drops trailing slashes but keeps a lone "/", then takes what follows the last slash: "src/a.c/"
// gives "a.c", and "a.c" comes back unchanged.
std::string_view fileNameOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void tracePhase(std::string_view phase, double ms) {
  if (!lensOn(lens::kQuery) || !diagnosticsOn()) return;
  std::string line = "similar phase: ";
  line += phase;
  line += ' ';
  appendFixed(line, ms, 1);
  line += " ms\n";
  writeDiagnostic(line);
}

bool isRegularFile(std::string_view path) {
  auto st = statPath(path);
  return st && st->kind == FileKind::File;
}

}  // namespace

// Keeps the name as typed and, when the real path ends in a different name (as through a symlink),
// that name too. If stat fails, identity_ stays empty and only equal text can match later.
ProbeFileMatcher::ProbeFileMatcher(std::optional<std::string_view> probe_path) : typed_(probe_path) {
  if (!probe_path) return;
  names_.emplace_back(fileNameOf(*probe_path));
  if (auto real = realPath(*probe_path)) {
    std::string_view name = fileNameOf(*real);
    if (name != names_.front()) names_.emplace_back(name);
  }
  if (auto st = statPath(*probe_path)) identity_ = *st;
}

// Cheapest tests run first: equal text after stripping a leading ./, then the name filter, then
// the cached verdict, and only then a stat comparing device and inode. A path that cannot be
// stat'ed counts as another file. The cache keys are views of the caller's strings, so those
// strings must outlive the matcher.
bool ProbeFileMatcher::isProbeFile(std::string_view unit_path) {
  if (!typed_) return false;
  if (stripDotSlash(unit_path) == stripDotSlash(*typed_)) return true;
  if (!identity_) return false;
  std::string_view name = fileNameOf(unit_path);
  if (std::none_of(names_.begin(), names_.end(), [&](const std::string& n) { return n == name; })) return false;
  auto known = verdicts_.find(unit_path);
  if (known != verdicts_.end()) return known->second;
  auto st = statPath(unit_path);
  bool same = st && st->device == identity_->device && st->inode == identity_->inode;
  verdicts_.emplace(unit_path, same);
  return same;
}

// Any takes the smaller distance and uses the other when one is NaN: bd 0.3 and sd 0.1 give 0.1.
// Twins gives bd − sd, so the same pair gives 0.2. An unknown channel yields NaN, which scoreProbe
// drops.
double channelScore(std::uint8_t channel, double bd, double sd) {
  switch (channel) {
    case channel::kCopies: return bd;
    case channel::kTwins: return bd - sd;
    case channel::kShapes: return sd;
    case channel::kAny: return std::isnan(bd) || sd < bd ? sd : bd;
    default: return kNaN;
  }
}

// Unequal scores are ordered by closerScore in the channel's direction; equal scores fall back to
// label bytes, so the row order does not depend on scope order.
void sortScoredUnits(std::vector<ScoredUnit>& scored, std::uint8_t channel,
                     std::span<const std::string_view> labels) {
  std::stable_sort(scored.begin(), scored.end(), [&](const ScoredUnit& a, const ScoredUnit& b) {
    if (a.score != b.score) return closerScore(channel, a.score, b.score);
    return labels[a.unit] < labels[b.unit];
  });
}

// keep is read for every label, so it must hold at least labels.size() entries. A unit whose
// fingerprint array is too short keeps that distance NaN, and the channel decides whether the unit
// still scores.
std::vector<ScoredUnit> scoreProbe(const SimilarProbe& probe, const ResolvedScope& scope,
                                   std::span<const std::uint8_t> keep, std::uint8_t channel) {
  ProbeFileMatcher self(probe.path ? std::optional<std::string_view>(*probe.path) : std::nullopt);
  std::vector<ScoredUnit> scored;
  const std::size_t units = scope.labels.size();
  for (std::size_t u = 0; u < units; ++u) {
    if (!keep[u]) continue;
    // For a file probe, every unit of its own file is skipped.
    if (probe.path && u < scope.paths.size() && self.isProbeFile(scope.paths[u])) {
      if (!probe.is_function) continue;
      // A function probe skips only its own function, never its whole file.
      if (u < scope.line_counts.size() && u < scope.ranges.size() && scope.ranges[u].first_line == probe.line)
        continue;
    }
    double bd = kNaN, sd = kNaN;
    if (u < scope.sketches.size()) bd = *sketchDistance(probe.sketch.view(), scope.sketches[u].view(), 1.0);
    if (u < scope.silhouettes.size())
      sd = *sketchDistance(probe.silhouette.view(), scope.silhouettes[u].view(), 1.0);
    double score = channelScore(channel, bd, sd);
    if (std::isnan(score)) continue;
    scored.push_back(ScoredUnit{score, static_cast<std::uint32_t>(u)});
  }
  sortScoredUnits(scored, channel, scope.labels);
  return scored;
}

// JSON rows name the score by the channel's score_key and add grade and channel; text rows give
// the score to four places, two spaces, then the label as a link target.
void appendKinshipRow(std::string& out, std::string_view label, double score, std::uint8_t channel, bool json) {
  const ChannelInfo& info = channelInfo(channel);
  if (json) {
    JsonRow(out)
        .text("unit", label)
        .fixed(info.score_key, score, 4)
        .text("grade", gradeName(gradeOf(channel, score)))
        .text("channel", info.name)
        .end();
    return;
  }
  appendFixed(out, score, 4);
  out += "  ";
  out += unitLabelLinkTarget(label);
  out += '\n';
}

std::string kinshipSummaryJson(const KinshipSummary& s) {
  const ChannelInfo& info = channelInfo(s.channel);
  std::string out;
  JsonRow(out)
      .text("verb", "similar")
      .text("probe", s.probe)
      .text("unit", unitKindName(s.unit))
      .count("units", s.units)
      .text("source", scopeSourceName(s.source))
      .count("refreshed", s.refreshed)
      .text("channel", info.name)
      .text("metric", info.metric)
      .count("scored", s.scored)
      .fixed("ms", s.ms, 0)
      .end();
  return out;
}

// Carries the same facts as the JSON form on one line: unit count and kind, source, refreshed
// count, channel, scored count and whole milliseconds.
std::string kinshipSummaryText(const KinshipSummary& s) {
  std::string out = "similar: ";
  appendUnsignedDecimal(out, s.units);
  out += ' ';
  out += unitKindName(s.unit);
  out += "(s) (";
  out += scopeSourceName(s.source);
  out += ", ";
  appendUnsignedDecimal(out, s.refreshed);
  out += " refreshed) \xC2\xB7 as ";
  out += channelInfo(s.channel).name;
  out += " \xC2\xB7 ";
  appendUnsignedDecimal(out, s.scored);
  out += " scored \xC2\xB7 ";
  appendFixed(out, s.ms, 0);
  out += " ms\n";
  return out;
}

// The floors come from the channel and the optional --min-mass. Each fingerprint is checked on its
// own, so both can fall short: a silhouette of 10 under a floor of 32 gives {true, 10, 32}.
std::vector<MassShortfall> probeMassShortfalls(const SimilarProbe& probe, std::uint8_t channel,
                                               std::optional<std::uint64_t> min_mass) {
  const MassFloors floors = massFloors(channel, min_mass);
  std::vector<MassShortfall> shortfalls;
  if (probe.silhouette.count < floors.silhouette)
    shortfalls.push_back(MassShortfall{true, probe.silhouette.count, floors.silhouette});
  if (probe.sketch.count < floors.sketch) shortfalls.push_back(MassShortfall{false, probe.sketch.count, floors.sketch});
  return shortfalls;
}

// Silhouettes are requested unless the channel is copies, which reads only byte distances.
ScopeRequest similarScopeRequest(const KinshipOptions& options) {
  ScopeRequest request;
  request.roots = options.roots;
  if (!options.patterns.empty()) request.matching = matchingSpecOf(options);
  request.unit = options.unit;
  request.need_silhouettes = options.channel != channel::kCopies;
  request.no_index = options.no_index;
  request.verb = "similar";
  return request;
}

Result<ResolvedScope> resolveSimilarScope(const KinshipOptions& options) {
  const std::uint64_t t0 = monotonicNs();
  auto resolved = resolveScope(similarScopeRequest(options));
  if (resolved) tracePhase("resolve", msBetween(t0, monotonicNs()));
  return resolved;
}

Result<VerdictRecord> similarByPath(const KinshipOptions& options, const SimilarProbe& probe,
                                    ResolvedScope& scope, const RunContext& context) {
  const std::uint8_t channel = options.channel;
  const std::uint64_t t1 = monotonicNs();

  // Generated files stay in: a probe's generated twin is a legitimate answer.
  AdmissionSettings settings = admissionSettingsFor(options);
  settings.include_generated = true;
  // The shapes channel reads only silhouettes; any other channel needs byte sketches, and a
  // failure returns at once.
  if (channel != channel::kShapes) SORVIK_TRY(gatherByteSketches(scope, settings));
  const std::uint64_t t2 = monotonicNs();
  tracePhase("bytes", msBetween(t1, t2));

  const std::vector<std::uint8_t> keep = admitScopeUnits(scope, settings);
  const std::vector<ScoredUnit> scored = scoreProbe(probe, scope, keep, channel);
  tracePhase("score+sort", msBetween(t2, monotonicNs()));

  // Only atlas and index scopes can list files that no longer exist, so only they pay one stat per
  // examined row.
  const bool check_files = scope.source == ScopeSource::Atlas || scope.source == ScopeSource::Index;
  std::string rows;
  VerdictRecord verdict;
  for (const ScoredUnit& row : scored) {
    // Top counts written rows only; withheld rows and vanished files do not use it up. With top 20
    // and 5 rows withheld, at least 25 units are examined when that many exist.
    if (verdict.rows >= options.top) break;
    // The atlas may list a file that has gone since; such rows are not there.
    if (check_files && !isRegularFile(scope.paths[row.unit])) continue;
    const Grade grade = gradeOf(channel, row.score);
    // Best is the first listed score, taken before the grade filter, so a run whose rows are all
    // withheld still reports it.
    if (!verdict.has_best) {
      verdict.best = row.score;
      verdict.has_best = true;
    }
    if (options.min_grade && withheldBelow(grade, *options.min_grade)) {
      ++verdict.withheld;
      continue;
    }
    appendKinshipRow(rows, scope.labels[row.unit], row.score, channel, options.json);
    ++verdict.rows;
  }
  // Rows are buffered and written in one budgeted call, and output is finished before the summary
  // goes to diagnostics.
  writeBudgeted(rows);
  finishOutput();

  KinshipSummary summary;
  summary.probe = probe.label;
  summary.unit = scope.unit;
  summary.units = scope.labels.size();
  summary.source = scope.source;
  summary.refreshed = scope.refreshed;
  summary.channel = channel;
  summary.scored = scored.size();
  summary.ms = msBetween(context.start, monotonicNs());
  writeDiagnostic(traceRecordsJson(context.json) ? kinshipSummaryJson(summary) : kinshipSummaryText(summary));

  // scored counts every ranked unit, not only the rows written. An unset grade floor is stored as
  // Identical, and min_grade_set tells the two cases apart.
  verdict.scored = scored.size();
  verdict.channel = channel;
  verdict.min_grade = static_cast<std::uint8_t>(options.min_grade.value_or(Grade::Identical));
  verdict.min_grade_set = options.min_grade.has_value();
  verdict.roots_given = !options.roots.empty();
  verdict.matching = scope.source == ScopeSource::Matched;
  return verdict;
}

}  // namespace sorvik
