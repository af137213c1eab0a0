/*
 * Runs the `patterns` verb. It reads the options, compiles every pattern into one Muster, collects
 * the files under the roots and reads them for hits, then prints either hit rows or grouped
 * counts, followed by a summary diagnostic. Files are read in one of two ways. When a narrowing
 * exists, the whole walk finishes first and then only the chosen files are read; otherwise reading
 * runs while the walk goes on. The pattern views point either into the arguments or into the -f
 * texts that PatternsOptions owns. Hits point into the collected files, so both must outlive the
 * row writing.
 */
#include "cli/patterns_verb.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/kinship_flags.h"
#include "cli/process_exit.h"
#include "cli/scope_exits.h"
#include "cli/usage_errors.h"
#include "config/diagnostics.h"
#include "config/display_text.h"
#include "config/state_dir.h"
#include "corpus/ignore_matcher.h"
#include "corpus/root_collector.h"
#include "match/muster/muster.h"
#include "match/muster/patterns_elision.h"
#include "match/muster/patterns_rows.h"
#include "match/muster/patterns_tasks.h"
#include "output/hyperlinks.h"
#include "output/json_row.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kPatternFileLimit = std::uint64_t{4} << 20;

// Parsed options. Each pattern's index in `patterns` is its pattern_id in the Muster. `root_args`
// keeps each root as typed, for display paths; `roots` is what gets walked. A `top` of 0 means no
// row limit.
struct PatternsOptions {
  std::vector<std::string_view> patterns;
  std::vector<std::unique_ptr<std::string>> pattern_files;  // the -f texts the patterns point into
  std::vector<std::string_view> root_args;
  std::vector<std::string_view> roots;  // normalised
  bool fixed = false;
  bool ignore_case = false;
  bool json = false;
  PatternsGrouping grouping = PatternsGrouping::None;
  std::optional<std::string_view> under;
  std::uint64_t top = 0;
};

[[noreturn]] void failPatternsUsage() {
  failUsage(
      "usage: sorvik patterns -e P [-e P\xE2\x80\xA6] [-f FILE] [-F] [-i] [--by pattern|file] [--under GLOB] "
      "[--top N] [--json] [ROOT...]");
}

[[noreturn]] void failPatternsOutsideLinearTime() {
  failUsage("a pattern is outside orbanex's linear-time syntax (try -F, or simplify)");
}

// The lines of a pattern file: every piece before a '\n' (even an empty
// one) and a non-empty last piece, each without its trailing '\r's.
void appendPatternLines(std::string_view text, std::vector<std::string_view>& out) {
  // Example: "a\r\nb\n\nc" yields "a", "b", "", "c", while "a\n" yields only "a". An empty line
  // becomes an empty pattern.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Any read failure ends the run with a usage error that names the path. A too-big file is reported
// as StreamTooLong.
void readPatternFile(std::string_view path, PatternsOptions& o) {
  Result<std::string> text = readRegularFile(path, kPatternFileLimit - 1);
  if (!text) {
    const Error error = text.error() == Error::FileTooBig ? Error::StreamTooLong : text.error();
    failUsage("cannot read pattern file ", path, std::string(": ") + std::string(errorName(error)));
  }
  // The text goes onto the heap behind a unique_ptr before any line view is taken. Growing
  // `pattern_files` later moves only the pointers, so the views stay valid.
  o.pattern_files.push_back(std::make_unique<std::string>(std::move(*text)));
  appendPatternLines(*o.pattern_files.back(), o.patterns);
}

// Flags and roots may come in any order. An empty word, or a word not starting with '-', is a
// root.
PatternsOptions parsePatternsArgs(VerbArgs args) {
  PatternsOptions o;
  bool positional_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Checked before a flag consumes args[++i]. A flag that is the last word therefore fails with
    // its own message instead of reading past the end.
    const bool has_value = i + 1 < args.size();
    if (positional_only || arg.empty() || arg.front() != '-') {
      o.root_args.push_back(arg);
      o.roots.push_back(normalizePathArg(arg));
    } else if (arg == "--") {
      positional_only = true;  // a root may begin with '-'
    } else if (arg == "-e" || arg == "--regexp") {
      if (!has_value) failUsage("-e needs a pattern");
      o.patterns.push_back(args[++i]);
    } else if (arg == "-f" || arg == "--file") {
      if (!has_value) failUsage("-f needs a file");
      readPatternFile(args[++i], o);
    } else if (arg == "-F" || arg == "--fixed-strings") {
      o.fixed = true;
    } else if (arg == "-i" || arg == "--ignore-case") {
      o.ignore_case = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--by") {
      if (!has_value) failUsage("--by needs pattern|file");
      const std::string_view value = args[++i];
      if (value == "pattern") {
        o.grouping = PatternsGrouping::ByPattern;
      } else if (value == "file") {
        o.grouping = PatternsGrouping::ByFile;
      } else {
        failUsage("--by: pattern or file, not ", value);
      }
    } else if (arg == "--under") {
      if (!has_value) failUsage("--under needs a glob");
      o.under = args[++i];
    } else if (arg == "--top") {
      o.top = parseTopArg(args, i);
    } else {
      failUsage("sorvik patterns: unknown flag ", arg);
    }
  }
  // Patterns come from -e and from -f lines together. A -f file with no lines adds nothing, so
  // giving only that file still ends here.
  if (o.patterns.empty()) failPatternsUsage();
  return o;
}

