// The output side of the recall channel: the grade of a coding gain, one
// ranked row as text or NDJSON, and the closing summary of each road.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codex/cross_parse.h"
#include "fingerprint/grade.h"

namespace sorvik {

// The recall bands: 0.90 identical, 0.60 strong, 0.45 moderate, 0.30 weak.
Grade recallGrade(double gain);

// Appends one row: NDJSON when `json`, else the text line.
void writeRecallRow(std::string& rows, bool json, std::string_view path, double gain,
                    const CrossParseCost& cost, double bits_saved);
// "<gain>  <label>\n", the label hyperlinked when the run's posture says so.
void writeRecallRowText(std::string& rows, double gain, std::string_view label);

enum class RecallRoad : std::uint8_t { Matching, Warm, Corpus };

// What each road reports; a road reads only its own fields.
struct RecallSummary {
  RecallRoad road = RecallRoad::Corpus;
  std::string_view probe;
  std::uint64_t files = 0;       // matched (matching road) or indexed files
  std::uint64_t candidates = 0;  // warm road
  std::uint64_t refreshed = 0;   // warm road
  std::uint64_t hits = 0;
  double ms = 0;        // matching and warm roads; the query time on the corpus road
  double index_ms = 0;  // corpus road
};

std::string recallSummaryText(const RecallSummary& summary);
std::string recallSummaryJson(const RecallSummary& summary);
// The summary on the diagnostic stream, as JSON when trace records are.
void writeRecallSummary(const RecallSummary& summary, bool run_json);

}  // namespace sorvik
