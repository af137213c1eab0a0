// The closing word of a query verb: a headline on standard error that says
// what was found for which probe, at most three note and next-step lines when
// the answer is thin, and the shared end-of-run exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik {

struct VerdictRecord {
  double best = 0;  // distance, gap, gain or explained share, by channel
  bool has_best = false;
  std::uint64_t rows = 0;
  std::uint64_t scored = 0;
  std::uint64_t withheld = 0;  // rows held back by --min-grade
  std::string_view noun;       // empty: the channel's own word
  std::uint8_t channel = 0;
  std::uint8_t min_grade = 0;
  bool min_grade_set = false;
  bool roots_given = false;
  bool matching = false;
};

enum class NoteKind : std::uint8_t { Note, Try };

// "sorvik: "
void appendNamePrefix(std::string& out, std::string_view name);
// "sorvik: note: "
void appendNotePrefix(std::string& out, std::string_view name, std::string_view word);

// Appends "sorvik: note: <text>" or "sorvik: try <text>" while the line
// budget lasts, and spends one line of it.
void writeNote(std::string& block, int& budget, NoteKind kind, std::string_view text);
void noteWidestGap(std::string& block, int& budget, double gap);
void noteBestGain(std::string& block, int& budget, double gain);
void notePicksExplain(std::string& block, int& budget, double share);

// The verdict block for the run, empty when the run needs none or hints are off.
std::string verdictBlock(std::string_view probe, const VerdictRecord& record);
// Writes the block to standard error in one locked write.
void writeVerdict(std::string_view probe, const VerdictRecord& record);

// Ends the run: offers the captured answer to the keep with this status, then
// exits with it.
[[noreturn]] void exitWithStatus(std::uint8_t status);

}  // namespace sorvik
