// How an echoes answer reaches its reader: rows of the chosen shape (text or
// NDJSON) collected for one write, the phase traces, the summary line and
// the verdict facts the rows leave behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/scope.h"
#include "kinship/echoes_shapes.h"
#include "kinship/kinship_options.h"

namespace sorvik {

// The shape step's result; only the list of the options' shape is read.
struct EchoesAnswer {
  std::span<const EdgeRow> pairs;
  std::span<const EchoFamily> families;
  std::span<const NearestMiss> distinct;
};

struct EchoRowTally {
  std::uint64_t written = 0;
  std::uint64_t withheld = 0;  // by --min-grade
  double best = 0;
  bool has_best = false;
  // Where each written row ends in the buffer, and where the first row's
  // first line ends: a family spans lines, and the budget may cut only
  // between rows (writeBudgetedRows).
  std::vector<std::size_t> row_ends;
  std::size_t first_row_head = 0;
  std::uint64_t first_family_members = 0;
};

struct SurveyStats {
  double ms = 0;
  std::uint64_t candidates = 0;
  std::uint64_t edges = 0;
};

struct EchoesSummary {
  std::uint64_t units = 0;
  std::string_view unit_word;    // "file", "function", "match"
  std::string_view source_word;  // "atlas", "index", "live", "matched"
  std::uint64_t refreshed = 0;
  std::uint64_t candidates = 0;
  std::uint64_t edges = 0;
  std::uint64_t results = 0;     // before --top, --min-grade and the existence check
  std::string_view shape_word;   // "pairs", "families", "distinct"
  double ms = 0;
};

std::string_view shapeWord(EchoShape shape);

// Appends the rows of the options' shape, at most `top` of them, leaving out
// rows whose files are gone (atlas and index scopes) and withholding pairs
// and families graded below --min-grade.
EchoRowTally writeEchoRows(std::string& out, const EchoesAnswer& answer, const KinshipOptions& options,
                           const ResolvedScope& scope);

// Under the query lens: "echoes phase: resolve|bytes <ms> ms" and
// "echoes phase: survey <ms> ms · <n> candidates · <n> edges".
void traceEchoesResolve(double ms);
void traceEchoesBytes(double ms);
void traceEchoesSurvey(const SurveyStats& stats);

std::string echoesSummaryText(const EchoesSummary& summary);
std::string echoesSummaryJson(const EchoesSummary& summary, std::string_view channel_name, double floor);
void writeEchoesSummary(const EchoesSummary& summary);

}  // namespace sorvik
