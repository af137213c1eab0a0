/*
 * Runs `quote`, which prices a query as a sequence of phrases found in the codex shelf. It reads
 * one query, loads the shelf, and splits the query from its end into the longest phrases the codex
 * holds. Each phrase is priced in bits, and a totals line comes first, followed by one row per
 * phrase. The answer is written and output finished before the shelf freshness check and the
 * timing trace, so those diagnostics always come last.
 */
#include "cli/quote_verb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "config/display_text.h"
#include "persist/artifact_in_the_way.h"
#include "persist/persistence.h"
#include "persist/state_dir_file.h"
#include "codex/codex_queries.h"
#include "corpus/changed_files.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/stdio.h"
#include "config/diagnostics.h"
#include "output/hyperlinks.h"
#include "output/label_line.h"
#include "output/output.h"
#include "cli/process_exit.h"
#include "cli/scope_exits.h"
#include "cli/usage_errors.h"
#include "config/state_dir.h"
#include "platform/number_text.h"
#include "output/json_row.h"

namespace sorvik {
namespace {

constexpr std::string_view kNotInCorpus = "(not in corpus)";

[[noreturn]] void failQuoteUsage() { failUsage("usage: sorvik quote <text> [--json]"); }
[[noreturn]] void failQuoteEmpty() { failUsage("sorvik quote: empty query"); }

enum class ShelfFailure : std::uint8_t { Missing, Corrupt };

// Example: a missing shelf reads "no codex shelf at PATH — run … to build it"; a corrupt one reads
// "corrupt … to rebuild it".
[[noreturn]] void failShelfUnusable(ShelfFailure kind, std::string_view path) {
  bool missing = kind == ShelfFailure::Missing;
  std::string line = missing ? "no" : "corrupt";
  line += " codex shelf at ";
  appendDisplayText(line, path);
  line += " — run `sorvik index --shelf` (or `voka codex build`) to ";
  line += missing ? "build" : "rebuild";
  line += " it";
  failUsage(line);
}

// Rebuilding cannot put a shelf inside a file: the message names what is in
// the way instead.
[[noreturn]] void failNoShelfInStateFile(std::string_view path, const StateDirFile& dir) {
  failUsage("no codex shelf at ", path, " — " + stateDirIsAFileText(dir) + "\n" + std::string(stateDirIsAFileNote(dir)));
}

// Nor over a directory, which is the user's to move: unreadable, as `status`
// calls it, with what stands there and what to do first.
[[noreturn]] void failShelfPathIsADirectory(std::string_view path) {
  failUsage("unreadable codex shelf at ", path,
            " — it is a directory, not a codex shelf\n" +
                artifactPathIsADirectoryNote("run `sorvik index --shelf` (or `voka codex build`) to build it"));
}

struct QuoteArgs {
  std::string_view query;
  bool json = false;
};

// Exactly one positional word is taken as the query; a second one is a usage error. --json counts
// anywhere before "--". After "--", even "--json" is the query.
QuoteArgs parseQuoteArgs(VerbArgs args) {
  if (args.empty()) failQuoteUsage();
  QuoteArgs parsed;
  bool positional_only = false;
  bool have_query = false;
  for (std::string_view arg : args) {
    if (!positional_only && arg == "--json") {
      parsed.json = true;
      continue;
    }
    if (!positional_only && arg == "--") {
      positional_only = true;
      continue;
    }
    if (have_query) failQuoteUsage();
    parsed.query = arg;
    have_query = true;
  }
  if (!have_query) failQuoteUsage();
  if (parsed.query.empty()) failQuoteEmpty();
  return parsed;
}

void writeShelfStaleNote(std::uint64_t changed) {
  std::string line = "quote: ";
  appendUnsignedDecimal(line, changed);
  line += " file(s) changed since the shelf was built — `sorvik index --shelf` refreshes\n";
  writeDiagnostic(line);
}

// If the roots cannot be resolved, the note is skipped silently unless the charter refused the
// run.
void checkShelfFreshness(const CodexShelf& shelf) {
  Result<std::vector<std::string>> roots = resolveCorpusRoots();
  if (!roots) {
    exitIfCharterRefused();
    return;
  }
  std::vector<std::string_view> views(roots->begin(), roots->end());
  // The shelf's build time is passed as a signed count of nanoseconds.
  Result<std::uint64_t> changed = countChangedFiles(views, static_cast<std::int64_t>(shelf.build_time_ns));
  exitIfCharterRefused();
  if (!changed) {
    // The answer stands; only its freshness could not be told.
    writeDiagnostic("quote: files changed since the shelf was built could not be counted (" +
                    std::string(errorName(changed.error())) + ")\n");
    return;
  }
  if (*changed > 0) writeShelfStaleNote(*changed);
}

void traceQuoteLoad(const CodexShelf& shelf, double load_ms, double parse_ms, bool run_json) {
  std::string line;
  if (traceRecordsJson(run_json)) {
    JsonRow(line)
        .text("verb", "quote")
        .count("shelf_files", shelf.paths.size())
        .fixed("load_ms", load_ms, 0)
        .fixed("parse_ms", parse_ms, 2)
        .end();
  } else {
    line = "quote: ";
    appendUnsignedDecimal(line, shelf.paths.size());
    line += " files in shelf · load ";
    appendFixed(line, load_ms, 0);
    line += " ms · parse ";
    appendFixed(line, parse_ms, 2);
    line += " ms\n";
  }
  writeDiagnostic(line);
}

// Error mapping: Corrupt fails as corrupt. IsDir gets the directory message. NotDir gets the
// state-file message only when a state dir is a file. Any other failure is reported as a missing
// shelf.
CodexShelf loadShelfOrExit(std::string_view path) {
  Result<CodexShelf> shelf = openCodexShelf(path);
  if (shelf) return std::move(*shelf);
  if (shelf.error() == Error::Corrupt) failShelfUnusable(ShelfFailure::Corrupt, path);
  if (shelf.error() == Error::IsDir) failShelfPathIsADirectory(path);
  if (auto dir = shelf.error() == Error::NotDir ? stateDirThatIsAFile() : std::nullopt)
    failNoShelfInStateFile(path, *dir);
  failShelfUnusable(ShelfFailure::Missing, path);
}

// The shelf file holding the phrase's first occurrence in suffix order.
std::optional<std::string_view> phraseSource(const CodexShelf& shelf, const QuotePhrase& phrase) {
  // Escapes have no occurrence and so no source; they print as "(not in corpus)" or as a null
  // source in JSON.
  if (phrase.occurrences == 0 || shelf.paths.empty()) return std::nullopt;
  // The phrase's first suffix-array row is turned into a text position, and that position into the
  // index of the shelf file that holds it.
  std::optional<std::uint32_t> position = locateRow(shelf.codex, phrase.first_row);
  if (!position) return std::nullopt;
  return shelf.paths[fileOfPosition(shelf, *position)];
}

}  // namespace

// Works from the end of the query. Starting from the full interval [0, n), it extends one byte at
// a time to the left with backwardStep while the interval stays non-empty, so each phrase is the
// longest suffix of query[0, end) that occurs in the codex. A byte that occurs nowhere becomes a
// one-byte escape with 0 occurrences. Example: "abX" where "ab" occurs and "X" does not: the
// escape {2, 1} is found first, then "ab" at {0, 2}, and the reversal gives [ab, X].
std::vector<QuotePhrase> crossParseQuote(const Codex& codex, std::string_view query) {
  std::vector<QuotePhrase> phrases;
  std::size_t end = query.size();
  while (end > 0) {
    SaInterval interval{0, codex.n};
    std::size_t start = end;
    for (std::size_t p = end; p-- > 0;) {
      SaInterval next = backwardStep(codex, interval, static_cast<std::uint8_t>(query[p]));
      if (next.empty()) break;
      interval = next;
      start = p;
    }
    if (start < end) {
      phrases.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                         static_cast<std::uint32_t>(interval.width()), static_cast<std::uint32_t>(interval.lo)});
      end = start;
    } else {
      phrases.push_back({static_cast<std::uint32_t>(end - 1), 1, 0, 0});
      end -= 1;
    }
  }
  std::reverse(phrases.begin(), phrases.end());
  return phrases;
}

