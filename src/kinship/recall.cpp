#include "kinship/recall.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fingerprint/text_fingerprint.h"
#include "codex/suffix_automaton.h"
#include "corpus/corpus_load.h"
#include "warm/warm_scope.h"
#include "kinship/recall_rows.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/work_split.h"
#include "output/output.h"
#include "config/state_dir.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kShortlistFactor = 4;
constexpr std::uint64_t kShortlistFloor = 8;
constexpr std::uint64_t kPoolFactor = 3;
constexpr std::uint64_t kPoolFloor = 12;
// Below this a probe has no fingerprints and is looked up verbatim.
constexpr std::size_t kFingerprintWindow = 8;

// Applies `body` to index ranges covering the items, in byte-balanced shares on
// worker threads when the items are large enough to be worth it.
template <class Body>
void forEachShare(std::span<const std::string_view> items, const Body& body) {
  const std::vector<std::uint64_t> bounds = splitByBytes(items);
  if (bounds.empty()) {
    body(0, items.size());
    return;
  }
  runShares(bounds.size() - 1, [&](std::size_t share) { body(bounds[share], bounds[share + 1]); });
}

// Cheaper first, then the larger estimate; nothing when both tie.
std::optional<bool> rankedBefore(const CrossParseCost& a, double a_saved, const CrossParseCost& b,
                                 double b_saved) {
  if (a.bits != b.bits) return a.bits < b.bits;
  if (a_saved != b_saved) return a_saved > b_saved;
  return std::nullopt;
}

// One text's IDF score parts: the probe fingerprints it holds.
struct TextHits {
  std::uint32_t text = 0;
  std::vector<std::uint32_t> prints;  // indexes into the probe's fingerprints, ascending
};

// Which probe fingerprints each text holds, and in how many texts each one
// occurs. Only the probe's fingerprints ever count, so their document
// frequencies are all the ranking needs.
std::vector<TextHits> probeHits(const RecallFeatures& features, std::span<const std::uint64_t> prints,
                                std::vector<std::uint32_t>& doc_freq) {
  std::vector<TextHits> hits;
  doc_freq.assign(prints.size(), 0);
  for (std::size_t j = 0; j < features.fingerprint_lists.size(); ++j) {
    const std::vector<std::uint64_t>& list = features.fingerprint_lists[j];
    if (list.empty()) continue;
    TextHits found{static_cast<std::uint32_t>(j), {}};
    auto from = list.begin();
    for (std::size_t k = 0; k < prints.size(); ++k) {
      // Both lists ascend, so each search starts where the last one ended.
      from = std::lower_bound(from, list.end(), prints[k]);
      if (from == list.end()) break;
      if (*from != prints[k]) continue;
      found.prints.push_back(static_cast<std::uint32_t>(k));
      ++doc_freq[k];
    }
    if (!found.prints.empty()) hits.push_back(std::move(found));
  }
  return hits;
}

