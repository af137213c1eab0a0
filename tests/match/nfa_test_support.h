// A pattern compiled just far enough for the NFA runs: its program, the
// switches the runs read, and a scratch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "match/nfa/engine_scratch.h"
#include "match/nfa/nfa_simulation.h"
#include "match/nfa_switches.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct NfaPattern {
  CompiledRegex regex;
  std::unique_ptr<EngineScratch> scratch;

  bool run(std::string_view window) { return nfaRun(regex, *scratch, bytesOf(window)); }
};

// Flags by letter: u unicode, m ^ and $ at newlines inside the window
// (the parser's whole-buffer reading too), n no line after a final newline.
inline std::unique_ptr<NfaPattern> nfaPattern(std::string_view pattern, std::string_view letters = "") {
  RegexFlags flags;
  auto out = std::make_unique<NfaPattern>();
  for (char c : letters) {
    if (c == 'u') flags.unicode = out->regex.unicode = 1;
    if (c == 'm') flags.multi_line = out->regex.multi_line = 1;
    if (c == 'n') out->regex.no_line_after_final_newline = 1;
  }
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, pattern, flags);
  if (!root) {
    ADD_FAILURE() << pattern << " does not parse: " << errorName(root.error());
    return nullptr;
  }
  Result<NfaProgram> program = buildNfaProgram(**root);
  if (!program) {
    ADD_FAILURE() << pattern << " does not compile: " << errorName(program.error());
    return nullptr;
  }
  out->regex.program = std::move(*program);
  deriveNfaSwitches(out->regex);
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(out->regex);
  if (!scratch) {
    ADD_FAILURE() << "no scratch for " << pattern;
    return nullptr;
  }
  out->scratch = std::move(*scratch);
  return out;
}

// The answers of every run the pattern's switches allow, as letters in
// the order unanchored, skip, line-anchored, anchored-start: "1" when the
// pattern matches, "0" when not, "-" for a run the pattern cannot take.
// `anchored` says the pattern can only match at the window start.
inline std::string everyRun(NfaPattern& pattern, std::string_view text, bool anchored = false) {
  const CompiledRegex& regex = pattern.regex;
  EngineScratch& scratch = *pattern.scratch;
  const std::span<const std::uint8_t> window = bytesOf(text);
  std::string out;
  auto answer = [&](bool allowed, auto run) { out += !allowed ? '-' : run(regex, scratch, window) ? '1' : '0'; };
  const bool first_bytes_known = (regex.first_byte_set[0] | regex.first_byte_set[1] | regex.first_byte_set[2] |
                                  regex.first_byte_set[3]) != 0;
  answer(!regex.multi_line, nfaRunUnanchored);
  answer(!regex.multi_line && !regex.empty_match && first_bytes_known, nfaRunSkipping);
  answer(true, nfaRunAnchored);
  answer(anchored && !regex.multi_line, nfaRunAnchoredStart);
  return out;
}

}  // namespace sorvik
