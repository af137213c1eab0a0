#include "match/drivers/span_search.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <utility>

#include "match/dfa/span_dfa.h"
#include "match/drivers/line_bounds.h"
#include "match/drivers/word_confirm.h"
#include "match/literals/literal_finders.h"
#include "match/literals/literal_plan.h"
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

constexpr MatchRange kNotFound{};

MatchRange spanAt(std::uint64_t start, std::uint64_t end) { return {start, end, 1}; }

std::optional<std::uint64_t> findNeedleIn(const NeedleFinder& finder, Bytes haystack, std::uint64_t from) {
  const Bytes needle = bytesOf(finder.needle);
  if (finder.caseless) return findLiteralAsciiCaseless(haystack, from, needle);
  if (finder.plan) return findLiteralPlanned(haystack, from, needle, *finder.plan);
  return findLiteral(haystack, from, needle);
}

// Out of line, and the lambda with it, so that the search without a stop
// keeps its locals in registers.
[[gnu::noinline]] std::optional<std::uint64_t> findNeedleCharged(const NeedleFinder& finder, Bytes haystack,
                                                                 std::uint64_t from, ScanStop& stop) {
  return findInWindows(haystack, from, finder.needle.size(), &stop,
                       [&](Bytes window, std::uint64_t at) { return findNeedleIn(finder, window, at); });
}

std::optional<std::uint64_t> findNeedle(const NeedleFinder& finder, Bytes haystack, std::uint64_t from,
                                        ScanStop* stop) {
  if (stop != nullptr) return findNeedleCharged(finder, haystack, from, *stop);
  return findNeedleIn(finder, haystack, from);
}

// One literal whose occurrence is a match: the plan is made once per
// haystack and window end, and calibrated on that window.
MatchRange searchOneLiteral(Bytes literal, EngineScratch& scratch, Bytes haystack, std::uint64_t from) {
  PlanCache& cache = scratch.plan_cache;
  const auto identity = reinterpret_cast<std::uintptr_t>(haystack.data());
  if (cache.haystack != identity || cache.end != haystack.size()) {
    cache.plan = makeLiteralPlan(literal);
    if (cache.plan) cache.plan = calibratePlan(haystack, literal, *cache.plan);
    cache.haystack = identity;
    cache.end = haystack.size();
    ++cache.plans_made;
  }
  const std::optional<std::uint64_t> hit =
      findInWindows(haystack, from, literal.size(), scratch.stop, [&](Bytes window, std::uint64_t at) {
        return cache.plan ? findLiteralPlanned(window, at, literal, *cache.plan) : findLiteral(window, at, literal);
      });
  return hit ? spanAt(*hit, *hit + literal.size()) : kNotFound;
}

// Out of line, as findNeedleCharged.
[[gnu::noinline]] std::optional<std::uint64_t> findLiteralSetCharged(LiteralList literals, Bytes haystack,
                                                                     std::uint64_t from, ScanStop& stop) {
  std::uint64_t longest = 0;
  for (const Literal& literal : literals) longest = std::max<std::uint64_t>(longest, literal.size());
  return findInWindows(haystack, from, longest, &stop,
                       [&](Bytes window, std::uint64_t at) { return findLiteralSet(window, at, literals); });
}

// Several literals: at the leftmost hit the first of the list that occurs
// there wins, as the alternation would choose.
MatchRange searchLiteralSet(LiteralList literals, Bytes haystack, std::uint64_t from, ScanStop* stop) {
  const std::optional<std::uint64_t> hit = stop != nullptr ? findLiteralSetCharged(literals, haystack, from, *stop)
                                                           : findLiteralSet(haystack, from, literals);
  if (!hit) return kNotFound;
  for (const Literal& literal : literals) {
    if (literal.size() > haystack.size() - *hit) continue;
    if (literal.empty() || std::memcmp(haystack.data() + *hit, literal.data(), literal.size()) == 0)
      return spanAt(*hit, *hit + literal.size());
  }
  return kNotFound;
}