// Every spec shares the -F and -i settings. Spec i comes from o.patterns[i], which is how a hit's
// pattern_id maps back to its text.
Muster buildPatternsMuster(const PatternsOptions& o) {
  std::vector<PatternSpec> specs(o.patterns.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    specs[i].text = o.patterns[i];
    specs[i].fixed_string = o.fixed;
    specs[i].ignore_case = o.ignore_case;
    specs[i].unicode = 1;
  }
  Result<Muster> muster = buildMuster(specs);
  if (!muster) {
    // Only Unsupported is reported as a syntax problem. Every other build failure is treated as
    // out of memory.
    if (muster.error() == Error::Unsupported) failPatternsOutsideLinearTime();
    exitOutOfMemory();
  }
  return std::move(*muster);
}

// The rows go out in pieces of about this size, and no row is rendered once
// the budget is spent.
constexpr std::size_t kRowChunkBytes = std::size_t{1} << 20;

// A text row reads path:line, a tab, then the pattern. A JSON row carries path, line, pattern_id
// and pattern. With hyperlinks on, the Path scope links only the path and appends ":line" after
// the link, while the other scope links the whole "path:line".
void renderHitRow(std::string& out, const PatternHit& hit, std::string_view path, std::string_view pattern, bool json) {
  if (json) {
    JsonRow(out).text("path", path).count("line", hit.line).count("pattern_id", hit.pattern_id).text("pattern", pattern).end();
    return;
  }
  // A name or a pattern may hold any byte: text rows show them escaped, so
  // neither can split a row or reach the terminal as a command.
  const HyperlinkPosture& links = hyperlinkPosture();
  const std::string line = std::to_string(hit.line);
  if (!links.enabled) {
    appendDisplayText(out, path);
    out += ':';
    out += line;
  } else if (links.scope == HyperlinkScope::Path) {
    out += buildLinkTarget(path, hit.line, path);
    out += ':' + line;
  } else {
    out += buildLinkTarget(path, hit.line, std::string(path) + ':' + line);
  }
  out += '\t';
  appendDisplayText(out, pattern);
  out += '\n';
}

// False once nothing more may be written: the budget is spent or standard
// output failed.
bool flushRows(std::string& out) {
  // The buffer is cleared even when the write fails, so later rows never resend it.
  const bool ok = writeBudgeted(out);
  out.clear();
  return ok && !outputTruncated();
}

