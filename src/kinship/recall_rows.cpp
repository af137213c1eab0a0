/*
 * Formats the recall channel's output: one ranked row per unit, either as an NDJSON row or as a
 * text line, and a closing summary for a run. The summary's fields depend on the road taken. The
 * matching road reports matched files, the warm road also reports candidates and refreshed
 * entries, and the corpus road splits its time into index and query. writeRecallSummary picks JSON
 * or text through traceRecordsJson and hands the string to the diagnostic stream.
 */
#include "kinship/recall_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/diagnostics.h"
#include "output/hyperlinks.h"
#include "platform/number_text.h"
#include "output/json_row.h"

namespace sorvik {
namespace {

// The separator placed between the fields of the text summary.
constexpr std::string_view kDot = " \xC2\xB7 ";

// Appends the number in decimal, then the label as given. The label carries its own leading space,
// so 3 with " hit(s)" gives "3 hit(s)".
void appendCount(std::string& out, std::uint64_t value, std::string_view label) {
  appendUnsignedDecimal(out, value);
  out += label;
}

}  // namespace

Grade recallGrade(double gain) { return gradeOf(channel::kRecall, gain); }

// Only the JSON row carries the cost and bits_saved; the text line shows just the gain and the
// path.
void writeRecallRow(std::string& rows, bool json, std::string_view path, double gain,
                    const CrossParseCost& cost, double bits_saved) {
  if (!json) {
    writeRecallRowText(rows, gain, path);
    return;
  }
  // The gain is written with 4 decimals, and the cost bits and bits saved with 1 each, next to the
  // grade's name and the factor and literal counts.
  JsonRow(rows)
      .text("unit", path)
      .fixedOrNull("gain", gain, 4)
      .text("grade", gradeName(recallGrade(gain)))
      .fixedOrNull("cost_bits", cost.bits, 1)
      .fixedOrNull("bits_saved", bits_saved, 1)
      .count("factors", cost.factors)
      .count("literals", cost.literals)
      .end();
}

void writeRecallRowText(std::string& rows, double gain, std::string_view label) {
  appendFixed(rows, gain, 4);
  rows += "  ";
  rows += unitLabelLinkTarget(label);
  rows += '\n';
}

std::string recallSummaryText(const RecallSummary& s) {
  std::string out = "similar: ";
  // Each road reads only its own counts from the summary; the fields of the other roads are
  // ignored.
  switch (s.road) {
    case RecallRoad::Matching:
      appendCount(out, s.files, " matching file(s)");
      break;
    case RecallRoad::Warm:
      appendCount(out, s.files, " files indexed");
      out += kDot;
      appendCount(out, s.candidates, " candidate(s)");
      out += kDot;
      appendCount(out, s.refreshed, " refreshed");
      break;
    case RecallRoad::Corpus:
      appendCount(out, s.files, " files indexed");
      break;
  }
  out += kDot;
  appendCount(out, s.hits, " hit(s)");
  out += kDot;
  out += "recall";
  out += kDot;
  // On the corpus road, ms is the query time and is labelled as such after the index time. With
  // index_ms 120 and ms 8, the text ends "index 120 ms", then the separator, then "query 8 ms" and
  // a newline.
  if (s.road == RecallRoad::Corpus) {
    out += "index ";
    appendFixed(out, s.index_ms, 0);
    out += " ms";
    out += kDot;
    out += "query ";
  }
  appendFixed(out, s.ms, 0);
  out += " ms\n";
  return out;
}

std::string recallSummaryJson(const RecallSummary& s) {
  std::string out;
  JsonRow row(out);
  row.text("verb", "similar").text("probe", s.probe).text("channel", "recall");
  // The files count is keyed "matched" on the matching road and "indexed_files" on the other two.
  row.count(s.road == RecallRoad::Matching ? "matched" : "indexed_files", s.files);
  if (s.road == RecallRoad::Warm) row.count("candidates", s.candidates).count("refreshed", s.refreshed);
  row.count("hits", s.hits);
  // The corpus road splits its time into index_ms and query_ms; the other roads write a single
  // "ms".
  if (s.road == RecallRoad::Corpus) {
    row.fixed("index_ms", s.index_ms, 0).fixed("query_ms", s.ms, 0);
  } else {
    row.fixed("ms", s.ms, 0);
  }
  row.end();
  return out;
}

// traceRecordsJson(run_json) decides the form, so the run's JSON flag alone does not choose it.
void writeRecallSummary(const RecallSummary& summary, bool run_json) {
  writeDiagnostic(traceRecordsJson(run_json) ? recallSummaryJson(summary) : recallSummaryText(summary));
}

}  // namespace sorvik
