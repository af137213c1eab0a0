// The one record that configures a walk of the walk-and-search workers and
// everything they run per file: which entries are admitted, what becomes of
// an admitted file (collected, listed or searched), how a search runs and
// how its results are written. Its builder owns it and everything it points
// to, keeps it unchanged while workers run, and drops it after the join.
// A default-made record is the constant default every builder starts from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "corpus/ignore_matcher.h"
#include "corpus/root_collector.h"
#include "service/searcher/literal_probe.h"

namespace sorvik {

struct CompiledPattern;
struct DirectorySnapshot;
struct IgnoreRuleSet;
struct Kiln;
struct PreprocessSettings;
struct WalkCandidates;
struct WalkOutput;

// What a searched file yields.
enum class OutputMode : std::uint8_t {
  Lines = 0,              // matched lines with context, prefixes and colours
  FilesWithMatches = 1,   // the path once, when the file has a match
  FilesWithoutMatch = 2,  // the path when the file has none
  Count = 3,              // the path and its number of matching lines
  CountMatches = 4,       // the path and its number of matches
  JsonLines = 5,
  PlainLines = 6,  // as Lines, without the rules tied to Lines alone
};

// What the printers copy into their own state for each file. Plain values
// and borrowed byte strings only, so the copy costs nothing.
struct PrinterSettings {
  std::uint64_t max_columns = 0;    // 0: no limit; longer lines are omitted
  std::uint64_t after_context = 0;
  std::uint64_t before_context = 0;
  std::uint64_t max_count = 0;      // per file; 0: no limit

  std::string_view path_colour = "\x1b[1;35m";
  std::string_view line_number_colour = "\x1b[32m";
  std::string_view column_colour;  // empty: no colour
  std::string_view match_colour = "\x1b[1;4;91m";
  std::string_view separator_colour = "\x1b[2m";

  std::optional<std::string_view> group_separator = "--";  // none: no line between groups
  std::optional<std::string_view> replacement;             // none: matches are printed as found
  std::optional<std::string_view> path_separator;          // replaces every '/' of a printed path
  std::string_view context_separator = "-";
  std::string_view match_separator = ":";

  OutputMode output_mode = OutputMode::PlainLines;
  std::uint8_t encoding_id = 0;  // 1: bytes as they are (a UTF-8 mark is kept)

  bool multi_line = false;
  bool long_line_preview = false;
  bool pass_through = false;         // Lines mode prints every line
  bool no_binary_detection = false;  // read by the JSON-lines printer only
  bool column = false;
  bool byte_offset = false;
  bool per_match_lines = false;      // one output line per match, with its column
  bool no_path_prefix = false;
  bool trim = false;                 // leading blanks and tabs are not printed
  bool nul_after_path = false;       // a printed path ends in NUL instead of its separator
  bool quiet = false;                // read by the JSON-lines printer only
  bool statistics = false;           // the worker's statistics counters are kept
  bool no_skip = false;              // no candidate marks or whole-buffer shortcuts
  bool crlf = false;
  bool nul_data = false;             // the line terminator is NUL
  bool zero_counts = false;          // count lines also for files without a match
  bool line_number = false;
  bool only_matching = false;
  bool invert = false;
  bool word = false;
  bool unicode_word = true;          // word characters are Unicode's, else ASCII
  bool no_alternative_plan = false;  // prefilter and plan use a complete literal set only
};

// Asked in a collecting walk, on the walker's thread, for every admitted
// file: false leaves the file out of the collected list. It must be safe to
// call from several walkers at once.
struct CollectFilter {
  bool (*keep)(void* context, std::string_view walk_path, DirStamp mtime, DirStamp ctime) = nullptr;
  void* context = nullptr;
};

struct SearchSettings {
  // Every walked file takes fixed_stamp_ns - 1 as both of its time stamps.
  std::int64_t fixed_stamp_ns = 0;
  bool fixed_stamp = false;

  PrinterSettings printer;

  // The filter of the walk's files (admitWalkPath) and of the include
  // globs that override ignore rules (passesGlobFilters).
  GlobFilter filter;
  std::uint64_t max_depth = 0;  // 0: no limit
  // The switches the builder hands to buildIgnoreMatcher; no_ignore also
  // means that no per-directory ignore frames are built.
  WalkOptions walk_options;

  const CompiledPattern* pattern = nullptr;
  const IgnoreMatcher* ignore_matcher = nullptr;
  const IgnoreRuleSet* explicit_ignore_rules = nullptr;
  const WalkCandidates* candidates = nullptr;
  LiteralProbe file_pretest;
  std::span<const std::string_view> any_of_literals;
  std::uint64_t longest_literal = 0;  // the longest literal of the pre-tests
  LiteralProbe line_prefilter;
  const PreprocessSettings* preprocess = nullptr;
  const DirectorySnapshot* snapshot = nullptr;
  const Kiln* kiln = nullptr;
  WalkOutput* output = nullptr;

  bool conclusive_pretest = false;  // a pre-test hit is a match
  bool path_only = false;           // the path modes answer by a plain is-match test
  bool colour = false;
  bool with_filename = false;
  bool heading = false;
  std::uint8_t binary_detection = 0;  // 1: stop at the first NUL byte; 0: off
  bool files_list = false;     // admitted files are listed, not searched
  bool collect_lines = false;  // path lines and output blocks go to the collected list
  bool collect = false;        // listed files are collected with both time stamps
  CollectFilter collect_filter;
};

}  // namespace sorvik
