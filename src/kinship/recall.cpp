/*
 * Ranks corpus files by how cheaply each one encodes a bare text probe. similarByText picks one
 * road. The matching road ranks every file the patterns admit. The warm road prices excerpts of
 * the best aspect-scored files. The corpus road scans texts while they load. Live ranking finds
 * the probe's fingerprints in each text, shortlists texts by rarity and prices the shortlist by
 * cross-parse. Every road ends in finishRecall, which turns cost into coding gain, writes the rows
 * and summary, and returns the verdict's facts.
 */
#include "kinship/recall.h"

#include <algorithm>
#include <cmath>
#include <mutex>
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

// max(4 × top, 8) texts are priced live and max(3 × top, 12) warm files are read: top 20 gives 80
// and 60, and top 1 gives 8 and 12.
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
  // With no bounds, splitting is not worth it and the body runs once over everything on this
  // thread; otherwise k + 1 bounds make k shares.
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
  // Fewer bits wins, then the larger estimate. nullopt leaves the tie to the caller, which uses
  // the file index or the path.
  if (a.bits != b.bits) return a.bits < b.bits;
  if (a_saved != b_saved) return a_saved > b_saved;
  return std::nullopt;
}

// What the ranking needs to know of one text: the indexes of the probe's
// fingerprints it holds or, for a probe too short to have any, {0} when it
// holds the probe verbatim. One pass over the text finds it.
class ProbeFinder {
 public:
  // A probe shorter than the fingerprint window leaves search_ empty and works in verbatim mode.
  explicit ProbeFinder(std::string_view probe) : probe_(probe) {
    if (probe.size() >= kFingerprintWindow) search_.emplace(probe);
  }
  bool verbatim() const { return !search_; }
  // Verbatim mode counts as one fingerprint with index 0, so document-frequency tables are sized
  // the same way in both modes.
  std::size_t prints() const { return search_ ? search_->prints().size() : 1; }

  void find(std::string_view text, std::vector<std::uint32_t>& out) const {
    if (search_) {
      search_->held(text, out);
      return;
    }
    out.clear();
    // An empty probe is never found verbatim and so yields no candidates.
    if (!probe_.empty() && text.find(probe_) != std::string_view::npos) out.push_back(0);
  }

 private:
  std::string_view probe_;
  std::optional<FingerprintSearch> search_;
};

// The candidates of the ranking from what was found in each of the n texts.
// Only the texts of the shortlist are read again, for pricing; a verbatim
// probe needs no text at all, its one copied phrase priced by size.
Result<std::vector<RecallCandidate>> rankFound(const ProbeFinder& finder, std::string_view probe,
                                               std::span<const std::string_view> texts,
                                               std::span<const std::uint64_t> sizes,
                                               std::span<const std::vector<std::uint32_t>> found,
                                               std::uint64_t top) {
  const std::size_t n = found.size();
  std::vector<RecallCandidate> candidates;
  // Every text holding the probe becomes a candidate with the same estimate, so the order falls to
  // wholeCopyCost bits and then to the text index.
  if (finder.verbatim()) {
    const double literal_bits = kLiteralBits * static_cast<double>(probe.size());
    for (std::size_t j = 0; j < n; ++j)
      if (!found[j].empty())
        candidates.push_back(RecallCandidate{literal_bits, wholeCopyCost(probe.size(), sizes[j]),
                                             static_cast<std::uint32_t>(j)});
  } else {
    // The texts sharing the most informative fingerprints with the probe:
    // only the probe's fingerprints ever count.
    std::vector<std::uint32_t> doc_freq(finder.prints(), 0);
    // Counts how many texts hold each probe fingerprint; every found index must be below prints().
    for (const std::vector<std::uint32_t>& held : found)
      for (std::uint32_t k : held) ++doc_freq[k];
    std::vector<std::pair<double, std::uint32_t>> pool;
    for (std::size_t j = 0; j < n; ++j) {
      double score = 0;
      // Each held fingerprint adds its rarity in bits: held by 4 of 100 texts it adds log2 25 ≈
      // 4.64, held by all 100 it adds 0. A text that shares only universal fingerprints scores 0
      // and stays out of the pool.
      for (std::uint32_t k : found[j])
        score += -std::log2(static_cast<double>(doc_freq[k]) / static_cast<double>(n));
      if (score > 0) pool.emplace_back(score, static_cast<std::uint32_t>(j));
    }
    // Sorts by higher rarity first, then by text index, so the cut below is deterministic.
    std::sort(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      return a.second < b.second;
    });
    // saturatingProduct keeps a huge top from wrapping into a tiny shortlist.
    pool.resize(std::min<std::uint64_t>(pool.size(),
                                        std::max(saturatingProduct(top, kShortlistFactor), kShortlistFloor)));
    if (!pool.empty()) {
      // One automaton of the probe prices every shortlisted text.
      auto automaton = buildQueryAutomaton(probe);
      if (!automaton) return automaton.error();
      candidates.resize(pool.size());
      // candidates is sized first and each task writes only its own slot i, so the tasks share no
      // written state.
      runQueue(pool.size(), processorCount(), [&](std::size_t i) {
        const auto [score, j] = pool[i];
        candidates[i] = RecallCandidate{score, crossParseReference(*automaton, texts[j]), j};
      });
    }
  }
  // Candidates from both modes are sorted the same way and cut to top.
  std::sort(candidates.begin(), candidates.end(), [](const RecallCandidate& a, const RecallCandidate& b) {
    if (auto before = rankedBefore(a.cost, a.bits_saved, b.cost, b.bits_saved)) return *before;
    return a.file < b.file;
  });
  if (candidates.size() > top) candidates.resize(top);
  return candidates;
}

