/*
 * Routes all standard output through one locked sink, which records the first failed write and
 * copies what arrived into an answer capture while one is armed. A byte budget, set from the
 * environment by configureOutputBudget, decides how much of each answer goes out.
 * writeWithinBudget drops whole writes once the budget is spent, while writeBudgeted and
 * writeBudgetedRows cut at a line or row end. Any drop or cut sets a truncated flag that
 * finishOutput turns, once, into a stderr note and hints. Counters are atomics; the detail text
 * and hints sit under their own lock.
 */
#include "output/output.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/environment.h"
#include "platform/stdio.h"
#include "platform/threads.h"
#include "platform/ascii.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

// The lock serializes every stdout write; when set, the test target receives writes in place of
// the stdout descriptor.
struct OutputSink {
  SpinLock lock;
  std::atomic<OutputTarget> test_target{nullptr};
  // The first write that failed, kept so the run cannot end as if it had
  // been read.
  std::atomic<Error> lost{Error::None};
};

// A budget of zero means no limit; written counts charged bytes, and baseline is the exempt share
// that countedBytes subtracts. noted lets the truncation note print only once.
struct OutputBudget {
  std::atomic<std::uint64_t> budget{kDefaultOutputBudget};
  std::atomic<bool> uncapped{false};
  std::atomic<bool> byte_capped{false};
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> baseline{0};
  std::atomic<bool> truncated{false};
  std::atomic<bool> noted{false};
  SpinLock detail_lock;
  std::string detail;  // guarded by detail_lock: what the truncation note adds
  TruncationHints hints;  // guarded by detail_lock
};

// Grown with realloc rather than operator new: a capture that cannot grow is
// only torn, it must not end the run.
struct CaptureBuffer {
  char* data = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;

  bool append(std::string_view bytes) {
    if (bytes.empty()) return true;
    // capacity - length cannot wrap, since length never exceeds capacity. Growth takes the larger
    // of the exact need and double plus 4096, so an empty buffer given 10 bytes gets 4096.
    if (bytes.size() > capacity - length) {
      std::size_t wanted = std::max(length + bytes.size(), capacity * 2 + 4096);
      void* grown = std::realloc(data, wanted);
      if (!grown) return false;
      data = static_cast<char*>(grown);
      capacity = wanted;
    }
    std::memcpy(data + length, bytes.data(), bytes.size());
    length += bytes.size();
    return true;
  }
  void release() {
    std::free(data);
    *this = CaptureBuffer{};
  }
};

// armed says a capture is wanted; torn says some written byte is missing from the buffer, which
// makes the whole copy unusable.
struct AnswerCapture {
  bool armed = false;
  CaptureBuffer buffer;
  SpinLock lock;
  bool torn = false;
};

OutputSink g_sink;
OutputBudget g_budget;
AnswerCapture g_capture;

// Copies only the bytes that reached stdout; a short write or a failed append tears the capture
// for good.
void captureWrite(std::string_view reached, bool complete) {
  std::lock_guard guard(g_capture.lock);
  if (!g_capture.armed) return;
  if (!complete) g_capture.torn = true;
  if (!g_capture.buffer.append(reached)) g_capture.torn = true;
}

bool writeStandardOutput(std::string_view bytes) {
  WriteOutcome outcome;
  // A test target is all or nothing: true counts every byte, false none.
  if (OutputTarget target = g_sink.test_target.load()) {
    if (target(bytes)) outcome.written = bytes.size();
    else outcome.error = Error::InputOutput;
  } else {
    outcome = writeAll(kStdoutFd, bytes);
  }
  bool complete = outcome.written == bytes.size();
  captureWrite(bytes.substr(0, outcome.written), complete);
  if (!complete) {
    Error none = Error::None;
    // Only the first failure is kept, since the exchange succeeds only while the slot still holds
    // None. A short write that carries no failing code is recorded as InputOutput.
    g_sink.lost.compare_exchange_strong(none, failed(outcome.error) ? outcome.error : Error::InputOutput);
  }
  return complete;
}

