// The questions the search benchmarks put to the concatenated C headers,
// and the road from a question to its compiled pattern.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "match/compile_pattern.h"
#include "output/output.h"

namespace sorvik::bench {

struct Question {
  const char* text;
  bool fixed;
};

inline constexpr Question kQuestions[] = {
    {"sched_setaffinity", true},             // a rare literal
    {"struct", true},                        // a common literal
    {"[A-Z][a-z]+[0-9]{2,} *\\)", false},  // a regex without a required literal
    {"[0-9]{5,}", false},                  // one class repeated: counted by the class-run scan
};

// The question's pattern, with the output budget lifted (the printers stop
// a file's output at the budget; the system grep has none); none, and the
// benchmark skipped, when it does not compile.
inline std::optional<CompiledPattern> questionPattern(benchmark::State& state, const Question& question) {
  ::setenv("VOKA_UNCAP", "1", 1);
  configureOutputBudget();
  PatternSpec spec;
  spec.text = question.text;
  spec.fixed_string = question.fixed;
  Result<CompiledPattern> pattern = compilePattern(spec);
  if (!pattern) {
    state.SkipWithError("pattern does not compile");
    return std::nullopt;
  }
  return std::move(*pattern);
}

}  // namespace sorvik::bench