// The same row form for every road; label views storage owned by the road, which must live until
// finishRecall has written it.
struct RankedRecallRow {
  std::string_view label;
  CrossParseCost cost;
  double bits_saved = 0;
};

// Rows and summary; the verdict's facts.
VerdictRecord finishRecall(const KinshipOptions& options, std::string_view probe,
                   std::span<const RankedRecallRow> ranked, RecallSummary summary, std::uint64_t start,
                   std::uint64_t population) {
  // Gain is 1 − cost / literal bits: a cost of a quarter of the literal bits gives 0.75, and an
  // empty probe gets 0.
  const double literal_bits = kLiteralBits * static_cast<double>(probe.size());
  std::string rows;
  VerdictRecord verdict;
  // Withheld rows use up top slots here, because only the first top ranked rows are examined.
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
  // hits counts the written rows and leaves withheld ones out.
  summary.hits = verdict.rows;
  summary.ms = msBetween(start, monotonicNs());
  writeRecallSummary(summary, options.json);

  // The population comes from the road: the candidate count on the warm road, the file count
  // elsewhere.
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
  // The summary is read from scores before deinitAspectScores is called on it; the ranked labels
  // view the path strings held in priced.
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
  // The probe is looked for while the corpus loads; a text stays loaded
  // only when the shortlist may want it priced.
  const ProbeFinder finder(probe);
  std::mutex found_lock;
  std::vector<std::vector<std::uint32_t>> found_texts;  // guarded by found_lock
  // A text with no find is not kept. A verbatim probe is later priced by size alone, so its texts
  // are not kept either.
  auto visited = visitCorpusUnder(options.roots, [&](std::string_view text, std::uint64_t& note) {
    std::vector<std::uint32_t> found;
    finder.find(text, found);
    if (found.empty()) return false;
    std::lock_guard<std::mutex> lock(found_lock);
    found_texts.push_back(std::move(found));
    // note is the 1-based slot in found_texts, so a note of 0 means nothing was found in that
    // text.
    note = found_texts.size();
    return !finder.verbatim();
  });
  if (!visited) return visited.error();
  const LoadedCorpus& corpus = visited->corpus;
  std::vector<std::vector<std::uint32_t>> found(corpus.texts.size());
  // Each text's finds move to its corpus position through its note.
  for (std::size_t j = 0; j < found.size(); ++j)
    if (const std::uint64_t note = visited->notes[j]) found[j] = std::move(found_texts[note - 1]);

  RecallSummary summary;
  summary.road = RecallRoad::Corpus;
  summary.files = corpus.texts.size();
  // index_ms covers loading and scanning since the run began; the timing passed to finishRecall
  // starts here.
  const std::uint64_t query_start = monotonicNs();
  summary.index_ms = msBetween(context.start, query_start);

  auto candidates = rankFound(finder, probe, corpus.texts, visited->sizes, found, options.top);
  if (!candidates) return candidates.error();
  std::vector<RankedRecallRow> ranked;
  for (const RecallCandidate& c : *candidates)
    ranked.push_back({corpus.paths[c.file], c.cost, c.bits_saved});
  return finishRecall(options, probe, ranked, summary, query_start, summary.files);
}