void setTruncationDetail(std::string detail) {
  std::lock_guard guard(g_budget.detail_lock);
  g_budget.detail = std::move(detail);
}

// The note, with the clause a cut row left behind before its line end.
std::string withTruncationDetail(std::string note) {
  std::lock_guard guard(g_budget.detail_lock);
  // The detail goes before the note's final newline, so "...bytes)\n" becomes "...bytes);
  // detail\n"; a note with no trailing newline is left as it is.
  if (!g_budget.detail.empty() && !note.empty() && note.back() == '\n') {
    note.insert(note.size() - 1, "; " + g_budget.detail);
  }
  return note;
}

TruncationHints truncationHints() {
  std::lock_guard guard(g_budget.detail_lock);
  return g_budget.hints;
}

// The hints after a truncation, each naming only what the verb takes. An
// explicit byte cap stays under VOKA_UNCAP, so only raising it lifts it.
void writeTruncationHints(bool uncapped, bool byte_capped) {
  // Uncapped runs get one line, about scoping or raising the byte cap. Capped runs get an optional
  // fewer-rows line, then one naming either the byte cap or VOKA_UNCAP.
  const TruncationHints hints = truncationHints();
  const std::string_view raise_bytes = "raising VOKA_MAX_OUTPUT_BYTES";
  if (uncapped) {
    if (hints.scope.empty())
      writeStderrLocked("sorvik: try " + std::string(raise_bytes) + " \xE2\x80\x94 the ceiling cut this answer\n");
    else
      writeStderrLocked("sorvik: try " + hints.scope + " to scope the query, or raise VOKA_MAX_OUTPUT_BYTES\n");
    return;
  }
  if (!hints.fewer_rows.empty())
    writeStderrLocked("sorvik: try " + hints.fewer_rows + " \xE2\x80\x94 fewer rows instead of every row\n");
  std::string line = "sorvik: try ";
  line += byte_capped ? std::string(raise_bytes) + " \xE2\x80\x94 its cap cut this answer"
                      : std::string("VOKA_UNCAP=1 \xE2\x80\x94 stream the full result");
  if (hints.roots) line += " (or scope with ROOT args)";
  line += '\n';
  writeStderrLocked(line);
}

std::uint64_t countedBytes() {
  std::uint64_t written = g_budget.written.load();
  std::uint64_t baseline = g_budget.baseline.load();
  // Written minus the exempt baseline, floored at zero: written 500 against baseline 800 counts as
  // 0.
  return written > baseline ? written - baseline : 0;
}

}  // namespace

void configureOutputBudget() {
  bool uncap = envFlag("VOKA_UNCAP");
  std::uint64_t tokens_budget = kDefaultOutputBudget;
  if (auto tokens = envInteger("VOKA_MAX_OUTPUT_TOKENS")) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Tokens become bytes at four per token, saturating: 1000 tokens give 4000 bytes.
    tokens_budget = *tokens > kMax / 4 ? kMax : *tokens * 4;
  }
  const std::optional<std::uint64_t> explicit_bytes = envInteger("VOKA_MAX_OUTPUT_BYTES");
  std::uint64_t bytes_budget = explicit_bytes.value_or(268'435'456);
  std::uint64_t budget;
  // Uncapped uses the byte value alone, so zero there means no limit. Otherwise a zero byte value
  // defers to tokens, and else the smaller wins: 4000 against the default 268435456 gives 4000.
  if (uncap)
    budget = bytes_budget;
  else if (bytes_budget == 0)
    budget = tokens_budget;
  else
    budget = std::min(tokens_budget, bytes_budget);
  g_budget.budget.store(budget);
  g_budget.uncapped.store(uncap);
  // byte_capped is set only when an explicit nonzero byte value is the binding limit.
  g_budget.byte_capped.store(!uncap && explicit_bytes && bytes_budget != 0 && bytes_budget <= tokens_budget);
  g_budget.written.store(0);
  g_budget.baseline.store(0);
  g_budget.truncated.store(false);
  g_budget.noted.store(false);
  setTruncationDetail({});
}