// The texts sharing the most informative fingerprints with the probe, best
// first, at most `limit`.
std::vector<std::pair<double, std::uint32_t>> idfShortlist(const RecallFeatures& features,
                                                          std::string_view probe, std::uint64_t limit) {
  const std::vector<std::uint64_t> prints = textFingerprints(probe);
  const std::size_t n = features.texts.size();
  if (n == 0 || prints.empty()) return {};
  std::vector<std::uint32_t> doc_freq;
  const std::vector<TextHits> hits = probeHits(features, prints, doc_freq);

  std::vector<std::pair<double, std::uint32_t>> pool;
  for (const TextHits& text : hits) {
    double score = 0;
    for (std::uint32_t k : text.prints)
      score += -std::log2(static_cast<double>(doc_freq[k]) / static_cast<double>(n));
    if (score > 0) pool.emplace_back(score, text.text);
  }
  std::sort(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  if (pool.size() > limit) pool.resize(limit);
  return pool;
}

struct RankedRecallRow {
  std::string_view label;
  CrossParseCost cost;
  double bits_saved = 0;
};

// Rows and summary; the verdict's facts.
VerdictRecord finishRecall(const KinshipOptions& options, std::string_view probe,
                   std::span<const RankedRecallRow> ranked, RecallSummary summary, std::uint64_t start,
                   std::uint64_t population) {
  const double literal_bits = kLiteralBits * static_cast<double>(probe.size());
  std::string rows;
  VerdictRecord verdict;
  for (std::size_t i = 0; i < ranked.size() && i < options.top; ++i) {
    const RankedRecallRow& row = ranked[i];
    const double gain = literal_bits > 0 ? 1.0 - row.cost.bits / literal_bits : 0.0;
    if (i == 0) {
      verdict.best = gain;
      verdict.has_best = true;
    }
    if (options.min_grade && withheldBelow(recallGrade(gain), *options.min_grade)) {
      ++verdict.withheld;
      continue;
    }
    writeRecallRow(rows, options.json, row.label, gain, row.cost, row.bits_saved);
    ++verdict.rows;
  }
  writeBudgeted(rows);
  finishOutput();

  summary.probe = probe;
  summary.hits = verdict.rows;
  summary.ms = msBetween(start, monotonicNs());
  writeRecallSummary(summary, options.json);

  verdict.scored = population;
  verdict.channel = channel::kRecall;
  verdict.min_grade = static_cast<std::uint8_t>(options.min_grade.value_or(Grade::Identical));
  verdict.min_grade_set = options.min_grade.has_value();
  verdict.roots_given = !options.roots.empty();
  verdict.matching = summary.road == RecallRoad::Matching;
  return verdict;
}

Result<VerdictRecord> warmRoad(const KinshipOptions& options, std::string_view probe,
                               const RunContext& context, AspectScores& scores) {
  const std::vector<ScoredFile> scored = collectScoredFiles(scores);
  auto priced = rankWarmFiles(scores, scored, probe, options.top);
  if (!priced) return priced.error();

  RecallSummary summary;
  summary.road = RecallRoad::Warm;
  summary.files = scores.warm_index->paths.size();
  summary.candidates = scored.size();
  summary.refreshed = scores.changed_ids.size();
  deinitAspectScores(scores);

  std::vector<RankedRecallRow> ranked;
  for (const WarmRecallRow& row : *priced) ranked.push_back({row.path, row.cost, row.bits_saved});
  return finishRecall(options, probe, ranked, summary, context.start, summary.candidates);
}

Result<VerdictRecord> corpusRoad(const KinshipOptions& options, std::string_view probe,
                                 const RunContext& context) {
  auto corpus = loadCorpusUnder(options.roots);
  if (!corpus) return corpus.error();
  const RecallFeatures features = buildRecallFeatures(corpus->texts);

  RecallSummary summary;
  summary.road = RecallRoad::Corpus;
  summary.files = corpus->texts.size();
  const std::uint64_t query_start = monotonicNs();
  summary.index_ms = msBetween(context.start, query_start);

  auto candidates = rankByCodingGain(features, probe, options.top);
  if (!candidates) return candidates.error();
  std::vector<RankedRecallRow> ranked;
  for (const RecallCandidate& c : *candidates)
    ranked.push_back({corpus->paths[c.file], c.cost, c.bits_saved});
  return finishRecall(options, probe, ranked, summary, query_start, summary.files);
}

}  // namespace

RecallFeatures buildRecallFeatures(std::span<const std::string_view> texts) {
  RecallFeatures features;
  features.texts = texts;
  features.fingerprint_lists.resize(texts.size());
  forEachShare(texts, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) features.fingerprint_lists[i] = textFingerprints(texts[i]);
  });
  return features;
}

Result<std::vector<RecallCandidate>> rankByCodingGain(const RecallFeatures& features,
                                                      std::string_view probe, std::uint64_t top) {
  const std::uint64_t limit = std::max(saturatingProduct(top, kShortlistFactor), kShortlistFloor);
  const auto shortlist = idfShortlist(features, probe, limit);

  std::vector<RecallCandidate> candidates;
  auto price = [&](std::uint32_t j, double bits_saved) -> Error {
    auto cost = crossParseBits(features.texts, j, probe);
    if (!cost) return cost.error();
    candidates.push_back(RecallCandidate{bits_saved, *cost, j});
    return Error::None;
  };
  if (!shortlist.empty()) {
    for (const auto& [score, j] : shortlist) SORVIK_TRY(price(j, score));
  } else if (!probe.empty() && probe.size() < kFingerprintWindow) {
    const double literal_bits = kLiteralBits * static_cast<double>(probe.size());
    for (std::size_t j = 0; j < features.texts.size(); ++j)
      if (features.texts[j].find(probe) != std::string_view::npos)
        SORVIK_TRY(price(static_cast<std::uint32_t>(j), literal_bits));
  }

  std::sort(candidates.begin(), candidates.end(), [](const RecallCandidate& a, const RecallCandidate& b) {
    if (auto before = rankedBefore(a.cost, a.bits_saved, b.cost, b.bits_saved)) return *before;
    return a.file < b.file;
  });
  if (candidates.size() > top) candidates.resize(top);
  return candidates;
}