// Every admitted file is ranked live; the population is the admitted files.
Result<VerdictRecord> matchingRoad(const KinshipOptions& options, std::string_view probe,
                                   const RunContext& context) {
  auto filtered = filterByMatching(options.roots, matchingSpecOf(options));
  if (!filtered) return filtered.error();
  MatchingScope& matching = *filtered;
  std::vector<std::string_view> texts;
  texts.reserve(matching.matched.size());
  for (std::uint32_t id : matching.matched) texts.push_back(matching.corpus.texts[id]);
  auto candidates = rankByCodingGain(texts, probe, options.top);
  if (!candidates) return candidates.error();
  // Candidate indexes point into texts, so matched[c.file] maps each one back to its corpus path.
  std::vector<RankedRecallRow> ranked;
  for (const RecallCandidate& c : *candidates)
    ranked.push_back({matching.corpus.paths[matching.matched[c.file]], c.cost, c.bits_saved});

  RecallSummary summary;
  summary.road = RecallRoad::Matching;
  summary.files = texts.size();
  return finishRecall(options, probe, ranked, summary, context.start, summary.files);
}

}  // namespace

// Each share fills only its own found entries. The sizes are the text lengths that wholeCopyCost
// reads for a verbatim probe.
Result<std::vector<RecallCandidate>> rankByCodingGain(std::span<const std::string_view> texts,
                                                      std::string_view probe, std::uint64_t top) {
  const ProbeFinder finder(probe);
  std::vector<std::vector<std::uint32_t>> found(texts.size());
  forEachShare(texts, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) finder.find(texts[j], found[j]);
  });
  std::vector<std::uint64_t> sizes(texts.size());
  for (std::size_t j = 0; j < texts.size(); ++j) sizes[j] = texts[j].size();
  return rankFound(finder, probe, texts, sizes, found, top);
}

// A window takes kExcerptContext bytes on each side of the aspect's first occurrence, clipped to
// the file: a 5-byte aspect at offset 10000 gives bytes 5904 to 14101. A NUL comes before each
// later window and room trims the last, so the excerpt never exceeds kExcerptLimit.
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
  // Each factor pays log2 of the size ratio: a 1,048,575-byte file against a 65,535-byte excerpt
  // adds 4 bits per factor. A whole-file excerpt, or a cost with no factors, adds nothing.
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
  // Only the first pool entries of scored are read, in their given order.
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
    // The aspect score is carried as bits_saved, which breaks ties after cost.
    rows.push_back(WarmRecallRow{std::string(path), scored[i].score, *cost});
  }
  std::sort(rows.begin(), rows.end(), [](const WarmRecallRow& a, const WarmRecallRow& b) {
    if (auto before = rankedBefore(a.cost, a.bits_saved, b.cost, b.bits_saved)) return *before;
    return a.path < b.path;
  });
  if (rows.size() > top) rows.resize(top);
  return rows;
}

// Patterns take the matching road. Otherwise a probe of at least 3 bytes with a nonzero top tries
// the warm road; an error returns, and an empty result falls through to the corpus road, as
// shorter probes and top 0 do.
Result<VerdictRecord> similarByText(const KinshipOptions& options, std::string_view probe,
                                    const RunContext& context) {
  if (!options.patterns.empty()) return matchingRoad(options, probe, context);
  if (probe.size() >= 3 && options.top > 0) {
    auto scores = openAspectScores(probe, options.roots, kEveryAspect);
    if (!scores) return scores.error();
    if (*scores) return warmRoad(options, probe, context, **scores);
  }
  return corpusRoad(options, probe, context);
}

}  // namespace sorvik
