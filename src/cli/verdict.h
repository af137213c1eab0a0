// The closing word of a query verb: a headline on standard error that says
// what was found for which probe, at most three note and next-step lines when
// the answer is thin, and the shared end-of-run exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kinship/verdict_record.h"
#include "platform/result.h"

namespace sorvik {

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

// The end of a kinship answer: the verdict for the probe and status 1 when
// no row was written; an error goes back to main untouched.
Error closeKinshipRun(std::string_view probe, const Result<VerdictRecord>& verdict);

// Ends the run: offers the captured answer to the keep with this status, then
// exits with it.
[[noreturn]] void exitWithStatus(std::uint8_t status);

}  // namespace sorvik
