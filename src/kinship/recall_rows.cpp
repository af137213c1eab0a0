#include "kinship/recall_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/diagnostics.h"
#include "output/hyperlinks.h"

namespace sorvik {
namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";

void appendJsonFixed(std::string& out, double value, int decimals) {
  if (std::isnan(value)) {
    out += "null";
  } else {
    appendFixed(out, value, decimals);
  }
}

void appendCount(std::string& out, std::uint64_t value, std::string_view label) {
  appendUnsignedDecimal(out, value);
  out += label;
}

void appendJsonKey(std::string& out, std::string_view key) {
  out += ",\"";
  out += key;
  out += "\":";
}

}  // namespace

Grade recallGrade(double gain) { return gradeOf(channel::kRecall, gain); }

void writeRecallRow(std::string& rows, bool json, std::string_view path, double gain,
                    const CrossParseCost& cost, double bits_saved) {
  if (!json) {
    writeRecallRowText(rows, gain, path);
    return;
  }
  rows += "{\"unit\":";
  appendJsonString(rows, path);
  appendJsonKey(rows, "gain");
  appendJsonFixed(rows, gain, 4);
  appendJsonKey(rows, "grade");
  appendJsonString(rows, gradeName(recallGrade(gain)));
  appendJsonKey(rows, "cost_bits");
  appendJsonFixed(rows, cost.bits, 1);
  appendJsonKey(rows, "bits_saved");
  appendJsonFixed(rows, bits_saved, 1);
  appendJsonKey(rows, "factors");
  appendUnsignedDecimal(rows, cost.factors);
  appendJsonKey(rows, "literals");
  appendUnsignedDecimal(rows, cost.literals);
  rows += "}\n";
}

void writeRecallRowText(std::string& rows, double gain, std::string_view label) {
  appendFixed(rows, gain, 4);
  rows += "  ";
  rows += unitLabelLinkTarget(label);
  rows += '\n';
}

std::string recallSummaryText(const RecallSummary& s) {
  std::string out = "similar: ";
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
  std::string out = "{\"verb\":\"similar\",\"probe\":";
  appendJsonString(out, s.probe);
  out += ",\"channel\":\"recall\"";
  appendJsonKey(out, s.road == RecallRoad::Matching ? "matched" : "indexed_files");
  appendUnsignedDecimal(out, s.files);
  if (s.road == RecallRoad::Warm) {
    appendJsonKey(out, "candidates");
    appendUnsignedDecimal(out, s.candidates);
    appendJsonKey(out, "refreshed");
    appendUnsignedDecimal(out, s.refreshed);
  }
  appendJsonKey(out, "hits");
  appendUnsignedDecimal(out, s.hits);
  if (s.road == RecallRoad::Corpus) {
    appendJsonKey(out, "index_ms");
    appendFixed(out, s.index_ms, 0);
    appendJsonKey(out, "query_ms");
  } else {
    appendJsonKey(out, "ms");
  }
  appendFixed(out, s.ms, 0);
  out += "}\n";
  return out;
}

void writeRecallSummary(const RecallSummary& summary, bool run_json) {
  writeDiagnostic(traceRecordsJson(run_json) ? recallSummaryJson(summary) : recallSummaryText(summary));
}

}  // namespace sorvik
