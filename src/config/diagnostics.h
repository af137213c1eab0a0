// The diagnostic stream: notes, hints, usage errors, traces and the fatal
// line, written to standard error under one process-wide lock (or dropped,
// or captured into a buffer, as the sink's mode says), and the trace lenses
// that decide which optional traces are written.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sorvik {

// Captured keeps every line in a process-wide buffer instead of writing it:
// for a host that reads the service's traces itself. A line that cannot be
// stored is dropped.
enum class DiagnosticSink : std::uint8_t { Stderr = 0, Off = 1, Captured = 2 };

namespace lens {
inline constexpr std::uint32_t kAmend = 0x1;
inline constexpr std::uint32_t kJournal = 0x2;
inline constexpr std::uint32_t kReconcile = 0x4;
inline constexpr std::uint32_t kWarm = 0x8;
inline constexpr std::uint32_t kRank = 0x10;
inline constexpr std::uint32_t kIndex = 0x20;
inline constexpr std::uint32_t kQuery = 0x40;
inline constexpr std::uint32_t kSession = 0x80;
inline constexpr std::uint32_t kFault = 0x100;
inline constexpr std::uint32_t kLink = 0x200;
inline constexpr std::uint32_t kWalk = 0x400;
inline constexpr std::uint32_t kAll = 0xFFFFFFFF;
}  // namespace lens

struct DiagnosticPreset {
  DiagnosticSink mode = DiagnosticSink::Stderr;
  std::uint32_t preset_lenses = 0;
  bool use_preset_lenses = false;
  bool default_json = false;
};

struct LensParse {
  std::uint32_t mask = 0;
  std::string_view first_unknown;  // empty when every token was a lens
  bool has_unknown = false;
};

// Parses a VOKA_TRACE value: blanks, tabs and commas separate; "all" wins at once.
LensParse parseLenses(std::string_view value);

// Sets mode, lens mask and JSON trace flag; may write the no-lens note.
void configureDiagnostics(const DiagnosticPreset& preset);

DiagnosticSink diagnosticMode();
bool diagnosticsOn();
bool lensOn(std::uint32_t lens);
std::uint32_t traceLensMask();
// Whether trace records of a run are JSON: VOKA_TRACE_FORMAT when set, else
// the run's own --json.
bool traceRecordsJson(bool run_json);

// The recursive standard-error lock; hold it to keep several lines together.
std::unique_lock<std::recursive_mutex> lockStderr();
// Writes the bytes to standard error inside one locked section.
void writeStderrLocked(std::string_view bytes);
// Through the sink: nothing when it is off, into the buffer when it
// captures, else writeStderrLocked.
void writeDiagnostic(std::string_view bytes);
// What the captured sink holds; the buffer is emptied.
std::string takeCapturedDiagnostics();

// "<name>: <ErrorName>\n"
std::string errorLine(std::string_view name, Error error);
// "spared <what>: <ErrorName>\n"
std::string sparedLine(std::string_view what, Error error);
// "sorvik: note: TRACE names no lens '<name>'\n"
std::string unknownLensNote(std::string_view name);

void writeFatalLine(std::string_view name, Error error);
// The two lines of an allocation failure; allocates nothing.
void noteOutOfMemory();

// Tests only: capture what would go to standard error (nullptr restores).
using DiagnosticTarget = void (*)(std::string_view bytes);
void setDiagnosticTargetForTest(DiagnosticTarget target);

}  // namespace sorvik