bool writeOutput(std::string_view bytes) {
  if (bytes.empty()) return true;
  std::lock_guard guard(g_sink.lock);
  return writeStandardOutput(bytes);
}

BudgetedWrite writeWithinBudget(std::string_view bytes) {
  std::uint64_t budget = g_budget.budget.load();
  // A zero budget writes without counting anything.
  if (budget == 0) return writeOutput(bytes) ? BudgetedWrite::Written : BudgetedWrite::Failed;
  // With budget 100 and 90 counted, a 50-byte write still goes out whole and brings the count to
  // 140.
  if (countedBytes() >= budget) {
    g_budget.truncated.store(true);
    return BudgetedWrite::Refused;
  }
  if (!writeOutput(bytes)) return BudgetedWrite::Failed;
  // Only a write that arrived whole is counted.
  g_budget.written.fetch_add(bytes.size());
  return BudgetedWrite::Written;
}

void writeBudgetedAndFinish(std::string_view bytes) {
  writeWithinBudget(bytes);
  finishOutput();
}

bool writeBudgeted(std::string_view bytes) {
  std::uint64_t budget = g_budget.budget.load();
  if (budget == 0) return writeOutput(bytes);
  // The raw written count is used here, without the baseline; a spent budget returns true having
  // written nothing.
  std::uint64_t written = g_budget.written.load();
  if (written >= budget) {
    g_budget.truncated.store(true);
    return true;
  }
  std::uint64_t room = budget - written;
  if (bytes.size() <= room) {
    bool ok = writeOutput(bytes);
    if (ok) g_budget.written.fetch_add(bytes.size());
    return ok;
  }
  // The first newline at index room-1 or later, not counting the last byte.
  std::size_t limit = bytes.size() - 1;
  std::size_t newline = std::string_view::npos;
  // room is at least 1 and bytes exceed it, so both room-1 and size-1 are in range. For example,
  // with budget 100 and written 90, room is 10; if the first newline from index 9 on is at 12, 13
  // bytes go out. If there is no such newline, the whole buffer goes out.
  for (std::size_t i = room - 1; i < limit; ++i) {
    if (bytes[i] == '\n') {
      newline = i;
      break;
    }
  }
  if (newline == std::string_view::npos) {
    bool ok = writeOutput(bytes);
    if (ok) g_budget.written.fetch_add(bytes.size());
    return ok;
  }
  // The cut keeps its newline, so the output ends on a whole line.
  bool ok = writeOutput(bytes.substr(0, newline + 1));
  if (ok) {
    g_budget.written.fetch_add(newline + 1);
    g_budget.truncated.store(true);
  }
  return ok;
}

std::size_t writeBudgetedRows(std::string_view bytes, std::span<const std::size_t> row_ends,
                              std::size_t first_head, std::string_view head_detail) {
  const std::uint64_t budget = g_budget.budget.load();
  const std::uint64_t written = g_budget.written.load();
  std::size_t cut = bytes.size();
  if (budget != 0 && written >= budget) {
    cut = 0;
  } else if (budget != 0 && bytes.size() > budget - written) {
    const std::uint64_t room = budget - written;
    // With budget 100 and 40 written, room is 60; for row_ends {25, 50, 80}, upper_bound lands on
    // 80, so the block is cut at 50.
    auto past = std::upper_bound(row_ends.begin(), row_ends.end(), room);
    if (past != row_ends.begin()) {
      cut = *(past - 1);
    } else {
      // When no row fits, only the first row's head line goes out and the detail names what was
      // cut; a zero head writes nothing and sets no detail.
      cut = std::min(first_head, bytes.size());
      if (cut != 0) setTruncationDetail(std::string(head_detail));
    }
  }
  if (cut < bytes.size()) g_budget.truncated.store(true);
  // A zero cut or a failed write returns 0; under a zero budget nothing is counted.
  if (cut == 0) return 0;
  if (!writeOutput(bytes.substr(0, cut))) return 0;
  if (budget != 0) g_budget.written.fetch_add(cut);
  return cut;
}

void flushOutput() {
  // Taking and dropping the sink lock waits out any write another thread has in progress.
  std::lock_guard guard(g_sink.lock);
}

