/*
 * Turns a PatternSpec into a CompiledPattern by one of three roads, chosen from the spec's flag
 * bits. A fixed string without -i keeps its text and a byte plan. A non-fixed pattern that asks
 * for PCRE2 goes to the PCRE2 road. Everything else goes through the own engine, with a fixed
 * string escaped first. Under -i, the own-engine road then adds exact needles taken from the
 * pattern's case-sensitive reading. Any bad_alloc from these roads becomes OutOfMemory.
 */
#include "match/compile_pattern.h"

#include <new>
#include <span>

#include "match/compile_pcre_pattern.h"
#include "match/compile_regex.h"
#include "match/literals/literal_plan.h"
#include "regex/literals/case_needles.h"
#include "regex/literals/escape_fixed_string.h"

namespace sorvik {

namespace {

// Copies the spec's identity fields and text. Only the low bit of each flag counts, so a spec flag
// value of 2 reads as off.
CompiledPattern carrySpec(const PatternSpec& spec) {
  CompiledPattern pattern;
  pattern.opaque = spec.opaque;
  pattern.mark = spec.mark;
  pattern.spec_text = spec.text;
  pattern.ignore_case = spec.ignore_case & 1;
  pattern.word = spec.word & 1;
  pattern.unicode = spec.unicode & 1;
  return pattern;
}

// No regex is compiled on this road; the plan is built over the literal's raw bytes.
CompiledPattern literalRoad(const PatternSpec& spec) {
  CompiledPattern pattern = carrySpec(spec);
  pattern.ignore_case = 0;
  pattern.literal = spec.text;
  pattern.plan =
      makeLiteralPlan(std::span(reinterpret_cast<const std::uint8_t*>(spec.text.data()), spec.text.size()));
  return pattern;
}

// Exact needles of a -i pattern from its case-sensitive reading. Nothing
// here fails the compile: a reading that does not parse, or memory that
// runs out, only leaves a needle empty. Only the literal is read, so the
// reading gets no program or automata of its own.
void addCaseNeedles(CompiledPattern& pattern) {
  // Only unicode is carried into the flags, so the literal is read without -i.
  RegexFlags flags;
  flags.unicode = pattern.unicode;
  Result<std::string> sensitive = requiredLiteralOf(pattern.text(), flags);
  // A failed reading returns with both needles left empty.
  if (!sensitive) return;
  const std::string_view literal = *sensitive;
  // The folded needle and the case variants are independent; one can fail while the other is kept.
  if (Result<std::string> folded = foldedNeedle(literal, pattern.unicode != 0)) pattern.folded_needle = std::move(*folded);
  if (Result<LiteralStrings> variants = caseVariants(literal, pattern.unicode != 0)) {
    pattern.case_variants = std::move(*variants);
  }
}

Result<CompiledPattern> ownEngineRoad(const PatternSpec& spec, const EngineOmissions& omit) {
  CompiledPattern pattern = carrySpec(spec);
  // escaped_text is stored before compileRegex reads pattern.text().
  if (spec.fixed_string & 1) {
    Result<std::string> escaped = escapeFixedString(spec.text);
    if (!escaped) return escaped.error();
    pattern.escaped_text = std::move(*escaped);
  }
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern.text(), ownEngineFlags(pattern), omit);
  // Any refusal other than OutOfMemory, such as a syntax error or a program past its cap, is
  // reported as Unsupported.
  if (!regex) return regex.error() == Error::OutOfMemory ? Error::OutOfMemory : Error::Unsupported;
  pattern.regex = std::move(*regex);
  pattern.compiled = 1;
  // The needles are added after the compile has succeeded, and they never fail it.
  if (pattern.ignore_case) addCaseNeedles(pattern);
  return pattern;
}

}  // namespace

RegexFlags ownEngineFlags(const CompiledPattern& pattern) {
  RegexFlags flags;
  flags.ignore_case = pattern.ignore_case;
  flags.unicode = pattern.unicode;
  flags.word = pattern.word;
  return flags;
}

Result<CompiledPattern> compilePattern(const PatternSpec& spec) { return compilePattern(spec, EngineOmissions{}); }

// A fixed string wins over use_pcre2. A fixed -i string takes the own-engine road, as does a plain
// pattern without use_pcre2.
Result<CompiledPattern> compilePattern(const PatternSpec& spec, const EngineOmissions& omit) {
  try {
    if ((spec.fixed_string & 1) && !(spec.ignore_case & 1)) return literalRoad(spec);
    if (!(spec.fixed_string & 1) && (spec.use_pcre2 & 1)) return compilePcrePattern(spec);
    return ownEngineRoad(spec, omit);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
