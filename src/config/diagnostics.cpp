/*
 * Holds the process-wide diagnostic settings in atomics and routes every diagnostic line through
 * one sink. configureDiagnostics stores the sink mode, the lens mask and the JSON trace choice
 * from a preset and the VOKA_TRACE and VOKA_TRACE_FORMAT variables. The readers below load those
 * settings relaxed. writeDiagnostic either drops a line, appends it to the captured buffer, or
 * writes it under the recursive standard-error lock, going to a test target instead of the
 * descriptor when one is set. Both the captured buffer and the standard-error writes use that one
 * lock, so takeCapturedDiagnostics only ever sees whole lines.
 */
#include "config/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "platform/environment.h"
#include "platform/ascii.h"
#include "platform/stdio.h"

namespace sorvik {
namespace {

// Starts as Stderr, so a line written before configureDiagnostics runs still reaches standard
// error.
std::atomic<DiagnosticSink> g_mode{DiagnosticSink::Stderr};
std::atomic<std::uint32_t> g_lenses{0};
std::atomic<bool> g_json_flag{false};
// True only while VOKA_TRACE_FORMAT was present at configuration; while it is true, g_json_flag
// overrides the run's own choice in traceRecordsJson.
std::atomic<bool> g_format_set{false};
// When non-null, writeStderrLocked hands each line to this function and skips the file descriptor.
std::atomic<DiagnosticTarget> g_target{nullptr};

// Guarded by the standard-error lock, as every other line is.
std::string& capturedBuffer() {
  // A function-local static, so it is built on first use and never depends on the order in which
  // globals are initialised.
  static std::string buffer;
  return buffer;
}

// Room for the line and a little more is taken first, so that a failure
// leaves the buffer as it was and the line is simply lost.
constexpr std::size_t kCaptureSpare = 62;

void appendCaptured(std::string_view bytes) {
  auto guard = lockStderr();
  std::string& buffer = capturedBuffer();
  try {
    buffer.reserve(buffer.size() + bytes.size() + kCaptureSpare);
  } catch (const std::exception&) {
    return;
  }
  // The reserve above already covers these bytes, so this append fits the existing capacity.
  buffer.append(bytes);
}

// Recursive, so a caller that holds lockStderr to keep several lines together can still call
// writeStderrLocked or appendCaptured, which lock again on the same thread.
std::recursive_mutex& stderrMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

struct LensName {
  std::string_view name;
  std::uint32_t bit;
};
// Tokens are matched against these names without regard to ASCII case; each name sets its one bit
// in the mask.
constexpr LensName kLensNames[] = {
    {"amend", lens::kAmend},   {"journal", lens::kJournal}, {"reconcile", lens::kReconcile},
    {"warm", lens::kWarm},     {"rank", lens::kRank},       {"index", lens::kIndex},
    {"query", lens::kQuery},   {"session", lens::kSession}, {"fault", lens::kFault},
    {"link", lens::kLink},     {"walk", lens::kWalk},
};

}  // namespace

// Splits the value into tokens at runs of separators and ORs in the bit of each known lens.
// Example: "Rank, walk bogus" gives kRank|kWalk, with first_unknown "bogus". first_unknown views
// `value`, so it is valid only while that text lives.
LensParse parseLenses(std::string_view value) {
  LensParse parse;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && isSeparator(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !isSeparator(value[i])) ++i;
    // An empty token only happens when trailing separators ran to the end of the value.
    if (start == i) break;
    std::string_view token = value.substr(start, i - start);
    // "all" returns at once. It clears any unknown token seen before it and ignores the tokens
    // after it, so "bogus all" gives kAll and no note.
    if (equalsFoldedAscii(token, "all")) {
      parse.mask = lens::kAll;
      parse.has_unknown = false;
      parse.first_unknown = {};
      return parse;
    }
    bool known = false;
    for (const LensName& entry : kLensNames) {
      if (equalsFoldedAscii(token, entry.name)) {
        parse.mask |= entry.bit;
        known = true;
        break;
      }
    }
    // Only the first unknown token is kept for the note; later ones still leave the mask
    // unchanged.
    if (!known && !parse.has_unknown) {
      parse.has_unknown = true;
      parse.first_unknown = token;
    }
  }
  return parse;
}