// False once the rows stop: `left` (0 for no limit) ran out, the budget is
// spent or standard output failed.
bool writeHitRows(const PatternsOptions& o, std::span<const PatternHit> hits, std::string& out, std::uint64_t& left) {
  // The display path is recomputed only when a hit's path view differs in pointer or size from the
  // last one. A run of hits on the same file then shares a single patternsDisplayPath call.
  std::string_view shown_for;  // the path whose display form `path` holds
  std::string path;
  for (const PatternHit& hit : hits) {
    if (hit.path.data() != shown_for.data() || hit.path.size() != shown_for.size()) {
      shown_for = hit.path;
      path = patternsDisplayPath(hit.path, o.root_args);
    }
    // An out-of-range pattern_id renders with an empty pattern rather than indexing past the end.
    const std::string_view pattern = hit.pattern_id < o.patterns.size() ? o.patterns[hit.pattern_id] : std::string_view();
    renderHitRow(out, hit, path, pattern, o.json);
    // The row is rendered before the count runs out. With a top of 3, the third row is appended
    // and then false is returned; the caller's final flush writes it.
    if (left != 0 && --left == 0) return false;
    // Rows are sent about every 1 MiB instead of all at once, so a spent budget or a failed output
    // stops rendering early.
    if (out.size() >= kRowChunkBytes && !flushRows(out)) return false;
  }
  return true;
}

void renderGroupRow(std::string& out, const PatternGroup& group, bool json) {
  if (json) {
    JsonRow(out).text("label", group.label).count("count", group.count).end();
    return;
  }
  out += std::to_string(group.count);
  out += '\t';
  appendDisplayText(out, group.label);
  out += '\n';
}

// The --under filter comes first, so --top counts only the rows that passed it.
void writeRows(const PatternsOptions& o, std::vector<PatternHit> hits) {
  if (o.under) hits = hitsUnder(hits, *o.under);
  if (o.grouping == PatternsGrouping::None) {
    std::optional<std::vector<std::span<const PatternHit>>> runs = sortedHitRuns(hits);
    // When sortedHitRuns gives no runs, all hits are sorted and written as one run. Both ways, the
    // shared `left` counter applies across every run.
    if (!runs) {
      sortHitRows(hits);
      runs.emplace(1, std::span<const PatternHit>(hits));
    }
    std::string out;
    std::uint64_t left = o.top;
    for (std::span<const PatternHit> run : *runs)
      if (!writeHitRows(o, run, out, left)) break;
    flushRows(out);
    return;
  }
  // Grouped output is ranked, cut to --top by keepTop, and rendered into one buffer.
  std::vector<PatternGroup> groups = groupHits(hits, o.grouping, o.patterns);
  keepTop(groups, o.top);
  std::string out;
  for (const PatternGroup& group : groups) renderGroupRow(out, group, o.json);
  // Cut at a row end near the budget: one write of every row would pass it whole.
  writeBudgeted(out);
}

struct PatternsSummary {
  std::uint64_t patterns = 0;
  std::uint64_t read_files = 0;
  std::uint64_t total_files = 0;
  std::uint64_t rows = 0;
  double ms = 0;
};

// Milliseconds are printed with no decimals. JSON is written when traceRecordsJson says so for
// this run; otherwise one line with "·"-separated counts.
void writePatternsSummary(const PatternsSummary& s, bool run_json) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.0f", s.ms);
  if (traceRecordsJson(run_json)) {
    std::string out;
    JsonRow(out)
        .text("verb", "patterns")
        .count("patterns", s.patterns)
        .count("read_files", s.read_files)
        .count("total_files", s.total_files)
        .count("rows", s.rows)
        .raw("ms", ms)
        .end();
    writeDiagnostic(out);
    return;
  }
  writeDiagnostic("patterns: " + std::to_string(s.patterns) + " pattern(s) \xC2\xB7 " + std::to_string(s.read_files) +
                  "/" + std::to_string(s.total_files) + " files \xC2\xB7 " + std::to_string(s.rows) +
                  " row(s) \xC2\xB7 " + ms + " ms\n");
}

}  // namespace