// The Pike simulation with a start offset per thread: threads stay in
// priority order, a new start enters each position last, and the first
// match in the list cuts every thread after it.
class StartOffsetRun {
 public:
  StartOffsetRun(const CompiledRegex& regex, EngineScratch& scratch, Bytes bytes)
      : regex_(regex), scratch_(scratch), bytes_(bytes) {
    assert(scratch.instruction_count == regex.program.size() && scratch.current_starts != nullptr);
    closure_.program = regex.program.instructions.data();
    closure_.visited = scratch.visited.get();
    closure_.stack = scratch.closure_stack.get();
  }

  MatchRange run(std::uint64_t from, std::uint64_t end, bool anchored_only) {
    if (scratch_.stop != nullptr) return chargedRun(from, end, anchored_only);
    return runWith<false>(from, end, anchored_only);
  }

 private:
  // Out of line, so that the run without a stop keeps its registers.
  [[gnu::noinline]] MatchRange chargedRun(std::uint64_t from, std::uint64_t end, bool anchored_only) {
    return runWith<true>(from, end, anchored_only);
  }

  // With kCharged each step is charged to the scratch's stop: the byte and
  // the threads of the next step.
  template <bool kCharged>
  MatchRange runWith(std::uint64_t from, std::uint64_t end, bool anchored_only) {
    const bool can_skip = !anchored_only && !regex_.empty_match && hasAnyByte(regex_.first_byte_set);
    ScanStop* const stop = scratch_.stop;
    std::uint64_t p = from;
    scratch_.current.length = 0;
    begin(p, scratch_.current, scratch_.current_starts.get());
    addStart(p);
    std::optional<MatchRange> best;
    if (cutAtMatch(p, best)) return *best;
    while (p < end) {
      if (scratch_.current.length == 0) {
        if (best || anchored_only) break;
        if (can_skip) {
          const std::optional<std::uint64_t> next = skipToClassByte(scratch_.first_byte_skip, bytes_.first(end), p);
          if (!next) break;
          if (*next > p) {
            if (kCharged && stop->charge(*next - p)) return kNotFound;
            p = *next;
            begin(p, scratch_.current, scratch_.current_starts.get());
            addStart(p);
          }
        }
      }
      scratch_.next.length = 0;
      begin(p + 1, scratch_.next, scratch_.next_starts.get());
      const bool matched = step(bytes_[p]);
      // With skipping, a start enters only where a match can begin.
      if (!matched && !best && !anchored_only &&
          (!can_skip || (p + 1 < end && hasByte(regex_.first_byte_set, bytes_[p + 1]))))
        addStart(p + 1);
      std::swap(scratch_.current, scratch_.next);
      std::swap(scratch_.current_starts, scratch_.next_starts);
      ++p;
      if (cutAtMatch(p, best)) return *best;
      // A cut run drops the match it may hold: a later thread could have
      // been preferred.
      if (kCharged && stop->charge(1 + scratch_.current.length)) return kNotFound;
    }
    return best ? *best : kNotFound;
  }

  static bool hasAnyByte(const ByteSet& set) { return (set[0] | set[1] | set[2] | set[3]) != 0; }

  void begin(std::uint64_t p, ThreadList& target, std::uint64_t* starts) {
    closure_.generation = advanceGeneration(scratch_);
    closure_.flags = flagsAt(p);
    closure_.target = &target;
    closure_.starts = starts;
    if (scratch_.word_aware) closure_.context = wordContextAt(regex_.unicode != 0, bytes_, p);
  }

  PositionFlags flagsAt(std::uint64_t p) const {
    const std::uint64_t length = bytes_.size();
    PositionFlags flags{p == 0, p == length, p == 0, p == length};
    if (regex_.multi_line) {
      if (p > 0 && bytes_[p - 1] == '\n' && !(p == length && regex_.no_line_after_final_newline))
        flags.line_start = true;
      if (p < length && bytes_[p] == '\n') flags.line_end = true;
    }
    return flags;
  }

