// The diagnostic stream: notes, hints, usage errors, traces and the fatal
// line, written to standard error under one process-wide lock, and the trace
// lenses that decide which optional traces are written.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sorvik {

enum class DiagnosticSink : std::uint8_t { Stderr = 0, Off = 1 };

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
// Nothing when the stream is off; else writeStderrLocked.
void writeDiagnostic(std::string_view bytes);

// "<name>: <ErrorName>\n"
std::string errorLine(std::string_view name, Error error);
// "spared <what>: <ErrorName>\n"
std::string sparedLine(std::string_view what, Error error);
// "sorvik: note: TRACE names no lens '<name>'\n"
std::string unknownLensNote(std::string_view name);

void writeFatalLine(std::string_view name, Error error);
// Flushes the output sink, prints "sorvik: <ErrorName>", exits 2.
[[noreturn]] void exitWithError(Error error);
void noteOutOfMemory();
// Every allocation failure that is not tolerated ends here, from any thread.
[[noreturn]] void exitOutOfMemory();

void appendUnsignedDecimal(std::string& out, std::uint64_t value);
// The value with exactly `decimals` digits after the point ("%.*f").
void appendFixed(std::string& out, double value, int decimals);
// The bytes as a JSON string literal that a strict parser accepts, whatever
// they are. Well-formed UTF-8 passes as it is; control characters (C1
// included) are escaped as \u00XX. A byte that is not part of well-formed
// UTF-8 is written as the code point U+10FF00 + byte ("\udbff\udfXX", XX the
// byte in hex), and so is each byte of a character already in U+10FF80 to
// U+10FFFF, so the bytes decode back exactly: a code point in that range
// stands for the byte (code point - U+10FF00), every other one for its UTF-8.
void appendJsonString(std::string& out, std::string_view bytes);

// Tests only: capture what would go to standard error (nullptr restores).
using DiagnosticTarget = void (*)(std::string_view bytes);
void setDiagnosticTargetForTest(DiagnosticTarget target);

}  // namespace sorvik
