// A pattern set searched together: every pattern compiled, a literal tier
// that marks in one pass the patterns whose literals occur, and, for a set
// without a tier, a union pattern that rejects a whole buffer in one scan
// when no pattern can match.
// Immutable once built; matcher threads share it and keep their own
// scratch (match/muster/muster_scratch.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "regex/dfa/automaton_selection.h"
#include "regex/literals/muster_tier.h"
#include "regex/pattern_spec.h"

namespace sorvik {

struct Muster {
  CompiledPattern union_pattern;  // empty when there is none
  bool has_union = false;
  MusterTier tier;
  std::vector<CompiledPattern> patterns;  // one per pattern, in pattern order
  // The union's text, which the union pattern borrows; behind a pointer so
  // the muster may move.
  std::unique_ptr<std::string> union_text;
  // A union match proves that some pattern matches: no pattern asks for
  // word bounds or PCRE2. 1 whenever no union was attempted.
  bool union_exact = true;
};

// Errors: the first pattern's compile error (Unsupported, OutOfMemory), or
// OutOfMemory. The union and the tier never fail the build; they are left
// out when they cannot be made. The specs' texts must outlive the muster.
Result<Muster> buildMuster(std::span<const PatternSpec> specs);

// The same with engines left out of every own-engine regex, for tests.
Result<Muster> buildMuster(std::span<const PatternSpec> specs, const EngineOmissions& omit);

// The union's text: every pattern in a group of its own, fixed strings
// escaped, joined by '|'; nothing when a fixed string cannot be escaped
// (exposed for the tests).
std::optional<std::string> musterUnionText(std::span<const PatternSpec> specs);

// Releases everything the muster owns, leaving an empty muster.
void deinitMuster(Muster& muster);

// The literals pattern `index` contributes to the tier and whether a hit of
// one of them is itself a match (exposed for the tests).
struct PatternLiteralChoice {
  std::vector<Literal> literals;
  bool conclusive = false;
};
PatternLiteralChoice selectPatternLiterals(const CompiledPattern& pattern, const PatternSpec& spec);

}  // namespace sorvik
