// The process-wide standard-output sink, the result budget that keeps an
// agent's context window intact, and the answer capture the keep replays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sorvik {

inline constexpr std::uint64_t kDefaultOutputBudget = 102'400;

// Reads VOKA_UNCAP, VOKA_MAX_OUTPUT_TOKENS and VOKA_MAX_OUTPUT_BYTES; zeroes
// the counters. Called once per process, after the introspection answers.
void configureOutputBudget();

// Writes the bytes to standard output under the sink lock; true when every
// byte arrived. A zero-length write succeeds and writes nothing.
bool writeOutput(std::string_view bytes);
// What became of a write under the budget.
enum class BudgetedWrite : std::uint8_t {
  Written,  // every byte arrived (and was counted)
  Refused,  // the budget was already spent: nothing written, truncation noted
  Failed,   // standard output took the write only in part, or not at all
};
// The budget rule: drop the write once the budget is reached, else write it
// whole and count it. The test comes before the write, so one write may
// overshoot; bytes below the baseline (raiseOutputBaseline) do not count.
BudgetedWrite writeWithinBudget(std::string_view bytes);
void writeBudgetedAndFinish(std::string_view bytes);
// The replay rule, for a stored answer and for a verb's whole block of rows:
// cut at a line end near the budget, so one large write cannot pass it whole.
bool writeBudgeted(std::string_view bytes);

// The replay rule for rows of several lines, which a cut must not split.
// `row_ends` holds the offset just past each row, ascending. A block that
// does not fit the room left goes out up to the end of the last row that
// fits, and the output is marked truncated; when not even the first row fits,
// only its first `first_head` bytes go out (its head line) and the
// truncation note carries `head_detail` (what the cut left out). Answers the
// bytes written.
std::size_t writeBudgetedRows(std::string_view bytes, std::span<const std::size_t> row_ends,
                              std::size_t first_head, std::string_view head_detail);

void flushOutput();
// flushOutput, then the truncation note and hints, once per process.
void finishOutput();

// What the truncation hints may send the user to: only what the running verb
// takes, since a hint answered by "unknown flag" is worse than none. Set by
// main once the verb is known; until then the hints name no flag at all.
struct TruncationHints {
  std::string fewer_rows;  // flags that cut rows, e.g. "--top N / --min-grade G"
  std::string scope;       // what narrows the query, e.g. "ROOT args / --top N"
  bool roots = false;      // the verb takes ROOT arguments
};
void setTruncationHints(TruncationHints hints);

// Whether anything was dropped or cut by the budget so far.
bool outputTruncated();
// Why the first failed standard-output write failed, or None while every
// write arrived whole. Sticky for the process; the sink itself says nothing.
Error outputWriteFailure();

// The answer capture of a keep miss.
void armAnswerCapture();
// The captured bytes, or nothing when none was armed or the copy is torn.
std::optional<std::string> takeAnswerCapture();

bool hintsEnabled();
std::string noteTruncatedByBudget(std::uint64_t tokens, std::uint64_t bytes);
std::string noteTruncatedAtCeiling(std::uint64_t bytes);

// Bytes the search service's printers exempt from the budget.
void raiseOutputBaseline(std::uint64_t exempt_total);
// For a writer that stops before the budget refuses its write: note the
// truncation as a refused write would.
void markOutputTruncated();

struct OutputBudgetState {
  std::uint64_t budget;
  bool uncapped;
  // The budget is an explicit VOKA_MAX_OUTPUT_BYTES, which VOKA_UNCAP keeps.
  bool byte_capped;
  std::uint64_t written;
  std::uint64_t baseline;
  bool truncated;
  bool noted;
};
OutputBudgetState outputBudgetState();

// Tests only: redirect the sink's target and reset the budget to its load state.
using OutputTarget = bool (*)(std::string_view bytes);
void setOutputTargetForTest(OutputTarget target);
void resetOutputForTest();

}  // namespace sorvik
