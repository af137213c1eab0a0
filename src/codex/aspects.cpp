/*
 * Prices a free-text query over the warm trigram index and scores each indexed document by the
 * aspects it holds. openAspectScoresOver weighs each priced aspect by how few cover candidates
 * hold it and sums the weights per document, then refreshes the warm scope and rescores the
 * changed documents from their current text. collectScoredFiles reads the finished record, so it
 * needs one openAspectScoresOver returned. NaN in scores marks a document without a score.
 */
#include "codex/aspects.h"

#include <algorithm>
#include <cmath>

#include "warm/warm_scope.h"
#include "platform/paths.h"

namespace sorvik {
namespace {

constexpr std::size_t kMinAspectBytes = 3;
constexpr double kNoScore = std::numeric_limits<double>::quiet_NaN();

// Blanks and ASCII punctuation part tokens; '_' and every byte from 0x7F on
// stay inside them, so identifiers and UTF-8 words are one token each.
bool isAspectSeparator(unsigned char c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == ' ') return true;
  // '_' lies inside 0x5B-0x60, so it is excluded first to keep snake_case identifiers whole.
  if (c == '_') return false;
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool equalFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldAscii(static_cast<unsigned char>(x)) == foldAscii(static_cast<unsigned char>(y));
         });
}

bool hasScore(const AspectScores& s, std::uint32_t id) {
  return id < s.scores.size() && !std::isnan(s.scores[id]);
}

void setScore(AspectScores& s, std::uint32_t id, double value) {
  // Grows with NaN, so ids past the end, such as appended paths, start unscored.
  if (id >= s.scores.size()) s.scores.resize(std::size_t{id} + 1, kNoScore);
  s.scores[id] = value;
}

}  // namespace

std::vector<std::string_view> splitAspects(std::string_view query) {
  std::vector<std::string_view> aspects;
  // The whole query comes first, so later tokens are deduped against it too; "Foo bar foo" yields
  // the whole query, "Foo" and "bar".
  if (query.size() >= kMinAspectBytes) aspects.push_back(query);
  std::size_t i = 0;
  while (i < query.size() && aspects.size() < kMaxAspects) {
    while (i < query.size() && isAspectSeparator(static_cast<unsigned char>(query[i]))) ++i;
    const std::size_t start = i;
    while (i < query.size() && !isAspectSeparator(static_cast<unsigned char>(query[i]))) ++i;
    const std::string_view token = query.substr(start, i - start);
    // Skips short tokens and the empty token left by trailing separators.
    if (token.size() < kMinAspectBytes) continue;
    if (std::any_of(aspects.begin(), aspects.end(),
                    [&](std::string_view a) { return equalFolded(a, token); }))
      continue;
    aspects.push_back(token);
  }
  return aspects;
}

Result<std::optional<AspectScores>> openAspectScores(std::string_view query,
                                                     std::span<const std::string_view> roots,
                                                     std::size_t cap) {
  auto loaded = loadWarmIndex();
  // A failed or empty load means no warm answer, not an error.
  if (!loaded || !loaded->loaded) return std::optional<AspectScores>{};
  return openAspectScoresOver(std::make_unique<WarmIndex>(std::move(*loaded)), query, roots, cap);
}

