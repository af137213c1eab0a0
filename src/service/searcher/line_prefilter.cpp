/*
 * Chooses, once per buffer, the cheapest way to jump to the next place a matching line may be, and
 * finds those places. chooseLinePrefilter tries the pattern's complete literals, its alternatives,
 * a line-start needle, the probe and then a first-byte class, in that order. It fills only the
 * fields of the kind it picks, and findLineCandidate dispatches on that kind. FirstLiteralFinder
 * remembers one next hit per literal, which is why callers must only search forward.
 * literalLinesMatch is a separate whole-buffer test that looks only at lines around probe hits.
 */
#include "service/searcher/line_prefilter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "match/drivers/match_drivers.h"
#include "match/literals/byte_model.h"
#include "match/literals/literal_finders.h"
#include "match/literals/literal_plan.h"
#include "match/literals/literal_set_scan.h"
#include "match/literals/plan_calibration.h"
#include "service/searcher/line_ranges.h"
#include "service/searcher/literal_pretests.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Larger lists are left to the engines: their literal searcher is built
// for them, and remembering one next hit per literal would cost too much.
constexpr std::size_t kMaxPrefilterLiterals = kMaxMaskedLiterals;
// A first-byte class is worth skipping to only when its bytes together
// make at most about 2,000 of 65,536 source-text bytes.
constexpr std::uint32_t kMinClassSkipScore = 32;

Bytes bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

bool isOwnEngine(const CompiledPattern& pattern) { return pattern.regex != nullptr && !pattern.is_pcre2; }

// Every match holds one of them: the own engine's alternatives, or those
// of a PCRE2 pattern's prefilter.
const LiteralStrings* alternativesOf(const CompiledPattern& pattern) {
  // A PCRE2 pattern offers its prefilter needles, an own-engine pattern its alternatives, and a
  // pattern with neither gives null.
  if (pattern.is_pcre2) return &pattern.pcre_needles;
  if (pattern.regex) return &pattern.regex->alternatives;
  return nullptr;
}

bool startsWith(Bytes data, std::uint64_t at, Literal literal) {
  // at <= size is tested first so size - at cannot wrap; an empty literal starts at any position
  // in range.
  return at <= data.size() && data.size() - at >= literal.size() &&
         (literal.empty() || std::memcmp(data.data() + at, literal.data(), literal.size()) == 0);
}

// How common a needle is: a single byte by its frequency, a longer needle
// by the cost of its rarest pair. Lower is rarer.
std::int64_t needleCommonness(Bytes needle) {
  if (needle.size() == 1) return byteFrequency[needle[0]];
  return chooseRarePair(needle).cost;
}

bool useLiteralList(LinePrefilter& prefilter, const LiteralStrings& list, const std::optional<LiteralPlan>& plan,
                    bool conclusive) {
  // An empty or oversized list is refused and leaves the prefilter untouched, so the caller can
  // try the next kind. The plan is passed only for a single literal, since planHaystack makes it
  // for one literal.
  if (list.empty() || list.size() > kMaxPrefilterLiterals) return false;
  prefilter.kind = LinePrefilterKind::LiteralSet;
  prefilter.conclusive = conclusive;
  for (const std::string& literal : list) prefilter.literals.push_back(bytesOf(literal));
  // The finder holds a view of prefilter.literals, so the list is filled first and must not change
  // afterwards.
  prefilter.set_finder.emplace(prefilter.literals, list.size() == 1 ? plan : std::nullopt);
  return true;
}

// The candidate at a line start: the literal at offset 0, else the first
// '\n' followed by it, reported at the byte after the '\n'.
MatchRange findLineStart(const LinePrefilter& prefilter, Bytes data, std::uint64_t from) {
  const std::uint64_t length = prefilter.line_start.size();
  // From 0, a literal at offset 0 begins the first line with no '\n' before it.
  if (from == 0 && startsWith(data, 0, prefilter.line_start)) return {0, length, 1};
  // Searching from from - 1 lets a '\n' just before from count: from 10 searches from 9, and a
  // needle found at 9 is reported at 10.
  const std::uint64_t search_from = from == 0 ? 0 : from - 1;
  const std::optional<std::uint64_t> at =
      prefilter.line_plan ? findLiteralPlanned(data, search_from, prefilter.line_needle, *prefilter.line_plan)
                          : findLiteral(data, search_from, prefilter.line_needle);
  if (!at) return {};
  return {*at + 1, *at + 1 + length, 1};
}

}  // namespace