  void addStart(std::uint64_t p) {
    closure_.start_value = p;
    nfaAddState(closure_, regex_.program.start);
  }

  // Steps the current threads over `byte`; stops at the first thread that
  // reaches the match, since every later one would be cut.
  bool step(std::uint8_t byte) {
    const ThreadList& current = scratch_.current;
    const NfaInstruction* program = closure_.program;
    for (std::uint32_t i = 0; i < current.length; ++i) {
      const std::uint32_t id = current.ids[i];
      const NfaInstruction& instruction = program[id];
      if (instruction.kind() != InstructionKind::ByteSet || !hasByte(instruction.set, byte)) continue;
      closure_.start_value = scratch_.current_starts[id];
      if (nfaAddState(closure_, instruction.next)) return true;
    }
    return false;
  }

  // Records the list's first match as the best so far and drops the
  // threads after it; true when no thread before it is left to prefer.
  bool cutAtMatch(std::uint64_t p, std::optional<MatchRange>& best) {
    ThreadList& current = scratch_.current;
    for (std::uint32_t i = 0; i < current.length; ++i) {
      const std::uint32_t id = current.ids[i];
      if (regex_.program.instructions[id].kind() != InstructionKind::Match) continue;
      best = spanAt(scratch_.current_starts[id], p);
      current.length = i;
      return i == 0;
    }
    return false;
  }

  const CompiledRegex& regex_;
  EngineScratch& scratch_;
  Bytes bytes_;
  NfaClosure closure_;
};

// A line-oriented regex: each line is a window of its own, and lines
// without the required literal are passed over.
MatchRange searchLines(const CompiledRegex& regex, EngineScratch& scratch, Bytes bytes, std::uint64_t from) {
  const NeedleFinder& literal = regex.required_finder;
  std::optional<std::uint64_t> occurrence;
  std::uint64_t g = lineStartBefore(bytes, from);
  for (;;) {
    if (literal.present) {
      if (!occurrence || *occurrence < g) {
        occurrence = findNeedle(literal, bytes, std::max(g, from), scratch.stop);
        if (!occurrence) return kNotFound;
      }
      // Straight to the line that holds it.
      g = std::max(g, lineStartBefore(bytes, *occurrence));
    }
    const std::uint64_t n = lineEndAt(bytes, g);
    const SearchWindow window{bytes.subspan(g, n - g), from > g ? from - g : 0, n - g};
    const MatchRange found = planSearch(regex, scratch, window);
    if (found.found) return spanAt(g + found.start, g + found.end);
    if (n == bytes.size()) return kNotFound;
    g = n + 1;
  }
}

// The first-byte skip of the span DFA, where it pays: a set of rare bytes.
const SkipAccelerator* spanSkipSet(const CompiledRegex& regex, const EngineScratch& scratch) {
  const ByteSet& set = regex.first_byte_set;
  if (regex.empty_match || (set[0] | set[1] | set[2] | set[3]) == 0) return nullptr;
  return scratch.first_byte_skip.rarity >= 0x40000 ? &scratch.first_byte_skip : nullptr;
}

// The class-run span, or found 2 when the record cannot tell.
MatchRange classRunSpan(const CompiledRegex& regex, Bytes bytes, std::uint64_t from, std::uint64_t end) {
  const ClassRunProgram& run = regex.class_run;
  if (!classRunExactOnWindows(run) || !classRunSpanUsable(run)) return {0, 0, 2};
  const ClassRunSpan span = findClassRunSpan(run, bytes, from, end);
  return {span.start, span.end, span.found};
}

}  // namespace

