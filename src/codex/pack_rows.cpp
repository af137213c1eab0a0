/*
 * Formats the output of `pack`. writePackPick appends one row per pick to a caller's buffer,
 * either as aligned text or as a JSON object. The summary functions build the closing line, and
 * its fields depend on which road ran. Both row forms list a row's aspects by walking the explains
 * mask against the aspect span, so bit i of the mask names aspects[i]. writePackSummary chooses
 * text or JSON by whether trace records are JSON and sends the result to the diagnostic stream.
 */
#include "codex/pack_rows.h"

#include <vector>

#include "config/diagnostics.h"
#include "config/display_text.h"
#include "output/hyperlinks.h"
#include "output/json_row.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";

// Aspects past the 64th can never be marked, because the mask holds only 64 bits; the bound also
// keeps the shift defined.
bool explained(std::uint64_t mask, std::size_t i) { return i < 64 && (mask >> i & 1) != 0; }

void appendCount(std::string& out, std::uint64_t value, std::string_view label) {
  appendUnsignedDecimal(out, value);
  out += label;
}

// Builds a JSON array of strings: {"a","b"} gives ["a","b"], with each item escaped by
// appendJsonString, and an empty span gives [].
std::string jsonArray(std::span<const std::string_view> texts) {
  std::string out = "[";
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) out += ',';
    appendJsonString(out, texts[k]);
  }
  out += ']';
  return out;
}

// The output keeps the aspects' order, so mask 0b101 over three aspects yields the first and third
// texts.
std::vector<std::string_view> explainedTexts(std::span<const PackAspect> aspects, std::uint64_t mask) {
  std::vector<std::string_view> texts;
  for (std::size_t i = 0; i < aspects.size(); ++i)
    if (explained(mask, i)) texts.push_back(aspects[i].text);
  return texts;
}

// Aspects and patterns come from the command line and may hold any byte; a
// line end or an escape sequence in them must not split or restyle the row.
void writeTextRow(std::string& rows, std::span<const PackAspect> aspects, const PackRow& row) {
  rows += '+';
  appendFixed(rows, row.marginal, 1);
  rows += " bits  ";
  appendFixed(rows, row.coverage, 2);
  rows += "  ";
  rows += unitLabelLinkTarget(row.path);
  // The first aspect follows the path after two spaces, and each later one follows the separator.
  std::string_view before = "  ";
  for (std::string_view text : explainedTexts(aspects, row.explains)) {
    rows += before;
    appendDisplayText(rows, text);
    before = kDot;
  }
  if (!row.patterns.empty()) {
    rows += "  [";
    for (std::size_t k = 0; k < row.patterns.size(); ++k) {
      if (k > 0) rows += ", ";
      appendDisplayText(rows, row.patterns[k]);
    }
    rows += ']';
  }
  rows += '\n';
}

// The percent share, the priced bits and the aspect counts all roads report.
void appendShareTail(std::string& out, const PackSummary& s) {
  // The tail always ends with the separator, so each caller appends its timing straight after it.
  appendCount(out, s.picks, " pick(s) explain ");
  // Coverage is a fraction, so 0.437 prints as 43.7%.
  appendFixed(out, s.coverage * 100, 1);
  out += "% of ";
  appendFixed(out, s.priced_bits, 1);
  out += " priced bits";
  out += kDot;
  appendCount(out, s.glue, " glue");
  out += kDot;
  appendCount(out, s.foreign, " foreign aspect(s)");
  out += kDot;
}

}  // namespace

void writePackPick(std::string& rows, bool json, std::span<const PackAspect> aspects, const PackRow& row) {
  if (!json) {
    writeTextRow(rows, aspects, row);
    return;
  }
  JsonRow object(rows);
  // JSON gives coverage four places where the text row gives two, and it adds solo_coverage, which
  // the text row leaves out.
  object.count("rank", row.rank)
      .text("path", row.path)
      .fixed("marginal_bits", row.marginal, 1)
      .fixed("coverage", row.coverage, 4)
      .fixed("solo_coverage", row.solo_coverage, 4)
      .raw("explains", jsonArray(explainedTexts(aspects, row.explains)));
  // As in the text row, patterns is left out when no pattern admitted the file.
  if (!row.patterns.empty()) object.raw("patterns", jsonArray(row.patterns));
  object.end();
}

std::string packSummaryText(const PackSummary& s) {
  std::string out = "pack: ";
  if (s.road == PackRoad::Index) {
    appendCount(out, s.files, " files indexed");
    out += kDot;
    appendCount(out, s.candidates, " candidate(s)");
    out += kDot;
    appendCount(out, s.files_read, " read");
    out += kDot;
    appendCount(out, s.refreshed, " refreshed");
    out += kDot;
    appendShareTail(out, s);
  } else {
    appendCount(out, s.files, " files scanned");
    out += kDot;
    appendShareTail(out, s);
    out += "measure ";
    appendFixed(out, s.measure_ms, 0);
    out += " ms";
    out += kDot;
    out += "pack ";
  }
  // This shared close prints the whole run's time for the index road and the time after measuring
  // for the live road.
  appendFixed(out, s.ms, 0);
  out += " ms\n";
  return out;
}

std::string packSummaryJson(const PackSummary& s) {
  std::string out;
  JsonRow row(out);
  row.text("verb", "pack");
  if (s.road == PackRoad::Index) {
    row.count("indexed_files", s.files)
        .count("candidates", s.candidates)
        .count("pool", s.files_read)
        .count("refreshed", s.refreshed);
  } else {
    row.count("scanned_files", s.files);
  }
  row.count("picks", s.picks)
      .fixed("coverage", s.coverage, 4)
      .fixed("priced_bits", s.priced_bits, 1)
      .count("glue", s.glue)
      .count("foreign", s.foreign);
  // The index road reports a single time, while the live road splits it into measuring and
  // packing.
  if (s.road == PackRoad::Index) {
    row.fixed("ms", s.ms, 0);
  } else {
    row.fixed("measure_ms", s.measure_ms, 0).fixed("pack_ms", s.ms, 0);
  }
  row.end();
  return out;
}

// run_json goes through traceRecordsJson, so the summary takes the same format as the trace
// records.
void writePackSummary(const PackSummary& summary, bool run_json) {
  writeDiagnostic(traceRecordsJson(run_json) ? packSummaryJson(summary) : packSummaryText(summary));
}

}  // namespace sorvik
