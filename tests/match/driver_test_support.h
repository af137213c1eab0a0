// A pattern compiled the way the pattern set compiles it, with both of its
// scratch records, for the tests of the drivers and the span search.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "match/compile_pattern.h"
#include "match/drivers/match_drivers.h"
#include "match/drivers/pattern_scratch.h"
#include "match/drivers/pattern_test.h"
#include "match/drivers/span_search.h"

namespace sorvik {

inline std::span<const std::uint8_t> textBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DriverPattern {
  std::string text;  // the pattern borrows it
  CompiledPattern pattern;
  PatternScratch scratch;
  SearchScratch search;

  bool test(std::string_view buffer) { return testPattern(pattern, textBytes(buffer), scratch); }
  bool lines(std::string_view buffer) { return testPatternLines(pattern, search, textBytes(buffer)); }
  bool whole(std::string_view buffer) { return isMatch(pattern, search, textBytes(buffer)); }
  MatchRange next(std::string_view buffer, std::uint64_t from) {
    return findNextMatch(pattern, search, textBytes(buffer), from);
  }
};

// The span engines left out, so that the start-offset NFA gives the spans.
inline EngineOmissions withoutSpanEngines() {
  EngineOmissions omit;
  omit.span_dfa = true;
  omit.class_run = true;
  return omit;
}

// Options by letter: F fixed string, i ignore case, u unicode, w word, P PCRE2.
// `omit`: engines left out of the own engine's regex; `may_fail`: a
// pattern that does not compile gives null and no failure.
inline std::unique_ptr<DriverPattern> driverPattern(std::string_view text, std::string_view options = "",
                                                    const EngineOmissions& omit = {}, bool may_fail = false) {
  auto out = std::make_unique<DriverPattern>();
  out->text = std::string(text);
  PatternSpec spec;
  spec.text = out->text;
  for (char c : options) {
    if (c == 'F') spec.fixed_string = 1;
    if (c == 'i') spec.ignore_case = 1;
    if (c == 'u') spec.unicode = 1;
    if (c == 'w') spec.word = 1;
    if (c == 'P') spec.use_pcre2 = 1;
  }
  Result<CompiledPattern> pattern = compilePattern(spec, omit);
  if (!pattern) {
    if (may_fail) return nullptr;
    ADD_FAILURE() << "/" << text << "/" << options << " does not compile: " << errorName(pattern.error());
    return nullptr;
  }
  out->pattern = std::move(*pattern);
  Result<PatternScratch> scratch = makePatternScratch(out->pattern);
  Result<SearchScratch> search = makeSearchScratch(out->pattern);
  if (!scratch || !search) {
    ADD_FAILURE() << "no scratch for /" << text << "/";
    return nullptr;
  }
  out->scratch = std::move(*scratch);
  out->search = std::move(*search);
  return out;
}

}  // namespace sorvik
