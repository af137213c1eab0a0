/*
 * Runs `pack`, which answers a query text with ranked files. Arguments become KinshipOptions, the
 * patterns are compiled and the roots checked, and then one road builds the answer. Matching
 * patterns take precedence; otherwise the warm index is used when the query is at least 3 bytes
 * and --top is above 0. When neither runs, the live corpus is used after the term-floor check.
 * closePack writes the rows, the summary and the verdict, and closeKinshipRun turns the verdict
 * into the run's result.
 */
#include "cli/pack_verb.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cli/kinship_flags.h"
#include "cli/matching_patterns.h"
#include "cli/scope_exits.h"
#include "cli/usage_errors.h"
#include "cli/verdict.h"
#include "codex/aspects.h"
#include "codex/pack_roads.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "warm/warm_index.h"

namespace sorvik {
namespace {

// The shared kinship flags pack takes; every other word is positional.
constexpr std::string_view kPackFlags[] = {
    "--matching", "-e", "--match", "-F", "--fixed-strings", "-i", "--ignore-case",
    "--top", "--json", "--min-grade", "-C",
};
// Eight rows when --top is not given.
constexpr std::uint64_t kDefaultTop = 8;
constexpr std::size_t kTermFloorBytes = 3;
constexpr std::uint64_t kPoolFactor = 8;
constexpr std::uint64_t kPoolFloor = 48;

// Only these flags reach the shared reader, so a word like --as or --unit is taken as the query
// text or a root.
bool isPackFlag(std::string_view arg) {
  return std::find(std::begin(kPackFlags), std::end(kPackFlags), arg) != std::end(kPackFlags);
}

bool warmIndexLoads() {
  auto index = loadWarmIndex();
  return index && index->loaded;
}

// Rows, summary and verdict of the answer; status 1 when no row was written.
Error closePack(const KinshipOptions& o, PackAnswer& answer, std::uint64_t start_ns) {
  const double total = answer.priced_total;
  // Coverage is the last pick's cumulative share of the priced total, and 0.0 when nothing was
  // picked.
  const double coverage = answer.picks.empty() ? 0.0 : coverageShare(answer.picks.back().pick.cumulative, total);
  // When coverage grades below --min-grade, no rows are written, but the summary and verdict still
  // are.
  const bool withheld = o.min_grade && withheldBelow(packCoverageGrade(coverage), *o.min_grade);

  std::string rows;
  std::vector<std::string_view> patterns;
  for (std::size_t k = 0; k < answer.picks.size() && !withheld; ++k) {
    const PackPick& pick = answer.picks[k].pick;
    patterns.clear();
    for (std::size_t i = 0; i < o.patterns.size(); ++i)
      if (answer.picks[k].pattern_mask >> i & 1) patterns.push_back(o.patterns[i]);
    // Ranks start at 1.
    writePackPick(rows, o.json, answer.aspects,
                  PackRow{k + 1, answer.picks[k].path, pick.marginal, coverageShare(pick.cumulative, total),
                          coverageShare(pick.solo, total), pick.explains, patterns});
  }
  writeBudgeted(rows);
  finishOutput();

  PackSummary& summary = answer.summary;
  summary.picks = answer.picks.size();
  summary.coverage = coverage;
  const std::uint64_t now = monotonicNs();
  // The index road is timed from the start of the run, and the other roads from the answer's own
  // measurement point.
  summary.ms = msBetween(summary.road == PackRoad::Index ? start_ns : answer.measured_ns, now);
  writePackSummary(summary, o.json);

  VerdictRecord verdict;
  verdict.best = coverage;
  verdict.has_best = !answer.picks.empty();
  // A withheld answer moves its pick count from `rows` to `withheld`.
  verdict.rows = withheld ? 0 : answer.picks.size();
  verdict.scored = answer.population;
  verdict.withheld = withheld ? answer.picks.size() : 0;
  verdict.channel = channel::kPack;
  // Without --min-grade the field holds Identical, and min_grade_set tells the verdict to ignore
  // it.
  verdict.min_grade = static_cast<std::uint8_t>(o.min_grade.value_or(Grade::Identical));
  verdict.min_grade_set = o.min_grade.has_value();
  verdict.roots_given = !o.roots.empty();
  verdict.matching = summary.road == PackRoad::Matched;
  return closeKinshipRun(o.probe, verdict);
}

}  // namespace

KinshipOptions parsePackArgs(VerbArgs args) {
  KinshipOptions o;
  o.top = kDefaultTop;
  bool have_text = false;
  bool positional_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!positional_only) {
      // After "--" every word is positional, even one that looks like a flag.
      if (arg == "--") {
        positional_only = true;
        continue;
      }
      // A pack flag read here has already had its value consumed through `i`.
      if (isPackFlag(arg) && readSharedKinshipFlag(args, i, o)) continue;
    }
    // The first positional word is the query and every later one a root.
    if (!have_text) {
      o.probe = arg;
      have_text = true;
    } else {
      o.roots.push_back(normalizePathArg(arg));
    }
  }
  // A query that is missing and one that is "" get different exits.
  if (!have_text) failPackUsage();
  if (o.probe.empty()) failPackEmpty();
  return o;
}

// The pool is eight times --top with a floor of 48, and the product saturates: --top 8 gives 64,
// while --top 3 and --top 0 give 48.
std::uint64_t packPoolSize(std::uint64_t top) { return std::max(saturatingProduct(top, kPoolFactor), kPoolFloor); }

Error runPack(VerbArgs args) {
  const std::uint64_t start = monotonicNs();
  KinshipOptions parsed = parsePackArgs(args);
  parsed.muster = compileMatchingOrExit(parsed);
  exitIfNoRootExists(parsed.roots);
  const KinshipOptions& o = parsed;

  const PackRequest request{o.probe, o.roots, o.top, packPoolSize(o.top), start};
  std::optional<PackAnswer> answer;
  if (!o.patterns.empty()) {
    auto matched = packFromMatching(request, matchingSpecOf(o));
    if (!matched) return matched.error();
    answer = std::move(*matched);
  } else if (o.probe.size() >= kTermFloorBytes && o.top > 0) {
    auto warm = packFromWarmIndex(request);
    if (!warm) return warm.error();
    answer = std::move(*warm);
  }
  // No answer means neither road above was tried. A query that splits into no aspects then fails
  // with the term-floor line.
  if (!answer) {
    if (splitAspects(o.probe).empty()) failTermFloor(warmIndexLoads());
    auto live = packFromCorpus(request);
    if (!live) return live.error();
    answer = std::move(*live);
  }
  return closePack(o, *answer, start);
}

void failPackUsage() {
  failUsage(
      "usage: sorvik pack <text> [--matching PAT]... [--match any|all] [-F] [-i] [--min-grade G] [--top N] "
      "[--json] [ROOT...]");
}

void failPackEmpty() { failUsage("sorvik pack: empty query"); }

void failTermFloor(bool warm_index_loads) {
  // The middle piece is empty. The tail adds the index note only when no warm index loads.
  failUsage("sorvik pack: query shorter than the term floor (3 bytes)", {},
            warm_index_loads ? "" : " and no persisted trigram index is available");
}

}  // namespace sorvik
