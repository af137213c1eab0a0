// Searching walks' settings and single-buffer searches for tests. Nothing
// in the system builds the settings of a searching walk yet, so tests make
// them here from a compiled pattern: the literal every match holds as the
// file pre-test and the line prefilter, the literals of which every match
// holds one as the any-of list, the longest of them, and the path-only
// road where a plain is-match test answers the mode. The runner searches
// one buffer as a worker does, with the blocks collected, not written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "regex/compiled_pattern.h"
#include "service/walk/search_settings.h"
#include "service/walk/walk_worker.h"

namespace sorvik::testing {

struct PatternOptions {
  bool fixed = false;
  bool ignore_case = false;
  bool unicode = false;
  bool word = false;
  bool pcre2 = false;
};

// Fills the pattern and its literal pre-tests into the settings, for the
// printer switches they hold now: no file pre-test where a file without
// the literal still owes output (under invert, or a zero count line).
// `any_of` holds the any-of list the settings point into.
void prepareSearchSettings(SearchSettings& settings, const CompiledPattern& pattern,
                           std::vector<std::string_view>& any_of);

// What one search yielded.
struct SearchedBuffer {
  std::vector<WalkFileRecord> records;  // blocks and path lines, in order
  std::uint64_t binary_files = 0;
  SearchStatistics statistics;

  // The records as standard output would have shown them: a block's text,
  // a path line's path and terminator.
  std::string text;
};

// searchBuffer over the data with the settings (collect-lines switched on)
// on a fresh worker.
SearchedBuffer searchBufferForTest(const SearchSettings& settings, std::string_view path, std::string_view data,
                                   std::uint64_t nul_scan_from = 0, std::uint64_t pretest_from = 0);

// A compiled pattern with settings over it: set the printer block and the
// switches, then search.
class PatternSearch {
 public:
  explicit PatternSearch(std::string pattern, PatternOptions options = {});
  PatternSearch(const PatternSearch&) = delete;
  PatternSearch& operator=(const PatternSearch&) = delete;

  const CompiledPattern& pattern() const { return *pattern_; }

  // Prepares the pre-tests for the settings as they are.
  void prepare();
  // prepare(), then searches.
  SearchedBuffer search(std::string_view path, std::string_view data);
  // The text of that search.
  std::string text(std::string_view data, std::string_view path = "f");
  // The text with the no-skip switch on, every line tested by the line
  // printer: what any faster road must print. Leaves the switch off.
  std::string textOfEveryLine(std::string_view data);

  SearchSettings settings;

 private:
  std::string text_;
  std::unique_ptr<CompiledPattern> pattern_;
  std::vector<std::string_view> any_of_;
};

// A pattern of a table of cases.
struct PatternCase {
  const char* text;
  PatternOptions options;
};

// One search per pattern of the table, in its order.
std::vector<std::unique_ptr<PatternSearch>> searchesOf(std::span<const PatternCase> patterns);

}  // namespace sorvik::testing
