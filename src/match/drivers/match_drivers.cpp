#include "match/drivers/match_drivers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "match/dfa/automaton_steps.h"
#include "match/drivers/line_bounds.h"
#include "match/drivers/word_confirm.h"
#include "match/literals/literal_finders.h"
#include "match/literals/literal_set_scan.h"
#include "match/literals/plan_calibration.h"
#include "match/literals/windowed_find.h"
#include "match/nfa/nfa_simulation.h"
#include "match/pcre/pcre2_drivers.h"
#include "match/vector/class_run_scan.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

Bytes bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// The regex's literal searcher over one document. A single needle with a
// stored pair has the pair calibrated once on the document (a copy: the
// compiled pattern is shared).
class DocumentSearcher {
 public:
  DocumentSearcher(const LiteralSearcher& searcher, Bytes document, ScanStop* stop)
      : searcher_(searcher), document_(document), stop_(stop) {
    if (searcher.kind == LiteralSearcherKind::SingleNeedle && searcher.plan)
      plan_ = calibratePlan(document, searcher.needle, *searcher.plan);
  }

  // The leftmost hit at or after `from`; none as well once the stop is
  // reached.
  std::optional<std::uint64_t> hit(std::uint64_t from) const {
    if (searcher_.kind == LiteralSearcherKind::SingleNeedle) {
      const Bytes needle = searcher_.needle;
      return findInWindows(document_, from, needle.size(), stop_, [&](Bytes window, std::uint64_t at) {
        return plan_ ? findLiteralPlanned(window, at, needle, *plan_) : findLiteral(window, at, needle);
      });
    }
    const std::optional<std::uint64_t> found = runLiteralSearcher(searcher_, document_.subspan(from), stop_);
    return found ? std::optional<std::uint64_t>(*found + from) : std::nullopt;
  }

 private:
  const LiteralSearcher& searcher_;
  Bytes document_;
  ScanStop* stop_;
  std::optional<LiteralPlan> plan_;
};

// Each line of a non-empty document from `g` on through matchWindow. With
// a searcher whose hits need verification only lines that hold a hit are
// tried: every match lies in one line and holds one of its literals.
bool anyLineMatches(const CompiledRegex& regex, EngineScratch& scratch, Bytes document, std::uint64_t g,
                    const DocumentSearcher* searcher) {
  for (;;) {
    if (searcher != nullptr) {
      const std::optional<std::uint64_t> hit = searcher->hit(g);
      if (!hit) return false;
      g = std::max(g, lineStartBefore(document, *hit));
    }
    const std::uint64_t n = lineEndAt(document, g);
    if (matchWindow(regex, scratch, document.subspan(g, n - g))) return true;
    if (n + 1 >= document.size() || scanStopped(scratch.stop)) return false;
    g = n + 1;
  }
}

// A plain fixed string (no regex part) anywhere in the buffer, standing
// alone as a word under -w.
bool fixedStringMatches(const CompiledPattern& pattern, Bytes buffer) {
  if (pattern.word) return wordBoundedLiteralMatch(pattern.literal, pattern.unicode != 0, buffer);
  return findLiteral(buffer, 0, bytesOf(pattern.literal)).has_value();
}

// The same within some line: the '\n' around a line is no word character,
// so a word-bounded occurrence stays one.
bool fixedStringInSomeLine(const CompiledPattern& pattern, Bytes buffer) {
  if (buffer.empty() || pattern.literal.find('\n') != std::string_view::npos) return false;
  return fixedStringMatches(pattern, buffer);
}

// The class-run engine's answer, when it has one: true or false, none for
// unknown.
std::optional<bool> classRunAnswer(const ClassRunProgram& program, Bytes buffer) {
  switch (scanClassRun(program, buffer)) {
    case ClassRunAnswer::Match: return true;
    case ClassRunAnswer::NoMatch: return false;
    case ClassRunAnswer::Unknown: break;
  }
  return std::nullopt;
}

}  // namespace

bool matchWindow(const CompiledRegex& regex, EngineScratch& scratch, Bytes window) {
  if (regex.matches_any) return true;
  if (scanStopped(scratch.stop)) return false;
  if (regex.searcher) {
    const std::optional<std::uint64_t> hit = runLiteralSearcher(*regex.searcher, window, scratch.stop);
    if (!hit) return false;
    if (!regex.searcher->needs_verification) return true;
  }
  // A record narrowed for line-by-line use would miss runs through '\n'.
  if (classRunExactOnWindows(regex.class_run))
    if (const std::optional<bool> answer = classRunAnswer(regex.class_run, window)) return *answer;
  if (const DfaAnswer dfa = windowAutomatonStep(regex, scratch, window); dfa.known) return dfa.matched != 0;
  return nfaRun(regex, scratch, window);
}

bool matchDocument(const CompiledRegex& regex, EngineScratch& scratch, Bytes buffer, bool final_empty_line) {
  if (final_empty_line) {
    if (buffer.empty()) return matchWindow(regex, scratch, buffer);
    if (buffer.back() == '\n' && matchWindow(regex, scratch, Bytes())) return true;
  }
  // No line at all, whatever the pattern.
  if (buffer.empty()) return false;
  if (regex.matches_any) return true;
  if (scanStopped(scratch.stop)) return false;
  // Without '\n' in the class no run crosses a line end, so the whole
  // buffer is judged at once.
  if (regex.class_run.present && regex.class_run.no_newline)
    if (const std::optional<bool> answer = classRunAnswer(regex.class_run, buffer)) return *answer;
  if (!regex.searcher) {
    if (const DfaAnswer dfa = documentAutomatonStep(regex, scratch, buffer); dfa.known) return dfa.matched != 0;
    return anyLineMatches(regex, scratch, buffer, 0, nullptr);
  }
  const DocumentSearcher searcher(*regex.searcher, buffer, scratch.stop);
  const std::optional<std::uint64_t> hit = searcher.hit(0);
  if (!hit) return false;
  if (!regex.searcher->needs_verification) return true;
  // No line before the hit's can match: every step below judges lines.
  const std::uint64_t start = lineStartBefore(buffer, *hit);
  const Bytes document = buffer.subspan(start);
  if (const DfaAnswer dfa = documentAutomatonStep(regex, scratch, document); dfa.known) return dfa.matched != 0;
  return anyLineMatches(regex, scratch, buffer, start, &searcher);
}

bool testPatternLines(const CompiledPattern& pattern, SearchScratch& scratch, Bytes buffer) {
  if (pattern.is_pcre2) return pcre2TestPatternLines(pattern, *scratch.pcre2, buffer);
  if (pattern.regex == nullptr) return fixedStringInSomeLine(pattern, buffer);
  return matchDocument(*pattern.regex, *scratch.engine, buffer, false);
}

bool isMatch(const CompiledPattern& pattern, SearchScratch& scratch, Bytes buffer) {
  if (pattern.is_pcre2) return pcre2IsMatch(pattern, *scratch.pcre2, buffer);
  if (pattern.regex == nullptr) return fixedStringMatches(pattern, buffer);
  const CompiledRegex& regex = *pattern.regex;
  if (regex.line_oriented) return matchDocument(regex, *scratch.engine, buffer, true);
  return matchWindow(regex, *scratch.engine, buffer);
}

}  // namespace sorvik