std::optional<LiteralPlan> planHaystack(bool multi_line, bool no_alternative_plan, const CompiledPattern& pattern,
                                        Bytes data) {
  const std::string* literal = nullptr;
  // A single complete literal is planned even in multi-line mode or with no_alternative_plan; a
  // single alternative only when both are off.
  if (isOwnEngine(pattern) && pattern.regex->complete_literals.size() == 1) {
    literal = &pattern.regex->complete_literals.front();
  } else if (!multi_line && !no_alternative_plan) {
    const LiteralStrings* alternatives = alternativesOf(pattern);
    if (alternatives != nullptr && alternatives->size() == 1) literal = &alternatives->front();
  }
  if (literal == nullptr) return std::nullopt;
  const std::optional<LiteralPlan> plan = makeLiteralPlan(bytesOf(*literal));
  if (!plan) return std::nullopt;
  return calibratePlan(data, bytesOf(*literal), *plan);
}

FirstLiteralFinder::FirstLiteralFinder(LiteralList literals, const std::optional<LiteralPlan>& plan)
    : literals_(literals), plan_(plan) {
  // Nibble masks need at least two literals, each of at least two bytes. When buildLiteralSetMasks
  // does not accept them, the per-literal caches are sized instead.
  const bool all_long =
      std::all_of(literals.begin(), literals.end(), [](const Literal& literal) { return literal.size() >= 2; });
  if (literals.size() >= 2 && all_long) masks_ = buildLiteralSetMasks(literals);
  if (!masks_.accepted) {
    next_.resize(literals.size());
    searched_.resize(literals.size());
  }
}

MatchRange FirstLiteralFinder::find(Bytes data, std::uint64_t from) {
  if (literals_.empty() || from > data.size()) return {};
  std::optional<std::uint64_t> at;
  if (literals_.size() == 1) {
    at = plan_ ? findLiteralPlanned(data, from, literals_[0], *plan_) : findLiteral(data, from, literals_[0]);
  } else if (masks_.accepted) {
    at = scanLiteralSetNibbles(masks_, data, from);
  } else {
    for (std::size_t i = 0; i < literals_.size(); ++i) {
      // A literal is searched again only when it was never searched or its remembered hit lies
      // before from; a remembered miss stays a miss, since from never goes backwards.
      if (!searched_[i] || (next_[i] && *next_[i] < from)) {
        next_[i] = findLiteral(data, from, literals_[i]);
        searched_[i] = 1;
      }
      // The earliest remembered hit across all literals wins.
      if (next_[i] && (!at || *next_[i] < *at)) at = next_[i];
    }
  }
  if (!at) return {};
  // If none of the literals starts at the hit, it is reported with its end equal to its start.
  for (const Literal& literal : literals_) {
    if (startsWith(data, *at, literal)) return {*at, *at + literal.size(), 1};
  }
  return {*at, *at, 1};
}

