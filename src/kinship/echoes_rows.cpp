/*
 * Turns an echoes answer into output text. writeEchoRows walks only the list that matches the
 * options' shape, skips rows whose unit files no longer exist, grades pairs and families and
 * withholds those below the minimum grade, and appends each surviving row as text or as one JSON
 * object. While writing, it records in an EchoRowTally where every row ends and where the first
 * row's first line ends, so a later step can cut the buffer only between rows. The remaining
 * functions format the phase traces, which go out only when the query lens and diagnostics are
 * both on, and the closing summary as text or JSON.
 */
#include "kinship/echoes_rows.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "kinship/channels.h"
#include "platform/fs.h"
#include "config/diagnostics.h"
#include "output/hyperlinks.h"
#include "output/label_line.h"
#include "platform/number_text.h"
#include "output/json_row.h"

namespace sorvik {
namespace {

// Separator placed between fields in text rows, phase traces and the summary line.
constexpr std::string_view kDot = " \xC2\xB7 ";
// Printed in place of the nearest unit's label when the nearest-miss search found no measurable
// unit.
constexpr std::string_view kNoNearest = "\xE2\x80\x94";

// NaN scores print as the word nan; any other value gets four decimals, the same precision the
// JSON rows use.
void appendScoreText(std::string& out, double value) {
  if (std::isnan(value))
    out += "nan";
  else
    appendFixed(out, value, 4);
}

void appendDisplayLabel(std::string& out, std::string_view label) { out += unitLabelLinkTarget(label); }

// Writes both distances in parentheses through appendScoreText, so a missing table shows as nan;
// the two trailing spaces separate them from the labels that follow.
void appendTextDistances(std::string& out, double bytes, double structure) {
  out += "(bytes ";
  appendScoreText(out, bytes);
  out += kDot;
  out += "structure ";
  appendScoreText(out, structure);
  out += ")  ";
}

// JSON counterpart of appendTextDistances: the same two values under the keys bytes and structure,
// four decimals each.
void addJsonDistances(JsonRow& row, double bytes, double structure) {
  row.fixedOrNull("bytes", bytes, 4).fixedOrNull("structure", structure, 4);
}

// Atlas and index rows may name files deleted since they were recorded.
bool unitFilePresent(const ResolvedScope& scope, std::uint32_t unit) {
  // When readThisRun reports the scope's source, no stat is made and every unit counts as present.
  if (readThisRun(scope.source)) return true;
  // A unit with no recorded path counts as gone, so any row naming it is skipped.
  if (unit >= scope.paths.size()) return false;
  // Only a regular file counts as present; a failed stat or any other file kind makes the unit
  // absent.
  auto st = statPath(scope.paths[unit], true);
  return st && st->kind == FileKind::File;
}

void writePairRow(std::string& out, const EdgeRow& edge, const ResolvedScope& scope, const ChannelInfo& info,
                  Grade grade, bool json) {
  // edge.lo and edge.hi index scope.labels with no bound check, so every edge must name units
  // inside the scope.
  std::string_view a = scope.labels[edge.lo];
  std::string_view b = scope.labels[edge.hi];
  if (json) {
    JsonRow row(out);
    row.text("a", a).text("b", b).fixedOrNull(info.score_key, edge.score, 4);
    addJsonDistances(row, edge.byte_distance, edge.shape_distance);
    row.text("grade", gradeName(grade)).end();
    return;
  }
  appendScoreText(out, edge.score);
  out += "  ";
  appendTextDistances(out, edge.byte_distance, edge.shape_distance);
  appendDisplayLabel(out, a);
  out += "  ";
  appendDisplayLabel(out, b);
  out += '\n';
}

// In JSON, members is built as a JSON array string of labels in family order and attached raw; in
// text a head line carries size, repeated lines, score and grade, followed by either one brief
// tail or one label line per member.
void writeFamilyRow(std::string& out, const EchoFamily& family, const ResolvedScope& scope,
                    const ChannelInfo& info, Grade grade, const KinshipOptions& options) {
  if (options.json) {
    std::string members = "[";
    for (std::size_t k = 0; k < family.members.size(); ++k) {
      if (k > 0) members += ',';
      appendJsonString(members, scope.labels[family.members[k]]);
    }
    members += ']';
    JsonRow row(out);
    row.count("size", family.size).count("repeated_lines", family.repeated_lines);
    row.fixedOrNull(info.score_key, family.score, 4);
    addJsonDistances(row, family.bytes, family.structure);
    row.text("grade", gradeName(grade)).raw("members", members).end();
    return;
  }
  // Text head, e.g. a family of 3 repeating 120 lines reads 3x  ~120L and then the score and
  // grade; the ~nL part is left out when the count is zero.
  appendUnsignedDecimal(out, family.size);
  out += 'x';
  if (family.repeated_lines != 0) {
    out += "  ~";
    appendUnsignedDecimal(out, family.repeated_lines);
    out += 'L';
  }
  out += "  ";
  out += info.score_key;
  out += '=';
  appendScoreText(out, family.score);
  out += "  [";
  out += gradeName(grade);
  out += ']';
  // Brief mode keeps the row to one line: the first member's label and how many others, e.g. size
  // 4 gives (+3 more); it reads members.front(), so a family must not be empty.
  if (options.brief) {
    out += "  \xC2\xB7  ";
    appendDisplayLabel(out, scope.labels[family.members.front()]);
    out += "  (+";
    appendUnsignedDecimal(out, family.size - 1);
    out += " more)\n";
    return;
  }
  out += '\n';
  for (std::uint32_t member : family.members) writeLabelLine(out, unitLabelLinkTarget(scope.labels[member]));
}

void writeDistinctRow(std::string& out, const NearestMiss& miss, const ResolvedScope& scope, bool json) {
  std::string_view unit = scope.labels[miss.unit];
  // When found is false, miss.nearest is not a real unit, so kNoNearest is used instead of
  // indexing labels.
  std::string_view nearest = miss.found ? scope.labels[miss.nearest] : kNoNearest;
  if (json) {
    JsonRow row(out);
    row.text("unit", unit).text("nearest", nearest);
    addJsonDistances(row, miss.bytes, miss.structure);
    row.end();
    return;
  }
  appendDisplayLabel(out, unit);
  out += "\n  nearest miss  ";
  appendTextDistances(out, miss.bytes, miss.structure);
  if (miss.found)
    appendDisplayLabel(out, nearest);
  else
    out += kNoNearest;
  out += '\n';
}

// Grades a pair or family score, withholding it below --min-grade; true
// when the row is to be written.
bool gradeRow(EchoRowTally& tally, const KinshipOptions& options, double score, bool first_best_only,
              Grade& grade) {
  grade = gradeOf(options.channel, score);
  // The first graded row sets best even if it is then withheld; pairs arrive closest first, so
  // they keep that first score, while families are ordered by repeated lines and so each score is
  // compared through closerScore.
  if (!tally.has_best) {
    tally.best = score;
    tally.has_best = true;
  } else if (!first_best_only && closerScore(options.channel, score, tally.best)) {
    tally.best = score;
  }
  // Withheld rows are counted but not written, and they do not use up the top limit.
  if (options.min_grade && withheldBelow(grade, *options.min_grade)) {
    ++tally.withheld;
    return false;
  }
  return true;
}

void traceQueryLine(const std::string& line) {
  // Trace lines are written only when the query lens and diagnostics are both on.
  if (lensOn(lens::kQuery) && diagnosticsOn()) writeDiagnostic(line);
}

// E.g. phase resolve at 12.34 ms gives echoes phase: resolve 12.3 ms, with no newline; callers
// append it.
std::string phaseLine(std::string_view phase, double ms) {
  std::string line = "echoes phase: ";
  line += phase;
  line += ' ';
  appendFixed(line, ms, 1);
  line += " ms";
  return line;
}

}  // namespace

std::string_view shapeWord(EchoShape shape) {
  constexpr std::string_view kWords[] = {"pairs", "families", "distinct"};
  // The modulo keeps an out-of-range enum value from indexing past the three words.
  return kWords[static_cast<std::size_t>(shape) % std::size(kWords)];
}

EchoRowTally writeEchoRows(std::string& out, const EchoesAnswer& answer, const KinshipOptions& options,
                           const ResolvedScope& scope) {
  EchoRowTally tally;
  const ChannelInfo& info = channelInfo(options.channel);
  Grade grade = Grade::None;
  // Records where the row that began at start ends; for the first row it also records the end of
  // its first line, or the buffer end if the row has no newline, which for a multi-line family is
  // its head line.
  auto endRow = [&](std::size_t start) {
    if (tally.row_ends.empty()) {
      const std::size_t line_end = out.find('\n', start);
      tally.first_row_head = line_end == std::string::npos ? out.size() : line_end + 1;
    }
    tally.row_ends.push_back(out.size());
    ++tally.written;
  };
  switch (options.shape) {
    case EchoShape::Pairs:
      for (const EdgeRow& edge : answer.pairs) {
        // The limit counts written rows only, so rows that are skipped or withheld do not count
        // against top.
        if (tally.written >= options.top) break;
        if (!unitFilePresent(scope, edge.lo) || !unitFilePresent(scope, edge.hi)) continue;
        if (!gradeRow(tally, options, edge.score, true, grade)) continue;
        const std::size_t start = out.size();
        writePairRow(out, edge, scope, info, grade, options.json);
        endRow(start);
      }
      break;
    case EchoShape::Families:
      for (const EchoFamily& family : answer.families) {
        if (tally.written >= options.top) break;
        bool present = true;
        // A family is dropped whole if any one member's file is gone.
        for (std::uint32_t member : family.members) present = present && unitFilePresent(scope, member);
        if (!present) continue;
        if (!gradeRow(tally, options, family.score, false, grade)) continue;
        const std::size_t start = out.size();
        writeFamilyRow(out, family, scope, info, grade, options);
        // Checked before endRow pushes, so only the first written family sets this.
        if (tally.row_ends.empty()) tally.first_family_members = family.members.size();
        endRow(start);
      }
      break;
    case EchoShape::Distinct:
      // Distinct rows are not graded: they are never withheld and never set best.
      for (const NearestMiss& miss : answer.distinct) {
        if (tally.written >= options.top) break;
        if (!unitFilePresent(scope, miss.unit)) continue;
        const std::size_t start = out.size();
        writeDistinctRow(out, miss, scope, options.json);
        endRow(start);
      }
      break;
  }
  return tally;
}

// Each trace line gets its newline here because phaseLine leaves it off.
void traceEchoesResolve(double ms) { traceQueryLine(phaseLine("resolve", ms) + "\n"); }
void traceEchoesBytes(double ms) { traceQueryLine(phaseLine("bytes", ms) + "\n"); }

void traceEchoesSurvey(const SurveyStats& stats) {
  std::string line = phaseLine("survey", stats.ms);
  line += kDot;
  appendUnsignedDecimal(line, stats.candidates);
  line += " candidates";
  line += kDot;
  appendUnsignedDecimal(line, stats.edges);
  line += " edges\n";
  traceQueryLine(line);
}

// E.g. 40 units of the word file from source atlas start the line as echoes: 40 file(s) (atlas, 0
// refreshed), followed by the candidate, edge and row counts and whole milliseconds.
std::string echoesSummaryText(const EchoesSummary& s) {
  std::string line = "echoes: ";
  appendUnsignedDecimal(line, s.units);
  line += ' ';
  line += s.unit_word;
  line += "(s) (";
  line += s.source_word;
  line += ", ";
  appendUnsignedDecimal(line, s.refreshed);
  line += " refreshed)";
  line += kDot;
  appendUnsignedDecimal(line, s.candidates);
  line += " candidate(s)";
  line += kDot;
  appendUnsignedDecimal(line, s.edges);
  line += " edge(s)";
  line += kDot;
  appendUnsignedDecimal(line, s.results);
  line += ' ';
  line += s.shape_word;
  line += kDot;
  appendFixed(line, s.ms, 0);
  line += " ms\n";
  return line;
}

// The same facts as one JSON object, with the channel name and the floor at two decimals added;
// the result count goes under rows.
std::string echoesSummaryJson(const EchoesSummary& s, std::string_view channel_name, double floor) {
  std::string line;
  JsonRow(line)
      .text("verb", "echoes")
      .text("unit", s.unit_word)
      .count("units", s.units)
      .text("source", s.source_word)
      .count("refreshed", s.refreshed)
      .text("channel", channel_name)
      .text("shape", s.shape_word)
      .count("candidates", s.candidates)
      .count("edges", s.edges)
      .count("rows", s.results)
      .fixed("floor", floor, 2)
      .fixed("ms", s.ms, 0)
      .end();
  return line;
}

// The text summary goes to writeDiagnostic directly, with no lensOn or diagnosticsOn check here.
void writeEchoesSummary(const EchoesSummary& summary) { writeDiagnostic(echoesSummaryText(summary)); }

}  // namespace sorvik
