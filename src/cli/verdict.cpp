/*
 * Builds the closing verdict of a query run and ends the process. verdictBlock decides from the
 * VerdictRecord whether a block is needed, writes the headline, then spends a budget of three note
 * and try lines chosen by --matching, by a custom noun or by the channel. writeNote is where that
 * budget is checked and spent, so lines past it are dropped. closeKinshipRun writes the block,
 * then leaves through exitWithStatus when no row was written.
 */
#include "cli/verdict.h"

#include <algorithm>
#include <cstdio>

#include "platform/stdio.h"
#include "cli/process_exit.h"
#include "config/display_text.h"
#include "config/diagnostics.h"
#include "fingerprint/grade.h"
#include "cli/keep.h"
#include "output/output.h"
#include "platform/number_text.h"
#include "cli/output_status.h"

namespace sorvik {
namespace {

constexpr std::string_view kProgram = "sorvik";
constexpr std::string_view kSeparator = " \xC2\xB7 ";
// The headline quotes at most this many bytes of the probe, then a marker.
constexpr std::size_t kProbeQuoteBytes = 64;

// Used when the record carries no noun of its own.
std::string_view defaultNoun(std::uint8_t code) {
  if (code == channel::kRecall) return "source";
  if (code == channel::kPack) return "picks";
  return "kin";
}

bool isDistanceChannel(std::uint8_t code) {
  return code == channel::kCopies || code == channel::kShapes || code == channel::kAny;
}

// State 'A' (no rows) reads "no <noun>", 'B' (rows, thin best) "no strong <noun>", 'C' the row
// count; e.g. rows 5 in state C gives "sorvik: 5 kin for '...'". Best, scored and withheld parts
// appear only when present or nonzero.
void appendHeadline(std::string& block, std::string_view probe, const VerdictRecord& r, char state, Grade grade) {
  std::string_view noun = r.noun.empty() ? defaultNoun(r.channel) : r.noun;
  appendNamePrefix(block, kProgram);
  if (state == 'A') {
    block += "no ";
  } else if (state == 'B') {
    block += "no strong ";
  } else {
    appendUnsignedDecimal(block, r.rows);
    block += ' ';
  }
  block += noun;
  block += " for '";
  if (probe.size() > kProbeQuoteBytes) {
    appendDisplayText(block, probe.substr(0, kProbeQuoteBytes));
    block += "\xE2\x80\xA6";
  } else {
    appendDisplayText(block, probe);
  }
  block += '\'';
  if (r.has_best) {
    block += kSeparator;
    // Distance channels score closeness, so their best value is labelled "nearest".
    block += isDistanceChannel(r.channel) ? "nearest " : "best ";
    appendFixed(block, r.best, 4);
    block += " (";
    block += gradeName(grade);
    block += ')';
  }
  if (r.scored > 0) {
    block += kSeparator;
    appendUnsignedDecimal(block, r.scored);
    block += " scored";
  }
  if (r.withheld > 0) {
    block += kSeparator;
    appendUnsignedDecimal(block, r.withheld);
    block += " withheld";
  }
  block += '\n';
}

// What to try next when the channel itself explains a thin answer.
void appendChannelLines(std::string& block, int& budget, const VerdictRecord& r) {
  // With the full budget of 3, a recall run whose best is under 0.3 spends it on one note and two
  // tries, so the roots line at the end is dropped.
  switch (r.channel) {
    case channel::kTwins:
      if (r.has_best && r.best < 0.15) noteWidestGap(block, budget, r.best);
      writeNote(block, budget, NoteKind::Try,
                "--as copies \xE2\x80\x94 no shared skeleton here; verbatim duplication may still exist");
      break;
    case channel::kRecall:
      if (r.has_best && r.best < 0.3) noteBestGain(block, budget, r.best);
      writeNote(block, budget, NoteKind::Try,
                "fewer, more specific words \xE2\x80\x94 a short query is cheap to explain anywhere, "
                "which reads as weak everywhere");
      writeNote(block, budget, NoteKind::Try,
                "sorvik patterns -e '<a literal you expect>' \xE2\x80\x94 an exact miss is a faster answer than "
                "a weak gain");
      break;
    case channel::kPack:
      if (r.has_best) notePicksExplain(block, budget, r.best);
      writeNote(block, budget, NoteKind::Try,
                "the words the answer would use, not the words the question uses \xE2\x80\x94 an aspect no "
                "file holds is priced out, not searched harder");
      writeNote(block, budget, NoteKind::Try,
                "sorvik similar '<text>' \xE2\x80\x94 rank single files by coding gain when no SET covers "
                "the question");
      break;
    case channel::kCopies:
    case channel::kShapes:
    case channel::kAny:
      // For distance channels best is the nearest row, so past 0.5 every row is past it.
      if (r.has_best && r.best > 0.5)
        writeNote(block, budget, NoteKind::Note,
                  "every row is past 0.50 \xE2\x80\x94 shares style, not substance");
      if (r.channel == channel::kCopies) {
        writeNote(block, budget, NoteKind::Try,
                  "--as twins \xE2\x80\x94 byte kinship cannot see a shared skeleton that renamed its "
                  "vocabulary");
        writeNote(block, budget, NoteKind::Try,
                  "--as any \xE2\x80\x94 score the closest of either channel instead of bytes alone");
      } else if (r.channel == channel::kShapes) {
        writeNote(block, budget, NoteKind::Try,
                  "--as twins \xE2\x80\x94 rank by how much MORE shape than vocabulary a pair shares");
      } else {
        writeNote(block, budget, NoteKind::Try,
                  "--as twins \xE2\x80\x94 score how much MORE shape than vocabulary a pair shares");
      }
      break;
    default:
      break;
  }
  if (r.roots_given)
    writeNote(block, budget, NoteKind::Try,
              "a wider scope \xE2\x80\x94 drop the ROOT args to score the whole corpus");
}

}  // namespace

void appendNamePrefix(std::string& out, std::string_view name) {
  out += name;
  out += ": ";
}

void appendNotePrefix(std::string& out, std::string_view name, std::string_view word) {
  appendNamePrefix(out, name);
  out += word;
  out += ' ';
}

// Callers offer lines in priority order and the spent budget silently cuts the rest.
void writeNote(std::string& block, int& budget, NoteKind kind, std::string_view text) {
  if (budget <= 0) return;
  if (kind == NoteKind::Note)
    appendNotePrefix(block, kProgram, "note:");
  else
    appendNotePrefix(block, kProgram, "try");
  block += text;
  block += '\n';
  --budget;
}

void noteWidestGap(std::string& block, int& budget, double gap) {
  std::string text = "the widest gap was ";
  appendFixed(text, gap, 4);
  text += ", under the 0.15 floor where a shared skeleton stops being sample noise";
  writeNote(block, budget, NoteKind::Note, text);
}

void noteBestGain(std::string& block, int& budget, double gain) {
  std::string text = "the best gain was ";
  appendFixed(text, gain, 4);
  text += " \xE2\x80\x94 this corpus has no cheaper way to say it than from scratch";
  writeNote(block, budget, NoteKind::Note, text);
}

void notePicksExplain(std::string& block, int& budget, double share) {
  std::string text = "the picks explain ";
  // share is a fraction: 0.12 prints as "12".
  appendFixed(text, share * 100, 0);
  text += "% of the priced query \xE2\x80\x94 nothing here is really about it";
  writeNote(block, budget, NoteKind::Note, text);
}

std::string verdictBlock(std::string_view probe, const VerdictRecord& r) {
  // Without a best score there is no grade, and the run never counts as thin.
  Grade grade = r.has_best ? gradeOf(r.channel, r.best) : Grade::None;
  bool thin = r.has_best && (grade == Grade::Weak || grade == Grade::None);
  // Only rows with nothing withheld and a best that is not thin skip the verdict; rows 4 with
  // grade Weak still get state B.
  if (r.rows > 0 && r.withheld == 0 && !thin) return {};
  if (!hintsEnabled()) return {};
  // Zero rows is state A whatever the best score.
  char state = r.rows == 0 ? 'A' : thin ? 'B' : 'C';

  std::string block;
  appendHeadline(block, probe, r, state, grade);
  int budget = 3;
  // This note is written directly, so it charges the budget by setting it to 2.
  if (r.min_grade_set && r.withheld > 0) {
    appendNotePrefix(block, kProgram, "note:");
    appendUnsignedDecimal(block, r.withheld);
    block += " row(s) scored below --min-grade ";
    // Clamped so gradeName never gets a value above 4.
    block += gradeName(static_cast<Grade>(std::min<std::uint8_t>(r.min_grade, 4)));
    block += "; the best was ";
    block += gradeName(grade);
    block += '\n';
    budget = 2;
  }
  // State C reaches here only with withheld rows, so it gets no next-step lines.
  if (state == 'C') return block;
  // --matching wins over a custom noun; either replaces the channel advice.
  if (r.matching) {
    writeNote(block, budget, NoteKind::Try,
              "a wider --matching pattern \xE2\x80\x94 kinship was scored only inside the exact match");
    writeNote(block, budget, NoteKind::Note,
              "drop --matching to ask the same question of the whole scope");
  } else if (!r.noun.empty()) {
    writeNote(block, budget, NoteKind::Note, "every unit in scope has a relative at this threshold");
    writeNote(block, budget, NoteKind::Try,
              "a tighter threshold \xE2\x80\x94 raise the bar for what counts as kin, then ask again");
  } else {
    appendChannelLines(block, budget, r);
  }
  return block;
}

void writeVerdict(std::string_view probe, const VerdictRecord& record) {
  std::string block = verdictBlock(probe, record);
  if (!block.empty()) writeDiagnostic(block);
}

// An error returns before anything is written; with zero rows the verdict is written first, then
// the process exits with status 1.
Error closeKinshipRun(std::string_view probe, const Result<VerdictRecord>& verdict) {
  if (!verdict) return verdict.error();
  writeVerdict(probe, *verdict);
  if (verdict->rows == 0) exitWithStatus(1);
  return Error::None;
}

void exitWithStatus(std::uint8_t status) {
  // The keep sees the raw status before settleOutputStatus may change the exit status.
  offerToKeep(status);
  exitProcess(settleOutputStatus(status));
}

}  // namespace sorvik