std::string buildExcerpt(std::string_view file, std::span<const std::string_view> aspects) {
  std::string excerpt;
  bool any = false;
  for (std::string_view aspect : aspects) {
    if (excerpt.size() >= kExcerptLimit) break;
    const std::size_t p = file.find(aspect);
    if (p == std::string_view::npos) continue;
    any = true;
    if (!excerpt.empty()) excerpt.push_back('\0');
    const std::size_t room = kExcerptLimit - std::min(excerpt.size(), kExcerptLimit);
    const std::size_t lo = p > kExcerptContext ? p - kExcerptContext : 0;
    const std::size_t hi = std::min(file.size(), p + aspect.size() + kExcerptContext);
    // Windows are not merged: overlapping ones repeat their shared bytes.
    excerpt.append(file.substr(lo, std::min(hi - lo, room)));
  }
  if (!any) excerpt.assign(file.substr(0, kExcerptHead));
  return excerpt;
}

Result<CrossParseCost> priceAgainstExcerpt(std::string_view file, std::string_view excerpt,
                                           std::string_view probe) {
  auto automaton = buildSuffixAutomaton(excerpt);
  if (!automaton) return automaton.error();
  CrossParseCost cost = crossParse(*automaton, probe);
  if (cost.factors > 0 && excerpt.size() < file.size()) {
    // A copy from the whole file needs a longer position than one from the excerpt.
    cost.bits += std::log2((static_cast<double>(file.size()) + 1.0) /
                           (static_cast<double>(excerpt.size()) + 1.0)) *
                 static_cast<double>(cost.factors);
  }
  return cost;
}

Result<std::vector<WarmRecallRow>> rankWarmFiles(const AspectScores& scores,
                                                 std::span<const ScoredFile> scored,
                                                 std::string_view probe, std::uint64_t top) {
  const std::uint64_t pool = std::min<std::uint64_t>(
      scored.size(), std::max(saturatingProduct(top, kPoolFactor), kPoolFloor));
  std::vector<WarmRecallRow> rows;
  for (std::size_t i = 0; i < pool; ++i) {
    const std::string_view path = scores.warm_index->paths[scored[i].document];
    // An unreadable, oversized, empty or binary file gives no row; the pool
    // is not refilled.
    const std::optional<std::string> text = readWarmTextFile(path);
    if (!text) continue;
    const std::string excerpt = buildExcerpt(*text, scores.aspects);
    auto cost = priceAgainstExcerpt(*text, excerpt, probe);
    if (!cost) return cost.error();
    rows.push_back(WarmRecallRow{std::string(path), scored[i].score, *cost});
  }
  std::sort(rows.begin(), rows.end(), [](const WarmRecallRow& a, const WarmRecallRow& b) {
    if (auto before = rankedBefore(a.cost, a.bits_saved, b.cost, b.bits_saved)) return *before;
    return a.path < b.path;
  });
  if (rows.size() > top) rows.resize(top);
  return rows;
}

Result<VerdictRecord> similarByText(const KinshipOptions& options, std::string_view probe,
                                    const RunContext& context) {
  // Narrowing by --matching arrives with the pattern engine.
  if (!options.patterns.empty()) return Error::Unsupported;
  if (probe.size() >= 3 && options.top > 0) {
    auto scores = openAspectScores(probe, options.roots, kEveryAspect);
    if (!scores) return scores.error();
    if (*scores) return warmRoad(options, probe, context, **scores);
  }
  return corpusRoad(options, probe, context);
}

}  // namespace sorvik
