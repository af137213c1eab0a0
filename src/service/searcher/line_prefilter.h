// Where in a buffer a matching line may be: the prefilter that lets the
// searcher test only the lines that hold a candidate, chosen once per
// buffer from what the pattern offers (its complete literal set, its
// alternatives, a literal that must begin a line, the settings' line
// probe, the bytes a match begins with), and the per-buffer plan of a
// single literal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "match/drivers/search_scratch.h"
#include "match/drivers/span_search.h"
#include "match/literals/skip_accelerator.h"
#include "regex/compiled_pattern.h"
#include "regex/literals/literal_plan_record.h"
#include "regex/literals/literal_set_masks.h"
#include "service/searcher/literal_probe.h"
#include "service/walk/search_settings.h"

namespace sorvik {

// The byte pair of the pattern's single literal (its one complete literal,
// else, unless either switch is on, its one alternative), calibrated on the
// data; none for a literal under two bytes, other patterns, or while
// VOKA_NO_PLAN is on.
std::optional<LiteralPlan> planHaystack(bool multi_line, bool no_alternative_plan, const CompiledPattern& pattern,
                                        std::span<const std::uint8_t> data);

// The first occurrence of any literal of a list at or after a position,
// with the end of the literal found there (the first of the list, in list
// order, whose bytes are there). Successive searches of one buffer must
// not go backwards: each literal's next occurrence is remembered, so a
// walk over the buffer reads it a bounded number of times.
class FirstLiteralFinder {
 public:
  // `literals` must outlive the finder; `plan` serves a single literal.
  FirstLiteralFinder(LiteralList literals, const std::optional<LiteralPlan>& plan);

  MatchRange find(std::span<const std::uint8_t> data, std::uint64_t from);

 private:
  LiteralList literals_;
  std::optional<LiteralPlan> plan_;
  LiteralSetMasks masks_;
  std::vector<std::optional<std::uint64_t>> next_;  // per literal, when the masks do not fit
  std::vector<std::uint8_t> searched_;              // per literal: next_ holds its answer
};

enum class LinePrefilterKind : std::uint8_t {
  None,
  LiteralSet,  // complete literals or alternatives
  LineStart,   // a literal that must begin a line
  Probe,       // the settings' line probe
  FirstBytes,  // a byte a match can begin with
};

// Move-only: the set finder borrows `literals`.
struct LinePrefilter {
  LinePrefilter() = default;
  LinePrefilter(LinePrefilter&&) = default;
  LinePrefilter& operator=(LinePrefilter&&) = default;
  LinePrefilter(const LinePrefilter&) = delete;
  LinePrefilter& operator=(const LinePrefilter&) = delete;

  LinePrefilterKind kind = LinePrefilterKind::None;
  // A literal found inside a line is a match of that line.
  bool conclusive = false;
  std::vector<Literal> literals;
  std::optional<FirstLiteralFinder> set_finder;
  Literal line_start;   // the literal alone
  Literal line_needle;  // '\n' and the literal
  std::optional<LiteralPlan> line_plan;
  LiteralProbe probe;
  SkipAccelerator first_bytes;
};

// The prefilter for the printer's switches and the pattern, or kind None.
// `line_probe` is the buffer's recalibrated probe.
LinePrefilter chooseLinePrefilter(const PrinterSettings& printer, const CompiledPattern& pattern,
                                  const LiteralProbe& line_probe, const std::optional<LiteralPlan>& haystack_plan);

// The next place at or after `from` at which a matching line may be: found
// with the start (and, for literals, the end) of the candidate. `from`
// never goes backwards over one buffer.
MatchRange findLineCandidate(LinePrefilter& prefilter, std::span<const std::uint8_t> data, std::uint64_t from);

// Whether a line of the data ('\n' ends lines) that holds the probe's
// literal matches.
bool literalLinesMatch(const CompiledPattern& pattern, SearchScratch& scratch, const LiteralProbe& probe,
                       std::span<const std::uint8_t> data);

}  // namespace sorvik
