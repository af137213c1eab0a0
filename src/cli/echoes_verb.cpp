#include "cli/echoes_verb.h"

#include "platform/paths.h"
#include "kinship/byte_phase.h"
#include "kinship/channels.h"
#include "kinship/echoes_candidates.h"
#include "kinship/echoes_rows.h"
#include "kinship/echoes_shapes.h"
#include "cli/kinship_flags.h"
#include "platform/clock.h"
#include "config/diagnostics.h"
#include "output/output.h"
#include "cli/matching_patterns.h"
#include "cli/scope_exits.h"
#include "cli/verdict.h"

namespace sorvik {
namespace {

// The flags only echoes takes; false for any other argument.
bool readEchoesFlag(VerbArgs args, std::size_t& i, KinshipOptions& o) {
  std::string_view arg = args[i];
  if (arg == "--shape") {
    o.shape = parseShapeArg(args, i);
  } else if (arg == "--max-distance") {
    o.max_distance = parseUnitIntervalArg(args, i);
  } else if (arg == "--min-echo") {
    o.min_echo = parseUnitIntervalArg(args, i);
  } else if (arg == "--min-size") {
    o.min_size = parseMinSizeArg(args, i);
  } else if (arg == "--include-generated") {
    o.include_generated = true;
  } else if (arg == "--brief") {
    o.brief = true;
  } else {
    return false;
  }
  return true;
}

KinshipOptions parseEchoesArgs(VerbArgs args) {
  KinshipOptions o = echoesDefaults();
  bool positional_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (positional_only || arg.size() < 2 || arg.front() != '-') {
      o.roots.push_back(normalizePathArg(arg));
    } else if (arg == "--") {
      positional_only = true;
    } else if (arg == "-C") {
      o.context = parseEchoesContext(args, i);
    } else if (!readSharedKinshipFlag(args, i, o) && !readEchoesFlag(args, i, o)) {
      failEchoesUnknownFlag(arg);
    }
  }
  applyUnitChannelRule(o);
  return o;
}

ScopeRequest scopeRequestFor(const KinshipOptions& o) {
  ScopeRequest request;
  request.roots = o.roots;
  if (!o.patterns.empty()) request.matching = matchingSpecOf(o);
  request.unit = o.unit;
  request.need_silhouettes = o.channel != channel::kCopies;
  request.no_index = o.no_index;
  request.verb = "echoes";
  return request;
}

struct ShapeResult {
  std::vector<EchoFamily> families;
  std::vector<NearestMiss> distinct;
  std::uint64_t results = 0;
};

ShapeResult shapeEdges(EchoEdges& edges, const ResolvedScope& scope, const KinshipOptions& o) {
  ShapeResult out;
  const UnitTables tables = unitTablesOf(scope);
  switch (o.shape) {
    case EchoShape::Pairs:
      sortEchoPairs(edges.edges, scope.labels, o.channel);
      out.results = edges.edges.size();
      break;
    case EchoShape::Families:
      out.families = buildEchoFamilies(edges.edges, scope.labels.size(), tables, o.channel, o.min_size);
      out.results = out.families.size();
      break;
    case EchoShape::Distinct:
      out.distinct = findDistinctUnits(edges.edges, edges.keep, tables);
      out.results = out.distinct.size();
      break;
  }
  return out;
}

void writeSummary(const EchoesSummary& summary, const KinshipOptions& o) {
  if (!traceRecordsJson(o.json)) {
    writeEchoesSummary(summary);
    return;
  }
  const double floor = o.channel == channel::kTwins ? o.min_echo : o.max_distance;
  writeDiagnostic(echoesSummaryJson(summary, channelInfo(o.channel).name, floor));
}

// A family in text takes a line per member: a cut between two of them would
// pass off the members above it as the whole family, so the budget cuts only
// between families, and a first family too large for it shows its header
// with the note saying how many members were left out. A distinct unit in
// text is two lines, the unit and its nearest miss: cut alone, the unit would
// read as having none, so the budget cuts between units and the first one
// goes out whole (two lines overshoot no more than a long one). Rows of one
// line keep the line-end cut every answer gets.
void writeEchoesRows(std::string_view rows, const EchoRowTally& tally, const KinshipOptions& o) {
  const bool families = o.shape == EchoShape::Families && !o.brief;
  const bool distinct = o.shape == EchoShape::Distinct;
  if (o.json || !(families || distinct)) {
    writeBudgeted(rows);
    return;
  }
  if (distinct) {
    writeBudgetedRows(rows, tally.row_ends, tally.row_ends.empty() ? 0 : tally.row_ends.front(), {});
    return;
  }
  const std::string left_out = std::to_string(tally.first_family_members) + " members of the first family left out";
  writeBudgetedRows(rows, tally.row_ends, tally.first_row_head, left_out);
}

}  // namespace

