// The settings builder and the single-buffer runner, without the test
// framework, so the benchmarks can build the same searches.
#include "support/search_harness.h"

#include <algorithm>

#include "service/searcher/searcher_core.h"
#include "support/collecting_worker.h"

namespace sorvik::testing {
namespace {

// The literal every match holds, as the pattern keeps it; none when it
// keeps none or it is empty.
LiteralProbe requiredLiteral(const CompiledPattern& pattern) {
  LiteralProbe probe;
  if (pattern.is_pcre2) {
    // A caseless PCRE2 pattern offers no probe, even when it keeps a literal.
    if (!pattern.ignore_case && !pattern.pcre_literal.empty()) {
      probe.needle = pattern.pcre_literal;
      probe.present = true;
    }
  } else if (pattern.regex) {
    // The regex's required finder carries its search plan and ASCII caselessness over into the
    // probe.
    const NeedleFinder& finder = pattern.regex->required_finder;
    if (finder.present && !finder.needle.empty()) {
      probe.needle = finder.needle;
      probe.plan = finder.plan;
      probe.ascii_caseless = finder.caseless != 0;
      probe.present = true;
    }
  } else if (!pattern.literal.empty()) {
    probe.needle = pattern.literal;
    probe.plan = pattern.plan;
    probe.present = true;
  }
  return probe;
}

// Literals of which every match holds one, when no single one is required.
const LiteralStrings* anyOfLiterals(const CompiledPattern& pattern) {
  // The choice runs in order: PCRE2 needles, nothing without a regex, case variants under
  // ignore_case, then complete literals, falling back to alternatives when there are none.
  if (pattern.is_pcre2) return &pattern.pcre_needles;
  if (!pattern.regex) return nullptr;
  if (pattern.ignore_case) return &pattern.case_variants;
  const CompiledRegex& regex = *pattern.regex;
  return regex.complete_literals.empty() ? &regex.alternatives : &regex.complete_literals;
}

}  // namespace

void prepareSearchSettings(SearchSettings& settings, const CompiledPattern& pattern,
                           std::vector<std::string_view>& any_of) {
  const PrinterSettings& printer = settings.printer;
  settings.pattern = &pattern;
  // Every derived field is reset, so a reused settings object keeps nothing from an earlier
  // prepare.
  settings.file_pretest = {};
  // The line prefilter applies whatever the printer switches; only the file pre-test and any-of
  // list depend on them.
  settings.line_prefilter = requiredLiteral(pattern);
  any_of.clear();
  settings.longest_literal = 0;
  // In count modes with zero counts, a file without the literal still prints its zero line, so no
  // file may be skipped on the literal.
  const bool owes_zero_count =
      printer.zero_counts && (printer.output_mode == OutputMode::Count || printer.output_mode == OutputMode::CountMatches);
  if (!printer.invert && !owes_zero_count) {
    settings.file_pretest = settings.line_prefilter;
    // longest_literal is the required needle's size, or else the longest any-of entry: for the
    // list {"ab", "xyz"} it becomes 3.
    if (settings.file_pretest.present) {
      settings.longest_literal = settings.file_pretest.needle.size();
    } else if (const LiteralStrings* list = anyOfLiterals(pattern)) {
      for (const std::string& literal : *list) {
        any_of.push_back(literal);
        settings.longest_literal = std::max<std::uint64_t>(settings.longest_literal, literal.size());
      }
    }
  }
  // These views point into the caller's any_of, which points into the pattern's strings; both must
  // outlive the settings.
  settings.any_of_literals = any_of;

  const OutputMode mode = printer.output_mode;
  const bool path_mode = mode == OutputMode::FilesWithMatches || mode == OutputMode::FilesWithoutMatch;
  // Only the files-with-matches and files-without-match modes qualify, and only without invert,
  // CRLF or NUL data.
  settings.path_only = path_mode && !printer.invert && !printer.crlf && !printer.nul_data;
  // A hit of a plain string is a match when nothing else is asked of it.
  const char terminator = printer.nul_data ? '\0' : '\n';
  // For a plain literal such as "foo", finding it anywhere means some line matches; a literal
  // holding the line terminator cannot lie within one line, so it is excluded.
  settings.conclusive_pretest = settings.path_only && !pattern.compiled && !pattern.word && !pattern.literal.empty() &&
                                pattern.literal.find(terminator) == std::string_view::npos;
}

SearchedBuffer searchBufferForTest(const SearchSettings& settings, std::string_view path, std::string_view data,
                                   std::uint64_t nul_scan_from, std::uint64_t pretest_from) {
  CollectingWorker run(settings);
  WalkWorkerState& worker = run.worker;
  // The two offsets are passed through as given; both default to 0.
  searchBuffer(worker, path, data, nul_scan_from, pretest_from);

  SearchedBuffer searched;
  searched.binary_files = run.output.binary_files;
  searched.statistics = worker.statistics;
  for (const WalkFileRecord& record : worker.collected) {
    // A record with no output is a path line: its path plus the printer's path terminator.
    if (record.output.empty()) {
      searched.text += record.path;
      searched.text += pathLineTerminator(run.settings.printer);
    } else {
      searched.text += record.output;
    }
  }
  // Moved only after the text has been built from them.
  searched.records = std::move(worker.collected);
  return searched;
}

}  // namespace sorvik::testing
