// One compiled pattern, as the pattern set and the search service hold it.
// Three roads lead here: a plain fixed string keeps only its text and a
// byte-pair plan (the literal road); every other pattern carries the own
// engine's CompiledRegex; a pattern that asks for PCRE2 carries PCRE2's
// code with an own-engine prefilter and literals in front of it.
// Immutable once built; matcher threads share it read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "regex/compiled_regex.h"
#include "regex/literals/literal_plan_record.h"
#include "regex/literals/literal_strings.h"
#include "regex/pcre/pcre2_limits.h"
#include "regex/pcre/pcre2_pattern.h"

namespace sorvik {

struct CompiledPattern {
  // Own-engine road: the pattern's program, literals and switches; null on
  // the literal road.
  std::unique_ptr<CompiledRegex> regex;
  // Literal road: the needle (the pattern's text, borrowed); empty otherwise.
  std::string_view literal;

  // PCRE2 road. The prefilter matches wherever PCRE2 does (and maybe
  // more), so a window it rejects never reaches PCRE2; null when the
  // pattern could not be widened or the widening matches everything.
  std::unique_ptr<CompiledRegex> prefilter;
  std::string pcre_literal;    // every match holds it; empty when none
  LiteralStrings pcre_needles;  // every match holds one; empty when none
  Pcre2Pattern pcre_code;       // also knows whether it is JIT-compiled and may match empty
  Pcre2Limits pcre_limits;      // all unset: the matcher's defaults apply
  std::uint8_t multi_line = 0;  // always 0 on this road

  std::uint8_t is_pcre2 = 0;
  std::uint8_t compiled = 0;  // 1 when `regex` or `pcre_code` is set
  const void* opaque = nullptr;
  std::optional<LiteralPlan> plan;  // literal road only

  std::string escaped_text;    // a fixed -i text made safe for the parser
  std::string folded_needle;   // -i: lower-case ASCII bytes every match holds, ignoring case
  LiteralStrings case_variants;  // -i: every case spelling of a 3- or 4-byte window (at most 16)

  std::string_view spec_text;  // the pattern's text, borrowed
  std::uint8_t mark = 0;
  std::uint8_t ignore_case = 0;  // 0 on the literal road
  std::uint8_t word = 0;
  std::uint8_t unicode = 0;

  // The text that was compiled: the escaped copy when there is one. A
  // member function, so the record may move.
  std::string_view text() const { return escaped_text.empty() ? spec_text : std::string_view(escaped_text); }
};

}  // namespace sorvik