void finishOutput() {
  flushOutput();
  if (!g_budget.truncated.load()) return;
  // The exchange lets the note print at most once per process, even across threads.
  if (g_budget.noted.exchange(true)) return;
  if (!diagnosticsOn()) return;
  std::uint64_t budget = g_budget.budget.load();
  bool hints = hintsEnabled();
  const bool uncapped = g_budget.uncapped.load();
  // The budget is in bytes; the note reports a quarter of it as tokens.
  if (uncapped)
    writeStderrLocked(withTruncationDetail(noteTruncatedAtCeiling(budget)));
  else
    writeStderrLocked(withTruncationDetail(noteTruncatedByBudget(budget / 4, budget)));
  if (hints) writeTruncationHints(uncapped, g_budget.byte_capped.load());
}

void setTruncationHints(TruncationHints hints) {
  std::lock_guard guard(g_budget.detail_lock);
  g_budget.hints = std::move(hints);
}

bool outputTruncated() { return g_budget.truncated.load(); }

Error outputWriteFailure() { return g_sink.lost.load(); }

void armAnswerCapture() {
  std::lock_guard guard(g_capture.lock);
  g_capture.buffer.release();
  g_capture.armed = true;
  g_capture.torn = false;
}

std::optional<std::string> takeAnswerCapture() {
  std::lock_guard guard(g_capture.lock);
  // Each armed call disarms and frees the buffer: an armed empty capture gives an empty string, a
  // torn one nothing.
  if (!g_capture.armed) return std::nullopt;
  const bool torn = g_capture.torn;
  std::string bytes;
  if (!torn && g_capture.buffer.length) bytes.assign(g_capture.buffer.data, g_capture.buffer.length);
  g_capture.buffer.release();
  g_capture.armed = false;
  if (torn) return std::nullopt;
  return bytes;
}

bool hintsEnabled() {
  auto value = getEnv("VOKA_HINTS");
  if (!value) return true;
  // Hints stay on unless VOKA_HINTS is 0, or no or false in any ASCII case.
  return !(*value == "0" || equalsFoldedAscii(*value, "no") || equalsFoldedAscii(*value, "false"));
}

std::string noteTruncatedByBudget(std::uint64_t tokens, std::uint64_t bytes) {
  std::string line = "sorvik: output truncated at ~";
  appendUnsignedDecimal(line, tokens);
  line += " tokens (";
  appendUnsignedDecimal(line, bytes);
  line += " bytes)\n";
  return line;
}

std::string noteTruncatedAtCeiling(std::uint64_t bytes) {
  std::string line = "sorvik: output truncated at the hard ";
  appendUnsignedDecimal(line, bytes);
  line += "-byte OOM ceiling\n";
  return line;
}

void raiseOutputBaseline(std::uint64_t exempt_total) { g_budget.baseline.store(exempt_total); }

void markOutputTruncated() { g_budget.truncated.store(true); }

OutputBudgetState outputBudgetState() {
  return {g_budget.budget.load(), g_budget.uncapped.load(), g_budget.byte_capped.load(), g_budget.written.load(),
          g_budget.baseline.load(), g_budget.truncated.load(), g_budget.noted.load()};
}

void setOutputTargetForTest(OutputTarget target) { g_sink.test_target.store(target); }

// Restores the budget to kDefaultOutputBudget and resets every flag and counter. It clears the
// detail, hints, recorded failure and capture, and leaves the test target as set.
void resetOutputForTest() {
  g_budget.budget.store(kDefaultOutputBudget);
  g_budget.uncapped.store(false);
  g_budget.byte_capped.store(false);
  g_budget.written.store(0);
  g_budget.baseline.store(0);
  g_budget.truncated.store(false);
  g_budget.noted.store(false);
  setTruncationDetail({});
  setTruncationHints({});
  g_sink.lost.store(Error::None);
  std::lock_guard guard(g_capture.lock);
  g_capture.buffer.release();
  g_capture.armed = false;
  g_capture.torn = false;
}

}  // namespace sorvik
