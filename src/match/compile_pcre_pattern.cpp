/*
 * Builds the PCRE2 form of a pattern, plus whatever the own engine can put in front of it. PCRE2
 * compiles the text first. Without -i, a required literal is then extracted from the text. The
 * text is widened into own-engine syntax and compiled as a prefilter, whose required literal can
 * replace a shorter extracted one and whose alternatives become the PCRE2 needles. Only
 * OutOfMemory from the prefilter step fails the compile; other failures leave no prefilter.
 */
#include "match/compile_pcre_pattern.h"

#include <memory>
#include <string>
#include <utility>

#include "match/compile_regex.h"
#include "regex/pcre/pcre_required_literal.h"
#include "regex/pcre/pcre_widening.h"

namespace sorvik {
namespace {

// The widened text through the own engine, or null when there is none to
// keep: widening gave up, the own engine refuses the text, or the result
// would pass every window and so spare PCRE2 nothing.
Result<std::unique_ptr<CompiledRegex>> compilePrefilter(const PatternSpec& spec) {
  // A widening that fails for any reason other than memory yields a null prefilter and no error.
  Result<std::string> widened = widenPcreText(spec.text);
  if (!widened) {
    if (widened.error() == Error::OutOfMemory) return Error::OutOfMemory;
    return std::unique_ptr<CompiledRegex>();
  }
  RegexFlags flags;
  flags.ignore_case = spec.ignore_case & 1;
  // The prefilter is always compiled multi-line, with case and unicode taken from the spec.
  flags.multi_line = 1;
  flags.unicode = spec.unicode & 1;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(*widened, flags);
  if (!regex) {
    if (regex.error() == Error::OutOfMemory) return Error::OutOfMemory;
    return std::unique_ptr<CompiledRegex>();
  }
  // A regex that can match empty, or matches anything, would pass every window, so it is dropped.
  if ((*regex)->empty_match || (*regex)->matches_any) return std::unique_ptr<CompiledRegex>();
  return std::move(*regex);
}

}  // namespace

Result<CompiledPattern> compilePcrePattern(const PatternSpec& spec) {
  CompiledPattern pattern;
  const Pcre2PatternOptions options{.ignore_case = static_cast<std::uint8_t>(spec.ignore_case & 1),
                                    .unicode = static_cast<std::uint8_t>(spec.unicode & 1),
                                    .word = static_cast<std::uint8_t>(spec.word & 1)};
  Result<Pcre2Pattern> code = compilePcre2Pattern(spec.text, options);
  if (!code) return code.error();
  pattern.pcre_code = std::move(*code);

  // Under -i no literal is extracted, so pcre_literal stays empty unless the prefilter supplies
  // one.
  if (!options.ignore_case) {
    Result<std::string> literal = extractPcreLiteral(spec.text);
    if (!literal) return literal.error();
    pattern.pcre_literal = std::move(*literal);
  }

  Result<std::unique_ptr<CompiledRegex>> prefilter = compilePrefilter(spec);
  if (!prefilter) return prefilter.error();
  if (*prefilter) {
    const CompiledRegex& regex = **prefilter;
    // The longer literal wins. An extracted "ab" against a prefilter literal "abcd" keeps "abcd";
    // under -i, any non-empty prefilter literal replaces the empty one.
    if (regex.required_literal.size() > pattern.pcre_literal.size()) pattern.pcre_literal = regex.required_literal;
    pattern.pcre_needles = regex.alternatives;
    pattern.prefilter = std::move(*prefilter);
  }

  // The flag fields copy the masked options given to PCRE2, so the pattern records the same
  // switches PCRE2 compiled with.
  pattern.is_pcre2 = 1;
  pattern.compiled = 1;
  pattern.opaque = spec.opaque;
  pattern.mark = spec.mark;
  pattern.spec_text = spec.text;
  pattern.ignore_case = options.ignore_case;
  pattern.word = options.word;
  pattern.unicode = options.unicode;
  return pattern;
}

}  // namespace sorvik
