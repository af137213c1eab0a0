/*
 * Chooses the candidate files for one warm search. planPattern parses the pattern once and derives
 * both a query crest and cover clauses. planWarmSearch first tries coverTier, which looks up the
 * clauses ranked by trigram posting counts and intersects them cheapest first. It then tries
 * filtersTier, using the compiled pattern's literals, and finally falls back to every file id. A
 * bad_alloc, a failed lookup or an out-of-range id only drops the search to the next tier. The
 * resulting ascending id list is then sieved in place, first by crest and then by the scope
 * filter.
 */
#include "service/plan/warm_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <numeric>
#include <optional>

#include "config/diagnostics.h"
#include "regex/syntax/parse_regex.h"
#include "service/plan/cover_plan.h"
#include "warm/trigram_cover.h"

namespace sorvik {
namespace {

// What one plan may take from the heap for its scratch, per arena: a
// hostile pattern then costs a bounded amount of the host's memory and
// falls to a lower tier.
constexpr std::size_t kPlanArenaBytes = std::size_t{64} << 20;

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// On overflow the product clamps to the largest value, so a budget or cap derived from a huge
// estimate stays large instead of wrapping to a small number.
std::uint64_t mulSaturating(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kMost : product;
}

// Postings of the clause's trigrams, repeated trigrams counted each time;
// binary searches only, nothing decoded.
std::uint64_t clauseEstimate(const TrigramIndexView& view, CoverClause clause) {
  // A literal of n bytes yields n - 2 overlapping trigrams and none below three bytes; for
  // example, "abcd" gives "abc" and "bcd". view.keys must be ascending for lower_bound. A key
  // absent from the index, or lying past the end of counts, adds nothing.
  std::uint64_t sum = 0;
  for (std::string_view literal : clause) {
    for (std::size_t i = 0; i + 2 < literal.size(); ++i) {
      const std::uint32_t key = trigramKey(static_cast<std::uint8_t>(literal[i]),
                                           static_cast<std::uint8_t>(literal[i + 1]),
                                           static_cast<std::uint8_t>(literal[i + 2]));
      const auto at = std::lower_bound(view.keys.begin(), view.keys.end(), key);
      if (at == view.keys.end() || *at != key) continue;
      const auto position = static_cast<std::size_t>(at - view.keys.begin());
      if (position < view.counts.size()) sum += view.counts[position];
    }
  }
  return sum;
}

// The files that hold at least one literal of every clause taken, cheapest
// clause first; nothing when a lookup fails.
std::optional<DocList> coverTier(const TrigramIndexView& view, std::span<const CoverClause> clauses) {
  // clauses must not be empty, because order[0] is read below. planWarmSearch only calls this when
  // clauses are present.
  std::vector<std::uint64_t> estimates;
  for (CoverClause clause : clauses) estimates.push_back(clauseEstimate(view, clause));
  std::vector<std::size_t> order(clauses.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // stable_sort keeps equal estimates in clause order, so the same input always gives the same
  // order of lookups.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return estimates[a] < estimates[b]; });
  // A clause far dearer than the cheapest, or than the files still left,
  // costs more to decode than it can narrow.
  const std::uint64_t budget = mulSaturating(estimates[order[0]], 64);
  DocList running;
  std::vector<std::uint32_t> scratch;
  for (std::size_t step = 0; step < order.size(); ++step) {
    const std::uint64_t estimate = estimates[order[step]];
    // Step 0 is always decoded. Since order ascends by estimate and running only shrinks, once one
    // clause exceeds a limit every later clause would too, so the loop stops instead of skipping.
    // Example: a cheapest estimate of 100 gives a budget of 6400; with 2 files left the cap is
    // 8192, so a clause of 7000 stops at the budget.
    if (step > 0 && (running.empty() || estimate > budget || estimate > mulSaturating(running.size(), 4096))) break;
    DocList list;
    for (std::string_view literal : clauses[order[step]]) {
      Result<DocList> found = coverCandidatesForNeedle(view, literal, scratch);
      // One failed lookup discards the whole tier, since a partial union could leave out files.
      if (!found) return std::nullopt;
      list.insert(list.end(), found->begin(), found->end());
    }
    // A clause's literals are alternatives, so their lists are unioned by sort and unique. A
    // single literal's list is used as returned, so set_intersection relies on it already being
    // ascending.
    if (clauses[order[step]].size() > 1) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    if (step == 0) {
      running = std::move(list);
      continue;
    }
    DocList both;
    std::set_intersection(running.begin(), running.end(), list.begin(), list.end(), std::back_inserter(both));
    running = std::move(both);
  }
  // The list becomes the plan's candidates. Dropping slack capacity keeps the memory the plan
  // holds to the list's size.
  running.shrink_to_fit();
  return running;
}

// The compiled pattern's own literals: every match holds one of them.
std::vector<std::string_view> filterNeedles(const CompiledPattern& pattern) {
  std::vector<std::string_view> needles;
  // A fixed string gives a needle only when it is long enough to hold a trigram.
  if (pattern.compiled == 0) {
    if (pattern.literal.size() >= 3) needles.push_back(pattern.literal);
    return needles;
  }
  // Case-insensitive: only the non-PCRE2 case variants are used. A case-insensitive PCRE2 pattern
  // yields no needles, so the filters tier does not apply to it.
  if (pattern.ignore_case != 0) {
    if (pattern.is_pcre2 == 0) needles.assign(pattern.case_variants.begin(), pattern.case_variants.end());
    return needles;
  }
  const bool pcre = pattern.is_pcre2 != 0;
  if (!pcre && pattern.regex == nullptr) return needles;
  const std::string_view required = pcre ? std::string_view(pattern.pcre_literal) : pattern.regex->required_literal;
  const LiteralStrings& alternatives = pcre ? pattern.pcre_needles : pattern.regex->alternatives;
  // A required literal of three or more bytes comes first. Otherwise the alternatives are used,
  // one of which every match holds. Otherwise a shorter required literal is used.
  if (required.size() >= 3) needles.push_back(required);
  else if (!alternatives.empty()) needles.assign(alternatives.begin(), alternatives.end());
  else if (!required.empty()) needles.push_back(required);
  return needles;
}

std::optional<DocList> filtersTier(const TrigramIndexView& view, const CompiledPattern& pattern) {
  const std::vector<std::string_view> needles = filterNeedles(pattern);
  if (needles.empty()) return std::nullopt;
  std::vector<std::uint32_t> scratch;
  // A single needle uses the per-needle lookup with its own scratch, and several needles use the
  // multi-needle lookup.
  Result<DocList> found = needles.size() == 1 ? coverCandidatesForNeedle(view, needles[0], scratch)
                                              : coverCandidatesForNeedles(view, needles);
  if (!found) return std::nullopt;
  return std::move(*found);
}

// The query crest and the cover clauses of the pattern's tree; neither
// when the pattern has no text to parse or its text does not parse.
struct PatternPlan {
  QueryCrest crest;
  std::vector<CoverClause> clauses;  // in the caller's arena
};

PatternPlan planPattern(const CompiledPattern& pattern, bool no_cover, PlanArena& arena) {
  PatternPlan out;
  if (pattern.compiled == 0) return out;  // a plain fixed string
  // CoverLimits::off() is chosen for case-insensitive patterns and for the no-cover setting. The
  // crest is built either way.
  const CoverLimits limits = pattern.ignore_case != 0 || no_cover ? CoverLimits::off() : CoverLimits{};
  RegexFlags flags;
  // Only the low bit of each pattern flag is passed to the parser.
  flags.ignore_case = pattern.ignore_case & 1;
  flags.unicode = pattern.unicode & 1;
  RegexArena tree_arena;
  // The tree lives in tree_arena and is freed when this function returns. Only the crest and the
  // clauses, which are built in the caller's arena, outlive it.
  Result<RegexNode*> root = parseRegex(tree_arena, pattern.text(), flags);
  if (!root) return out;
  {
    // The crest's scratch arena is scoped to this block, so its memory is released before
    // buildCoverPlan starts, and each of the two gets its own kPlanArenaBytes.
    PlanArena crest_arena(kPlanArenaBytes);
    out.crest = buildQueryCrest(**root, crest_arena);
  }
  // A cover plan that fails to build leaves clauses empty, which skips the cover tier.
  if (auto clauses = buildCoverPlan(**root, limits, arena)) out.clauses = std::move(*clauses);
  return out;
}

// Postings that name a file past the kiln do not describe it.
bool idsWithin(const DocList& ids, std::size_t files) { return ids.empty() || ids.back() < files; }

// Only the low three class bits count. A filter with no globs, no paths and none of those bits
// admits every path, so the per-id admitPath pass is skipped.
bool filterNarrows(const ScopeFilter& filter) {
  constexpr std::uint8_t kClassBits = 0x7;
  return !filter.include_globs.empty() || !filter.select_globs.empty() || !filter.exclude_globs.empty() ||
         !filter.under_paths.empty() || (filter.include_classes & kClassBits) != 0 ||
         (filter.exclude_classes & kClassBits) != 0;
}

}  // namespace

bool crestSieveRejects(const QueryCrest& query, const FileCrest& crest) {
  // A query with no alternatives carries no requirement, so it rejects nothing. An empty loop
  // alone would reject every file.
  if (query.count == 0) return false;
  for (std::size_t i = 0; i < query.count; ++i) {
    if (crestReachesAlternative(query.alternatives[i], crest)) return false;
  }
  return true;
}

// %.*s prints the tier by its length, so the view needs no terminator.
void traceWarmTier(std::string_view tier, std::uint64_t count, std::uint64_t files) {
  if (!lensOn(lens::kIndex)) return;
  char line[96];
  const int n = std::snprintf(line, sizeof line, "sorvik: warm tier=%.*s candidates=%" PRIu64 "/%" PRIu64 "\n",
                              static_cast<int>(tier.size()), tier.data(), count, files);
  writeDiagnostic(std::string_view(line, static_cast<std::size_t>(n)));
}

void traceWarmSieve(std::uint64_t kept, std::uint64_t before) {
  if (!lensOn(lens::kIndex)) return;
  char line[96];
  const int n =
      std::snprintf(line, sizeof line, "sorvik: warm sieve candidates=%" PRIu64 "/%" PRIu64 "\n", kept, before);
  writeDiagnostic(std::string_view(line, static_cast<std::size_t>(n)));
}

Result<WarmPlan> planWarmSearch(const WarmCorpus& corpus, const CompiledPattern& pattern, const ScopeFilter& filter) {
  // The arena lives for the whole call, because coverTier below reads the cover clauses built in
  // it.
  PlanArena arena(kPlanArenaBytes);
  PatternPlan pattern_plan;
  try {
    pattern_plan = planPattern(pattern, corpus.project.settings.no_cover, arena);
  } catch (const std::bad_alloc&) {
    pattern_plan = PatternPlan{};
  }
  WarmPlan plan;
  // The crest is copied from the pattern plan unless the settings turn the sieve off.
  plan.query_crest = corpus.project.settings.no_crest ? QueryCrest{} : pattern_plan.crest;

  const std::size_t files = corpus.kiln.paths.size();
  const TrigramIndexView& view = corpus.postings.view;
  // Unusable postings know nothing; an empty answer from them would be a
  // lie. With no file there is nothing to look up.
  const bool lookups = corpus.postings.usable && files != 0;
  std::optional<DocList> found;
  std::string_view tier = "none";
  if (lookups && !pattern_plan.clauses.empty()) {
    try {
      found = coverTier(view, pattern_plan.clauses);
    } catch (const std::bad_alloc&) {
      found.reset();
    }
    // idsWithin checks only the last id and relies on the list being ascending. An id past the
    // kiln discards the tier's whole answer.
    if (found && !idsWithin(*found, files)) found.reset();
    if (found) tier = "cover";
  }
  // This is also reached when the cover tier ran and failed.
  if (!found && lookups) {
    try {
      found = filtersTier(view, pattern);
    } catch (const std::bad_alloc&) {
      found.reset();
    }
    if (found && !idsWithin(*found, files)) found.reset();
    if (found) tier = "filters";
  }
  try {
    if (found) {
      plan.candidates = std::move(*found);
    } else {
      // With no usable lookup, the candidates are every id from 0 to files - 1, in order.
      plan.candidates.resize(files);
      std::iota(plan.candidates.begin(), plan.candidates.end(), std::uint32_t{0});
    }
  } catch (const std::bad_alloc&) {
    // Only the failure to build this list becomes an error. Earlier failures merely lowered the
    // tier.
    return Error::OutOfMemory;
  }
  std::vector<std::uint32_t>& ids = plan.candidates;
  // The tier line counts candidates before the crest sieve and the path filter run.
  traceWarmTier(tier, ids.size(), files);

  // The crests are used only when there is one per file. Every id is below files (checked by
  // idsWithin or produced by iota), so crests[id] is always in range.
  if (queryCrestActive(plan.query_crest) && corpus.kiln.crests.size() == files) {
    const std::size_t before = ids.size();
    // erase_if keeps the survivors in order, so candidates stay ascending.
    std::erase_if(ids, [&](std::uint32_t id) { return crestSieveRejects(plan.query_crest, corpus.kiln.crests[id]); });
    traceWarmSieve(ids.size(), before);
  }
  if (filterNarrows(filter))
    std::erase_if(ids, [&](std::uint32_t id) { return !admitPath(filter, corpus.kiln.paths[id]); });
  return plan;
}

}  // namespace sorvik