// The timer starts after parsing, so `ms` includes compiling the patterns. The patterns are
// compiled before the roots are checked, so a bad pattern is reported before any missing root.
Error runPatterns(VerbArgs args) {
  const PatternsOptions o = parsePatternsArgs(args);
  const std::uint64_t t0 = monotonicNs();
  const Muster muster = buildPatternsMuster(o);
  exitIfNoRootExists(o.roots);

  std::vector<std::string> resolved;
  std::vector<std::string_view> walk_roots = o.roots;
  // With no roots given, the corpus roots are resolved instead. `resolved` owns the strings that
  // `walk_roots` views, so it must live as long as they do.
  if (walk_roots.empty()) {
    Result<std::vector<std::string>> found = resolveCorpusRoots();
    if (!found) return found.error();
    resolved = std::move(*found);
    walk_roots.assign(resolved.begin(), resolved.end());
  }
  // The current directory alone (".", "./", ".//") is walked as such, so
  // paths carry no "./".
  if (walk_roots.size() == 1) {
    const std::string_view only = normalizePathArg(walk_roots.front());
    if (only.empty() || only == ".") walk_roots.clear();
  }

  IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, walk_roots);
  std::vector<CollectedFile> files;
  std::deque<CollectedFile> streamed;  // the hits point into it
  std::vector<std::uint32_t> read_list;
  PatternsRun run;
  // When a narrowing exists, the walk finishes first and only the files in the read list are read.
  if (std::optional<PatternsNarrowing> narrowing = patternsNarrowing(muster, o.roots)) {
    const CollectFlags walked = collectRootFiles(walk_roots, matcher, files);
    if (walked.refusal != Error::None) return walked.refusal;
    Result<std::vector<std::uint32_t>> narrowed = patternsReadList(files, *narrowing);
    if (!narrowed) return narrowed.error();
    read_list = std::move(*narrowed);
    run = runPatternsTasks(files, read_list, muster);
  } else {
    // Every file is read: the reading starts while the walk goes on.
    CollectFlags walked;
    run = runPatternsWhileWalking(
        [&](const CollectedFileSink& sink) { return collectRootFiles(walk_roots, matcher, sink); }, walked, streamed,
        muster);
    if (walked.refusal != Error::None) return walked.refusal;
    // Streaming left no `files`. When descriptors ran out, the streamed files are copied in with
    // an identity read list (0, 1, 2, ...), so the single-worker retry below reads each of them.
    if (run.error == Error::ProcessFdQuotaExceeded && run.tasks > 1) {
      files.assign(streamed.begin(), streamed.end());
      read_list.resize(files.size());
      for (std::uint32_t i = 0; i < read_list.size(); ++i) read_list[i] = i;
    }
  }
  // Every worker holds a file open: when descriptors ran out, one worker
  // reads them all.
  if (run.error == Error::ProcessFdQuotaExceeded && run.tasks > 1) run = runPatternsTasks(files, read_list, muster, 1);
  if (run.error == Error::OutOfMemory) exitOutOfMemory();
  if (failed(run.error)) return run.error;

  // Counted before --under and --top are applied, so the summary's rows is every hit found, not
  // only the rows printed.
  const std::uint64_t rows = run.hits.size();
  writeRows(o, std::move(run.hits));
  finishOutput();

  PatternsSummary summary;
  summary.patterns = o.patterns.size();
  // An empty `files` means a streamed run with no retry, so its counts come from `streamed`.
  summary.read_files = files.empty() ? streamed.size() : read_list.size();
  summary.total_files = files.empty() ? streamed.size() : files.size();
  summary.rows = rows;
  summary.ms = msBetween(t0, monotonicNs());
  writePatternsSummary(summary, o.json);
  return Error::None;
}

}  // namespace sorvik