LinePrefilter chooseLinePrefilter(const PrinterSettings& printer, const CompiledPattern& pattern,
                                  const LiteralProbe& line_probe, const std::optional<LiteralPlan>& haystack_plan) {
  LinePrefilter prefilter;
  const bool own = isOwnEngine(pattern);
  // A hit of a complete literal is a match, unless the pattern also asks
  // for word bounds.
  if (own && useLiteralList(prefilter, pattern.regex->complete_literals, haystack_plan, !pattern.word))
    return prefilter;
  // Alternatives are never conclusive: a hit only shows that the line may match.
  if (!printer.multi_line && !printer.no_alternative_plan) {
    if (const LiteralStrings* alternatives = alternativesOf(pattern))
      if (useLiteralList(prefilter, *alternatives, haystack_plan, false)) return prefilter;
  }
  const bool probe_usable = line_probe.present && !line_probe.needle.empty();
  // The needle's leading '\n' marks a line start only when '\n' ends lines, so multi-line and
  // NUL-data modes skip this kind.
  if (!printer.multi_line && !printer.nul_data && own && !pattern.regex->line_needle.empty()) {
    const CompiledRegex& regex = *pattern.regex;
    const Literal needle = bytesOf(regex.line_needle);
    // subspan(1) drops the leading '\n' and keeps the literal alone.
    const Literal start = needle.subspan(1);
    // The line-start needle beats a usable probe when its literal is no more common; ties go to
    // the line start.
    if (!probe_usable || needleCommonness(start) <= needleCommonness(bytesOf(line_probe.needle))) {
      prefilter.kind = LinePrefilterKind::LineStart;
      prefilter.line_start = start;
      prefilter.line_needle = needle;
      prefilter.line_plan = regex.line_finder.plan;
      return prefilter;
    }
  }
  if (probe_usable) {
    prefilter.kind = LinePrefilterKind::Probe;
    prefilter.probe = line_probe;
    return prefilter;
  }
  if (own && !printer.multi_line) {
    const CompiledRegex& regex = *pattern.regex;
    // A first-byte set whose words are all zero means no byte can begin a match.
    const bool empty_class = std::all_of(regex.first_byte_set.begin(), regex.first_byte_set.end(),
                                         [](std::uint64_t word) { return word == 0; });
    // A pattern that matches anything or the empty string could begin anywhere, so skipping would
    // miss lines; a class below the skip score is too common to pay off.
    if (!regex.matches_any && !regex.empty_match && !empty_class &&
        regex.first_bytes.skipScore() >= kMinClassSkipScore) {
      prefilter.kind = LinePrefilterKind::FirstBytes;
      prefilter.first_bytes = makeSkipAccelerator(regex.first_byte_set);
    }
  }
  return prefilter;
}

MatchRange findLineCandidate(LinePrefilter& prefilter, Bytes data, std::uint64_t from) {
  switch (prefilter.kind) {
    case LinePrefilterKind::None:
      return {};
    case LinePrefilterKind::LiteralSet:
      return prefilter.set_finder->find(data, from);
    case LinePrefilterKind::LineStart:
      return findLineStart(prefilter, data, from);
    case LinePrefilterKind::Probe: {
      const std::optional<std::uint64_t> at = findProbeLiteral(prefilter.probe, data, from);
      if (!at) return {};
      return {*at, *at + prefilter.probe.needle.size(), 1};
    }
    case LinePrefilterKind::FirstBytes: {
      const std::optional<std::uint64_t> at = skipToClassByte(prefilter.first_bytes, data, from);
      if (!at) return {};
      // A first byte only starts a candidate, so the range is empty.
      return {*at, *at, 1};
    }
  }
  // Reached only for a kind value outside the enumerators, and then it reports no candidate.
  return {};
}

bool literalLinesMatch(const CompiledPattern& pattern, SearchScratch& scratch, const LiteralProbe& probe,
                       Bytes data) {
  std::uint64_t from = 0;
  // Each probe hit is widened to its whole '\n'-bounded line and the pattern is tested on that
  // line alone. The search then resumes past the line end, so a line with several hits is tested
  // once.
  while (const std::optional<std::uint64_t> at = findProbeLiteral(probe, data, from)) {
    const std::uint64_t start = lineStartAt(data, *at, '\n');
    const std::uint64_t end = lineEndFrom(data, *at, '\n');
    if (isMatch(pattern, scratch, data.subspan(start, end - start))) return true;
    // A line that runs to the buffer end leaves nothing more to search.
    if (end >= data.size()) return false;
    from = end + 1;
  }
  return false;
}

}  // namespace sorvik