Result<std::optional<AspectScores>> openAspectScoresOver(std::unique_ptr<WarmIndex> index,
                                                         std::string_view query,
                                                         std::span<const std::string_view> roots,
                                                         std::size_t cap) {
  if (!warmIndexHoldsRoots(*index, roots)) return std::optional<AspectScores>{};

  AspectScores s;
  for (std::string_view root : roots) s.scope_roots.push_back(normalizePathArg(root));
  s.aspects = splitAspects(query);
  if (s.aspects.empty()) return std::optional<AspectScores>{};

  // Aspects past the cap stay in aspects but get no weight and are never matched in rescoring.
  const std::size_t n = std::min(s.aspects.size(), cap);
  s.weights.assign(n, 0.0);
  s.holder_counts.assign(n, 0);
  const double documents = static_cast<double>(index->paths.size());
  s.scores.assign(index->paths.size(), kNoScore);

  for (std::size_t i = 0; i < n; ++i) {
    auto holders = coverCandidatesForLiteral(*index, s.aspects[i]);
    if (!holders) return std::optional<AspectScores>{};
    const std::uint64_t c = holders->size();
    s.holder_counts[i] = c;
    // Glue: held by more than a twentieth of the corpus, it tells files
    // apart no better than chance and only costs score updates.
    if (c > 0 && n >= 2 && c >= 8 && 20.0 * static_cast<double>(c) > documents) continue;
    s.needles.push_back(s.aspects[i]);
    if (c == 0) {
      // Held by no indexed file: the rarest weight, log2 of the document count or 1 bit below 3
      // documents; it only scores changed files.
      s.weights[i] = std::log2(documents < 3 ? 2.0 : documents);
      continue;
    }
    const double weight = std::log2(documents / static_cast<double>(c));
    s.weights[i] = weight;
    for (std::uint32_t id : *holders) {
      const double before = hasScore(s, id) ? s.scores[id] : 0.0;
      setScore(s, id, before + weight);
    }
  }

  std::span<const std::string_view> needles = s.needles;
  // If every priced aspect was glue, the refresh searches all priced aspects instead.
  if (needles.empty()) needles = std::span<const std::string_view>(s.aspects).first(n);
  auto refresh = refreshWarmScope(*index, needles, s.scope_roots);
  if (!refresh) return refresh.error();
  s.changed_ids = refresh->changed;
  s.refresh = std::move(*refresh);
  s.warm_index = std::move(index);
  SORVIK_TRY(rescoreChangedFiles(s));
  return std::optional<AspectScores>(std::move(s));
}

Error rescoreChangedFiles(AspectScores& s) {
  const ScopeFilter scope = warmScopeFilter(s.scope_roots);
  // A changed document out of scope or unreadable sums to zero and loses any score it had.
  for (std::uint32_t id : s.changed_ids) {
    std::optional<std::string> text;
    if (warmDocumentInScope(*s.warm_index, scope, id)) text = readWarmTextFile(s.warm_index->paths[id]);
    double sum = 0;
    if (text) {
      for (std::size_t k = 0; k < s.weights.size(); ++k)
        if (text->find(s.aspects[k]) != std::string::npos) sum += s.weights[k];
    }
    if (sum > 0) {
      setScore(s, id, sum);
    } else if (id < s.scores.size()) {
      s.scores[id] = kNoScore;
    }
  }
  return Error::None;
}

std::vector<ScoredFile> collectScoredFiles(const AspectScores& s) {
  const ScopeFilter scope = warmScopeFilter(s.scope_roots);
  const std::span<const std::string_view> paths = s.warm_index->paths;
  std::vector<ScoredFile> rows;
  const std::size_t limit = std::min(s.scores.size(), paths.size());
  for (std::size_t id = 0; id < limit; ++id) {
    if (std::isnan(s.scores[id])) continue;
    if (!warmDocumentInScope(*s.warm_index, scope, static_cast<std::uint32_t>(id))) continue;
    rows.push_back(ScoredFile{s.scores[id], static_cast<std::uint32_t>(id)});
  }
  std::sort(rows.begin(), rows.end(), [&](const ScoredFile& a, const ScoredFile& b) {
    // Equal scores fall to bytewise path, then id, so the order is deterministic.
    if (a.score != b.score) return a.score > b.score;
    if (paths[a.document] != paths[b.document]) return paths[a.document] < paths[b.document];
    return a.document < b.document;
  });
  return rows;
}

// Assigning a fresh record frees the warm index, the refresh and every vector.
void deinitAspectScores(AspectScores& s) { s = AspectScores{}; }

}  // namespace sorvik
