/*
 * Builds a Muster by compiling each spec in order. For a set of two or more patterns it then tries
 * the literal tier, and tries a union pattern only when no tier results. selectPatternLiterals
 * decides, per pattern, which literals go into the tier and whether a hit of one is a match by
 * itself; a pattern that gives none is marked always-tested. Failing to make the tier or the union
 * only leaves it out. A pattern's compile error fails the build, and deinitMuster first frees what
 * was already compiled.
 */
#include "match/muster/muster.h"

#include <new>
#include <string_view>

#include "match/compile_pattern.h"
#include "regex/compiled_teardown.h"
#include "regex/literals/escape_fixed_string.h"

namespace sorvik {
namespace {

Literal bytesOf(std::string_view text) {
  return Literal(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void appendAll(std::vector<Literal>& out, const LiteralStrings& strings) {
  for (const std::string& s : strings) out.push_back(bytesOf(s));
}

// The union is worth trying only when every pattern reads case and
// Unicode the same way; then one compile stands for all of them.
void buildUnion(Muster& muster, std::span<const PatternSpec> specs, const EngineOmissions& omit) {
  // Callers pass at least two specs, so front() exists.
  const PatternSpec& first = specs.front();
  for (const PatternSpec& spec : specs)
    if ((spec.ignore_case & 1) != (first.ignore_case & 1) || (spec.unicode & 1) != (first.unicode & 1)) return;
  bool exact = true;
  for (const PatternSpec& spec : specs)
    if ((spec.word & 1) || (spec.use_pcre2 & 1)) exact = false;
  // This is set before the compile is tried. If the compile fails, has_union stays false and
  // musterAdmits never reads the flag.
  muster.union_exact = exact;
  try {
    std::optional<std::string> text = musterUnionText(specs);
    if (!text) return;
    // The text moves to the heap because the compiled union borrows it and the muster itself may
    // move.
    auto owned = std::make_unique<std::string>(std::move(*text));
    PatternSpec spec;
    spec.text = *owned;
    spec.ignore_case = first.ignore_case & 1;
    spec.unicode = first.unicode & 1;
    Result<CompiledPattern> compiled = compilePattern(spec, omit);
    if (!compiled) return;
    muster.union_pattern = std::move(*compiled);
    // The text is kept only once the compile succeeded; otherwise `owned` frees it on return.
    muster.union_text = std::move(owned);
    muster.has_union = true;
  } catch (const std::bad_alloc&) {
  }
}

void setBit(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }

// Never fails: without memory the set simply has no tier.
void buildTier(Muster& muster, std::span<const PatternSpec> specs) {
  try {
    const std::size_t n = muster.patterns.size();
    std::vector<Literal> literals;
    std::vector<std::uint32_t> owners;
    // One bit per pattern, rounded up to whole words: 65 patterns take 2 words.
    std::vector<std::uint64_t> always((n + 63) / 64, 0);
    std::vector<std::uint64_t> conclusive(always.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
      PatternLiteralChoice choice = selectPatternLiterals(muster.patterns[i], specs[i]);
      // With no literal the scan cannot rule the pattern out, so it is always tested.
      if (choice.literals.empty()) setBit(always, i);
      if (choice.conclusive && !choice.literals.empty()) setBit(conclusive, i);
      for (Literal literal : choice.literals) {
        literals.push_back(literal);
        // owners runs parallel to literals, so literal k belongs to pattern owners[k].
        owners.push_back(static_cast<std::uint32_t>(i));
      }
    }
    muster.tier = buildMusterTier(TierLiterals{literals, owners, always, conclusive, n});
  } catch (const std::bad_alloc&) {
    // The default tier has `present` false, so buildMuster goes on to try the union.
    muster.tier = MusterTier();
  }
}

}  // namespace

std::optional<std::string> musterUnionText(std::span<const PatternSpec> specs) {
  std::string text;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Each pattern sits in its own group so that its alternation stays inside it: "a|b" and "c"
    // give "(?:a|b)|(?:c)".
    if (i != 0) text.push_back('|');
    text.append("(?:");
    if (specs[i].fixed_string & 1) {
      Result<std::string> escaped = escapeFixedString(specs[i].text);
      // One fixed string that cannot be escaped makes the whole union impossible.
      if (!escaped) return std::nullopt;
      text.append(*escaped);
    } else {
      text.append(specs[i].text);
    }
    text.push_back(')');
  }
  return text;
}

PatternLiteralChoice selectPatternLiterals(const CompiledPattern& pattern, const PatternSpec& spec) {
  PatternLiteralChoice choice;
  if (!pattern.compiled) {
    // The literal road: the text is the literal; an empty one is met
    // everywhere and so selects nothing.
    if (!pattern.literal.empty()) choice.literals.push_back(bytesOf(pattern.literal));
    // A plain literal hit is a match unless the pattern needs word bounds or PCRE2 was asked for.
    choice.conclusive = !pattern.word && !(spec.use_pcre2 & 1);
    return choice;
  }
  // A PCRE2 pattern has no CompiledRegex of its own: its literals stand
  // beside PCRE2's code.
  if (!pattern.ignore_case && !pattern.word && !pattern.is_pcre2 && !pattern.regex->complete_literals.empty()) {
    appendAll(choice.literals, pattern.regex->complete_literals);
    choice.conclusive = !(spec.use_pcre2 & 1);
    return choice;
  }
  if (pattern.ignore_case) {
    // A case-insensitive PCRE2 pattern contributes nothing and is therefore always tested.
    if (!pattern.is_pcre2) appendAll(choice.literals, pattern.case_variants);
    return choice;
  }
  const std::string& required = pattern.is_pcre2 ? pattern.pcre_literal : pattern.regex->required_literal;
  const LiteralStrings& alternatives = pattern.is_pcre2 ? pattern.pcre_needles : pattern.regex->alternatives;
  // A required literal of three or more bytes stands alone. Otherwise the alternatives are used
  // when there are any, or when nothing is required; a short required literal with no alternatives
  // is used as it is. Example: required "ab" with alternatives {"x", "yz"} selects the
  // alternatives. Nothing chosen here is conclusive.
  if (required.size() >= 3) {
    choice.literals.push_back(bytesOf(required));
  } else if (required.empty() || !alternatives.empty()) {
    appendAll(choice.literals, alternatives);
  } else {
    choice.literals.push_back(bytesOf(required));
  }
  return choice;
}

Result<Muster> buildMuster(std::span<const PatternSpec> specs) { return buildMuster(specs, EngineOmissions{}); }

Result<Muster> buildMuster(std::span<const PatternSpec> specs, const EngineOmissions& omit) {
  try {
    Muster muster;
    muster.patterns.reserve(specs.size());
    for (const PatternSpec& spec : specs) {
      Result<CompiledPattern> compiled = compilePattern(spec, omit);
      if (!compiled) {
        // Frees the patterns already compiled before returning the error.
        deinitMuster(muster);
        return compiled.error();
      }
      muster.patterns.push_back(std::move(*compiled));
    }
    // A single pattern gets neither a tier nor a union.
    if (specs.size() <= 1) return muster;
    // Only a set without a tier reads the union, and compiling the union of
    // thousands of patterns costs more than the scan it would save.
    buildTier(muster, specs);
    if (!muster.tier.present) buildUnion(muster, specs, omit);
    return muster;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

void deinitMuster(Muster& muster) {
  muster.tier = MusterTier();
  for (CompiledPattern& pattern : muster.patterns) deinitCompiledPattern(pattern);
  // Assigning a fresh vector releases the storage, not just the elements.
  muster.patterns = std::vector<CompiledPattern>();
  deinitCompiledPattern(muster.union_pattern);
  muster.union_pattern = CompiledPattern();
  muster.union_text.reset();
  muster.has_union = false;
  // Restores the value a muster has when no union was attempted.
  muster.union_exact = true;
}

}  // namespace sorvik
