// Patterns compiled with a chosen set of automata, and the NFA's answers
// the DFAs must reproduce.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "match/compile_regex.h"
#include "match/nfa/engine_scratch.h"
#include "match/nfa/nfa_simulation.h"

namespace sorvik {

inline std::span<const std::uint8_t> dfaBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DfaPattern {
  std::unique_ptr<CompiledRegex> regex;
  std::unique_ptr<EngineScratch> scratch;

  // The NFA on the window as one line.
  bool nfaWindow(std::string_view window) { return nfaRun(*regex, *scratch, dfaBytes(window)); }
  // The NFA on every line of the buffer; the position after a final '\n'
  // is no line.
  bool nfaLines(std::string_view buffer) {
    std::size_t begin = 0;
    while (begin < buffer.size()) {
      const std::size_t end = std::min(buffer.find('\n', begin), buffer.size());
      if (nfaWindow(buffer.substr(begin, end - begin))) return true;
      begin = end + 1;
    }
    return false;
  }
};

// Null when the pattern does not compile (a failure is recorded unless
// `may_fail`).
// `whole_buffer`: the line switch under which \A and \z are buffer anchors.
inline std::unique_ptr<DfaPattern> dfaPattern(std::string_view text, bool unicode, const EngineOmissions& omit,
                                              bool may_fail = false, bool whole_buffer = false) {
  RegexFlags flags;
  flags.unicode = unicode;
  flags.multi_line = whole_buffer;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(text, flags, omit);
  if (!regex) {
    if (!may_fail) ADD_FAILURE() << text << ": " << errorName(regex.error());
    return nullptr;
  }
  auto out = std::make_unique<DfaPattern>();
  out->regex = std::move(*regex);
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(*out->regex);
  if (!scratch) {
    ADD_FAILURE() << "no scratch for " << text;
    return nullptr;
  }
  out->scratch = std::move(*scratch);
  return out;
}

// Neither full DFA: not by exploration, not from code points.
inline EngineOmissions withoutFullDfa() {
  EngineOmissions omit;
  omit.full_dfa = true;
  omit.code_point_dfa = true;
  return omit;
}

}  // namespace sorvik