MatchRange planSearch(const CompiledRegex& regex, EngineScratch& scratch, const SearchWindow& window) {
  const std::uint64_t end = std::min<std::uint64_t>(window.limit, window.bytes.size());
  const std::uint64_t from = window.from;
  if (from > end) return kNotFound;
  bool anchored_only = false;
  if (regex.anchored_start) {
    if (from > 0 && !regex.multi_line) return kNotFound;
    anchored_only = !regex.multi_line;
  }
  const Bytes haystack = window.bytes.first(end);
  if (!regex.complete_literals.empty()) {
    const LiteralList literals = regex.searcher_literals;
    if (literals.size() == 1) return searchOneLiteral(literals[0], scratch, haystack, from);
    return searchLiteralSet(literals, haystack, from, scratch.stop);
  }
  if (const MatchRange span = classRunSpan(regex, window.bytes, from, end); span.found != 2) return span;
  // The span DFA works out word contexts byte by byte, which costs more
  // than the NFA with start offsets saves (three times slower on
  // `\b[a-z]+_t\b` over real text): word-aware programs keep the NFA.
  if (!anchored_only && regex.span_dfa && !regex.span_dfa->has_word_looks) {
    if (regex.required_finder.present && !findNeedle(regex.required_finder, haystack, from, scratch.stop))
      return kNotFound;
    if (!scratch.span_dfa) prepareSpanDfa(scratch.span_dfa.emplace(*regex.span_dfa));
    const SkipAccelerator* skip = spanSkipSet(regex, scratch);
    SpanDfaRecord& record = *scratch.span_dfa;
    const SpanDfaAnswer answer = scratch.stop ? spanDfaSearch(record, window.bytes, from, end, skip, *scratch.stop)
                                              : spanDfaSearch(record, window.bytes, from, end, skip);
    if (answer.found != 2) return {answer.start, answer.end, answer.found};
  }
  StartOffsetRun run(regex, scratch, window.bytes);
  if (anchored_only || !regex.required_finder.present) return run.run(from, end, anchored_only);
  // Every match holds the required literal, so without it there is none.
  // When matches keep to a line, the leftmost one lies in the line of the
  // literal's first occurrence or after it: lines without one are passed.
  std::uint64_t start = from;
  for (;;) {
    const std::optional<std::uint64_t> hit = findNeedle(regex.required_finder, haystack, start, scratch.stop);
    if (!hit) return kNotFound;
    if (!scratch.lines_only) return run.run(start, end, false);
    // Not back past `start`: walking a long line back to its start on
    // every call would cost the square of its length over its matches.
    start = lineStartWithin(haystack, start, *hit);
    const std::uint64_t line_end = lineEndAt(haystack, *hit);
    const MatchRange found = run.run(start, line_end, false);
    if (found.found || line_end >= end || scanStopped(scratch.stop)) return found;
    start = line_end + 1;
  }
}

MatchRange findNextMatch(const CompiledPattern& pattern, SearchScratch& scratch, std::span<const std::uint8_t> bytes,
                         std::uint64_t from) {
  if (from > bytes.size()) return kNotFound;
  if (pattern.is_pcre2) return pcre2FindNextMatch(pattern, *scratch.pcre2, bytes, from);
  if (pattern.regex == nullptr) {
    const Bytes needle = bytesOf(pattern.literal);
    std::optional<std::uint64_t> hit;
    if (pattern.word) {
      if (!needle.empty()) hit = findWordBoundedLiteral(pattern.literal, pattern.unicode != 0, bytes, from);
    } else {
      hit = pattern.plan ? findLiteralPlanned(bytes, from, needle, *pattern.plan) : findLiteral(bytes, from, needle);
    }
    return hit ? spanAt(*hit, *hit + needle.size()) : kNotFound;
  }
  const CompiledRegex& regex = *pattern.regex;
  if (regex.line_oriented) return searchLines(regex, *scratch.engine, bytes, from);
  return planSearch(regex, *scratch.engine, {bytes, from, bytes.size()});
}

}  // namespace sorvik