std::uint64_t parseEchoesContext(VerbArgs args, std::size_t& i) { return parseContextArg(args, i); }

Error runEchoes(VerbArgs args) {
  KinshipOptions parsed = parseEchoesArgs(args);
  exitIfScopeRefused(scopeRequestFor(parsed));
  parsed.muster = compileMatchingOrExit(parsed);
  exitIfNoRootExists(parsed.roots);
  const KinshipOptions& o = parsed;
  const ScopeRequest request = scopeRequestFor(o);
  const std::uint64_t t0 = monotonicNs();

  auto resolved = resolveScope(request);
  if (!resolved) return resolved.error();
  ResolvedScope& scope = *resolved;
  // Copies compares bytes alone, whichever road the units came from.
  if (o.channel == channel::kCopies) scope.silhouettes = {};
  const std::uint64_t t1 = monotonicNs();
  traceEchoesResolve(msBetween(t0, t1));

  const AdmissionSettings settings = admissionSettingsFor(o);
  if (o.channel != channel::kShapes)
    if (Error e = gatherByteSketches(scope, settings); e != Error::None) return e;
  const std::uint64_t t2 = monotonicNs();
  traceEchoesBytes(msBetween(t1, t2));

  EchoEdges edges = collectEchoEdges(scope, settings);
  const ShapeResult shaped = shapeEdges(edges, scope, o);
  traceEchoesSurvey(SurveyStats{msBetween(t2, monotonicNs()), edges.candidates, edges.edges.size()});

  std::string rows;
  const EchoesAnswer answer{edges.edges, shaped.families, shaped.distinct};
  const EchoRowTally tally = writeEchoRows(rows, answer, o, scope);
  writeEchoesRows(rows, tally, o);
  finishOutput();

  EchoesSummary summary;
  summary.units = scope.labels.size();
  summary.unit_word = unitKindName(scope.unit);
  summary.source_word = scopeSourceName(scope.source);
  summary.refreshed = scope.refreshed;
  summary.candidates = edges.candidates;
  summary.edges = edges.edges.size();
  summary.results = shaped.results;
  summary.shape_word = shapeWord(o.shape);
  summary.ms = msBetween(t0, monotonicNs());
  writeSummary(summary, o);

  const bool matched = scope.source == ScopeSource::Matched;
  VerdictRecord verdict;
  verdict.best = tally.best;
  verdict.has_best = tally.has_best;
  verdict.rows = tally.written;
  verdict.scored = edges.candidates;
  verdict.withheld = tally.withheld;
  verdict.noun = o.shape == EchoShape::Distinct ? "distinct units" : "";
  verdict.channel = o.channel;
  verdict.min_grade = o.min_grade ? static_cast<std::uint8_t>(*o.min_grade) : 0;
  verdict.min_grade_set = o.min_grade.has_value();
  verdict.roots_given = !o.roots.empty();
  verdict.matching = matched;
  writeVerdict(matched ? "the matching units" : "this corpus", verdict);

  if (tally.written == 0) exitWithStatus(1);
  return Error::None;
}

}  // namespace sorvik