double quotePhraseBits(const QuotePhrase& phrase, std::uint64_t n) {
  // The length is priced as 2·log2(length+1)+1. A 3-byte phrase costs 2·2+1 = 5 bits.
  double length_bits = 2 * std::log2(static_cast<double>(phrase.length) + 1) + 1;
  // An escape adds a flat 8 bits for its byte, so a one-byte escape costs 3+8 = 11 bits.
  if (phrase.occurrences == 0) return length_bits + 8;
  // A quoted phrase adds log2(n/occurrences). With n = 1024 and 4 occurrences that is 8, so a
  // 3-byte phrase costs 13 bits.
  return length_bits + std::log2(static_cast<double>(n) / static_cast<double>(phrase.occurrences));
}

QuoteTotals sumQuote(const std::vector<QuotePhrase>& phrases, std::uint64_t n, std::uint64_t query_bytes) {
  QuoteTotals totals;
  totals.query_bytes = query_bytes;
  totals.phrases = phrases.size();
  for (const QuotePhrase& phrase : phrases) {
    totals.bits += quotePhraseBits(phrase, n);
    if (phrase.occurrences == 0) ++totals.escapes;
    else totals.quoted_bytes += phrase.length;
  }
  return totals;
}

std::string formatQuoteAnswer(const CodexShelf& shelf, std::string_view query,
                              const std::vector<QuotePhrase>& phrases, bool json) {
  std::uint64_t n = shelf.codex.n;
  QuoteTotals totals = sumQuote(phrases, n, query.size());
  // An empty query is refused during parsing; the floor of 1 still keeps the division off zero.
  double per_byte = totals.bits / static_cast<double>(std::max<std::uint64_t>(totals.query_bytes, 1));
  std::string out;
  if (json) {
    JsonRow(out)
        .count("schema_version", 1)
        .fixed("bits", totals.bits, 1)
        .fixed("bits_per_byte", per_byte, 3)
        .count("phrases", totals.phrases)
        .count("escapes", totals.escapes)
        .count("quoted_bytes", totals.quoted_bytes)
        .count("query_bytes", totals.query_bytes)
        .end();
  } else {
    appendFixed(out, totals.bits, 1);
    out += " bits · ";
    appendFixed(out, per_byte, 3);
    out += " bits/byte · ";
    appendUnsignedDecimal(out, totals.phrases);
    out += " phrase(s), ";
    appendUnsignedDecimal(out, totals.escapes);
    out += " escape(s) · ";
    appendUnsignedDecimal(out, totals.quoted_bytes);
    out += " bytes quoted\n";
  }

  for (const QuotePhrase& phrase : phrases) {
    std::string_view text = query.substr(phrase.start, phrase.length);
    std::optional<std::string_view> source = phraseSource(shelf, phrase);
    if (json) {
      JsonRow row(out);
      row.text("text", text).count("occurrences", phrase.occurrences).fixed("bits", quotePhraseBits(phrase, n), 1);
      if (source) {
        row.text("source", *source);
      } else {
        row.raw("source", "null");
      }
      row.end();
      continue;
    }
    std::string count;
    appendUnsignedDecimal(count, phrase.occurrences);
    // The count is right-aligned in 8 columns: 42 gets six spaces before it. The phrase text is
    // then written as a JSON string, so any byte in it stays on its row.
    if (count.size() < 8) out.append(8 - count.size(), ' ');
    out += count;
    out += "×  ";
    appendJsonString(out, text);
    writeLabelLine(out, source ? unitLabelLinkTarget(*source) : std::string(kNotInCorpus));
  }
  return out;
}

// Implicit roots are checked before the shelf is loaded. t0 to t1 times the load, and t1 to t2
// times the parse and the formatting.
Error runQuote(VerbArgs args) {
  QuoteArgs parsed = parseQuoteArgs(args);
  exitIfImplicitRootsGone();
  std::uint64_t t0 = monotonicNs();

  CodexShelf shelf = loadShelfOrExit(codexShelfPath());
  std::uint64_t t1 = monotonicNs();

  std::vector<QuotePhrase> phrases = crossParseQuote(shelf.codex, parsed.query);
  std::string answer = formatQuoteAnswer(shelf, parsed.query, phrases, parsed.json);
  std::uint64_t t2 = monotonicNs();
  writeBudgeted(answer);
  finishOutput();

  checkShelfFreshness(shelf);
  traceQuoteLoad(shelf, msBetween(t0, t1), msBetween(t1, t2), parsed.json);
  return Error::None;
}

}  // namespace sorvik
