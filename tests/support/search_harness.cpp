/*
 * Builds the compiled pattern behind PatternSearch from its options and runs single-buffer
 * searches through prepareSearchSettings and searchBufferForTest.
 */
#include "support/search_harness.h"

#include <gtest/gtest.h>

#include "match/compile_pattern.h"

namespace sorvik::testing {

PatternSearch::PatternSearch(std::string pattern, PatternOptions options) : text_(std::move(pattern)) {
  PatternSpec spec;
  spec.text = text_;
  spec.fixed_string = options.fixed;
  spec.ignore_case = options.ignore_case;
  spec.unicode = options.unicode;
  spec.word = options.word;
  spec.use_pcre2 = options.pcre2;
  Result<CompiledPattern> compiled = compilePattern(spec);
  EXPECT_TRUE(compiled) << text_;
  // A failed compile records a test failure and leaves a default-constructed pattern, so pattern()
  // and the settings still refer to an object.
  pattern_ = std::make_unique<CompiledPattern>(compiled ? std::move(*compiled) : CompiledPattern());
  // word and unicode also go into the printer switches, not only into the spec.
  settings.printer.word = options.word;
  settings.printer.unicode_word = options.unicode;
}

void PatternSearch::prepare() { prepareSearchSettings(settings, *pattern_, any_of_); }

SearchedBuffer PatternSearch::search(std::string_view path, std::string_view data) {
  // Prepared on every search, so printer switches changed since the last call, such as invert,
  // reshape the pre-tests.
  prepare();
  return searchBufferForTest(settings, path, data);
}

std::string PatternSearch::text(std::string_view data, std::string_view path) { return search(path, data).text; }

std::string PatternSearch::textOfEveryLine(std::string_view data) {
  settings.printer.no_skip = true;
  std::string every_line = text(data);
  // The switch ends up off, whatever it was before the call.
  settings.printer.no_skip = false;
  return every_line;
}

// Held by unique_ptr because settings point into each search's pattern and any-of list, so each
// object must keep its address.
std::vector<std::unique_ptr<PatternSearch>> searchesOf(std::span<const PatternCase> patterns) {
  std::vector<std::unique_ptr<PatternSearch>> searches;
  for (const PatternCase& pattern : patterns)
    searches.push_back(std::make_unique<PatternSearch>(pattern.text, pattern.options));
  return searches;
}

}  // namespace sorvik::testing
