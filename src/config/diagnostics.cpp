#include "config/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

#include "platform/environment.h"
#include "platform/ascii.h"
#include "platform/stdio.h"
#include "platform/utf8.h"
#include "output/output.h"

namespace sorvik {
namespace {

std::atomic<DiagnosticSink> g_mode{DiagnosticSink::Stderr};
std::atomic<std::uint32_t> g_lenses{0};
std::atomic<bool> g_json_flag{false};
std::atomic<bool> g_format_set{false};
std::atomic<DiagnosticTarget> g_target{nullptr};

// A raw byte B of 0x80 and up that a JSON string cannot carry is written as
// the code point kRawByteBase + B.
constexpr std::uint32_t kRawByteBase = 0x10FF00;

std::recursive_mutex& stderrMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

struct LensName {
  std::string_view name;
  std::uint32_t bit;
};
constexpr LensName kLensNames[] = {
    {"amend", lens::kAmend},   {"journal", lens::kJournal}, {"reconcile", lens::kReconcile},
    {"warm", lens::kWarm},     {"rank", lens::kRank},       {"index", lens::kIndex},
    {"query", lens::kQuery},   {"session", lens::kSession}, {"fault", lens::kFault},
    {"link", lens::kLink},     {"walk", lens::kWalk},
};

}  // namespace

LensParse parseLenses(std::string_view value) {
  LensParse parse;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && isSeparator(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !isSeparator(value[i])) ++i;
    if (start == i) break;
    std::string_view token = value.substr(start, i - start);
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
    if (!known && !parse.has_unknown) {
      parse.has_unknown = true;
      parse.first_unknown = token;
    }
  }
  return parse;
}

void configureDiagnostics(const DiagnosticPreset& preset) {
  g_mode.store(preset.mode);
  if (preset.use_preset_lenses) {
    g_lenses.store(preset.preset_lenses);
  } else if (auto trace = getEnv("VOKA_TRACE")) {
    LensParse parse = parseLenses(*trace);
    g_lenses.store(parse.mask);
    if (parse.has_unknown && preset.mode != DiagnosticSink::Off)
      writeStderrLocked(unknownLensNote(parse.first_unknown));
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

DiagnosticSink diagnosticMode() { return g_mode.load(std::memory_order_relaxed); }
bool diagnosticsOn() { return diagnosticMode() != DiagnosticSink::Off; }
bool lensOn(std::uint32_t bit) { return (g_lenses.load(std::memory_order_relaxed) & bit) != 0; }
std::uint32_t traceLensMask() { return g_lenses.load(std::memory_order_relaxed); }

bool traceRecordsJson(bool run_json) {
  if (g_format_set.load(std::memory_order_relaxed)) return g_json_flag.load(std::memory_order_relaxed);
  return run_json;
}

std::unique_lock<std::recursive_mutex> lockStderr() {
  return std::unique_lock<std::recursive_mutex>(stderrMutex());
}

void writeStderrLocked(std::string_view bytes) {
  auto guard = lockStderr();
  if (DiagnosticTarget target = g_target.load()) {
    target(bytes);
    return;
  }
  writeAll(kStderrFd, bytes);
}

void writeDiagnostic(std::string_view bytes) {
  if (!diagnosticsOn()) return;
  writeStderrLocked(bytes);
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
  if (!diagnosticsOn()) return;
  writeStderrLocked(errorLine(name, error));
}

void exitWithError(Error error) {
  flushOutput();
  writeFatalLine("sorvik", error);
  exitProcess(2);
}

void noteOutOfMemory() {
  if (!diagnosticsOn()) return;
  // Fixed bytes: no allocation on the way out of an allocation failure.
  writeStderrLocked(
      "oom: allocation failed\n"
      "voka: note: scope the query (PATH / -t / -g) or raise the process memory limit\n");
}

void exitOutOfMemory() {
  noteOutOfMemory();
  exitProcess(2);
}

void appendUnsignedDecimal(std::string& out, std::uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

void appendFixed(std::string& out, double value, int decimals) {
  char text[400];  // room for any double in fixed notation
  int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  if (n > 0) out.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

void appendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto appendByteEscape = [&](std::string_view prefix, unsigned char c) {
    out += prefix;
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::optional<Utf8Char> ch = decodeUtf8(bytes, i);
      // Characters pass as they are, but for the C1 controls (a terminal may
      // act on them) and the code points that stand for raw bytes.
      if (ch && ch->code_point >= 0xA0 && ch->code_point < kRawByteBase + 0x80) {
        i += ch->length;
        continue;
      }
      out.append(bytes.data() + run, i - run);
      if (ch && ch->code_point < 0xA0) {
        appendByteEscape("\\u00", static_cast<unsigned char>(ch->code_point));
        i += ch->length;
      } else {
        // Escaped a byte at a time, so the bytes decode back exactly.
        const std::size_t length = ch ? ch->length : 1;
        for (std::size_t k = 0; k < length; ++k)
          appendByteEscape("\\udbff\\udf", static_cast<unsigned char>(bytes[i + k]));
        i += length;
      }
      run = i;
      continue;
    }
    out.append(bytes.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: appendByteEscape("\\u00", c);
    }
  }
  out.append(bytes.data() + run, bytes.size() - run);
  out += '"';
}

void setDiagnosticTargetForTest(DiagnosticTarget target) { g_target.store(target); }

}  // namespace sorvik