// The mode is stored before the lenses, so the unknown-lens note written below already goes
// through the new sink. Preset lenses take precedence over VOKA_TRACE. Any VOKA_TRACE_FORMAT value
// other than "json" (in any case) means text, and that includes an empty value.
void configureDiagnostics(const DiagnosticPreset& preset) {
  g_mode.store(preset.mode);
  if (preset.use_preset_lenses) {
    g_lenses.store(preset.preset_lenses);
  } else if (auto trace = getEnv("VOKA_TRACE")) {
    LensParse parse = parseLenses(*trace);
    g_lenses.store(parse.mask);
    if (parse.has_unknown) writeDiagnostic(unknownLensNote(parse.first_unknown));
  } else {
    g_lenses.store(0);
  }
  if (auto format = getEnv("VOKA_TRACE_FORMAT")) {
    g_format_set.store(true);
    g_json_flag.store(equalsFoldedAscii(*format, "json"));
  } else {
    g_format_set.store(false);
    g_json_flag.store(preset.default_json);
  }
}

// Relaxed loads: each setting is read on its own, with no ordering promised between the mode and
// the lenses.
DiagnosticSink diagnosticMode() { return g_mode.load(std::memory_order_relaxed); }
bool diagnosticsOn() { return diagnosticMode() != DiagnosticSink::Off; }
bool lensOn(std::uint32_t bit) { return (g_lenses.load(std::memory_order_relaxed) & bit) != 0; }
std::uint32_t traceLensMask() { return g_lenses.load(std::memory_order_relaxed); }

// Example: with VOKA_TRACE_FORMAT=json set, a run without --json still gets JSON records; with the
// variable unset, the run's own flag decides.
bool traceRecordsJson(bool run_json) {
  if (g_format_set.load(std::memory_order_relaxed)) return g_json_flag.load(std::memory_order_relaxed);
  return run_json;
}

std::unique_lock<std::recursive_mutex> lockStderr() {
  return std::unique_lock<std::recursive_mutex>(stderrMutex());
}

// The whole line is written under the lock, so lines from different threads never interleave.
void writeStderrLocked(std::string_view bytes) {
  auto guard = lockStderr();
  if (DiagnosticTarget target = g_target.load()) {
    target(bytes);
    return;
  }
  writeAll(kStderrFd, bytes);
}

void writeDiagnostic(std::string_view bytes) {
  switch (diagnosticMode()) {
    case DiagnosticSink::Off: return;
    case DiagnosticSink::Captured: return appendCaptured(bytes);
    case DiagnosticSink::Stderr: return writeStderrLocked(bytes);
  }
}

// The contents are swapped out for an empty string under the same lock that appendCaptured takes,
// so no append can land in between.
std::string takeCapturedDiagnostics() {
  auto guard = lockStderr();
  return std::exchange(capturedBuffer(), std::string());
}

std::string errorLine(std::string_view name, Error error) {
  std::string line(name);
  line += ": ";
  line += errorName(error);
  line += '\n';
  return line;
}

std::string sparedLine(std::string_view what, Error error) {
  std::string line = "spared ";
  line += what;
  line += ": ";
  line += errorName(error);
  line += '\n';
  return line;
}

std::string unknownLensNote(std::string_view name) {
  std::string line = "sorvik: note: TRACE names no lens '";
  line += name;
  line += "'\n";
  return line;
}

void writeFatalLine(std::string_view name, Error error) {
  // Returning here when the sink is off avoids building the line at all.
  if (!diagnosticsOn()) return;
  writeDiagnostic(errorLine(name, error));
}

void noteOutOfMemory() {
  if (!diagnosticsOn()) return;
  // Fixed bytes: no allocation on the way out of an allocation failure
  // (short of a captured sink, which drops what it cannot store).
  writeDiagnostic(
      "oom: allocation failed\n"
      "voka: note: scope the query (ROOT args) or raise the process memory limit\n");
}

// Stored with the default sequential ordering, and read the same way in writeStderrLocked.
void setDiagnosticTargetForTest(DiagnosticTarget target) { g_target.store(target); }

}  // namespace sorvik
