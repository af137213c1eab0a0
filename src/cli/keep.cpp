/*
 * Lets a keepable verb reuse an answer that a resident daemon, the keep, holds for the same
 * request, reached over a local socket. consultKeep runs before the verb and builds a key from the
 * verb, the canonical directory, the arguments, the environment and the executable's size and
 * mtime. It then checks that the daemon serves this directory and sends a lookup. On a hit it
 * replays the stored answer and exits with its status; on a miss it records a pending offer and
 * arms output capture. offerToKeep later takes that offer once, under g_offer_lock, and sends the
 * captured answer unless it is missing, cut or too large.
 */
#include "cli/keep.h"

#include <mutex>
#include <string>

#include "config/display_text.h"
#include "platform/byte_codec.h"
#include "platform/paths.h"
#include "platform/stdio.h"
#include "cli/process_exit.h"
#include "config/diagnostics.h"
#include "cli/keep_protocol.h"
#include "cli/main.h"
#include "cli/verb_table.h"
#include "config/charter.h"
#include "output/output.h"
#include "config/state_dir.h"
#include "platform/number_text.h"
#include "output/json_row.h"
#include "cli/output_status.h"

namespace sorvik {
namespace {

// Socket paths this long are refused before any system call sees them.
constexpr std::size_t kSocketPathLimit = 32'768;
constexpr std::string_view kMiddleDot = " \xC2\xB7 ";

// What a miss leaves for offerToKeep: where to send, under which key and at the epoch the lookup
// reported. pending is set by consultKeep and cleared when offerToKeep takes the offer.
struct PendingOffer {
  std::string socket_path;
  std::string key;
  std::uint64_t epoch = 0;
  bool pending = false;
};

// Guards g_offer between consultKeep, which fills it, and offerToKeep, which moves it out and
// resets it.
std::mutex g_offer_lock;
PendingOffer g_offer;

void writeWarmNote(std::string_view line) {
  if (lensOn(lens::kWarm)) writeDiagnostic(line);
}

void noteNoKeep(std::string_view verb, std::string_view socket_path) {
  if (!lensOn(lens::kWarm)) return;
  std::string line = "sorvik ";
  line += verb;
  line += ": no keep (no resident daemon on ";
  appendDisplayText(line, socket_path);
  line += ")\n";
  writeDiagnostic(line);
}

void noteKeepMiss(std::string_view verb, std::uint64_t epoch) {
  if (!lensOn(lens::kWarm)) return;
  std::string line = "sorvik ";
  line += verb;
  line += ": keep miss at epoch ";
  appendUnsignedDecimal(line, epoch);
  line += " \xE2\x80\x94 computing\n";
  writeDiagnostic(line);
}

void noteKeepOffering(std::uint64_t length, std::uint64_t epoch, std::uint8_t status) {
  if (!lensOn(lens::kWarm)) return;
  std::string line = "keep: offering ";
  appendUnsignedDecimal(line, length);
  line += " B at epoch ";
  appendUnsignedDecimal(line, epoch);
  line += " (exit ";
  appendUnsignedDecimal(line, status);
  line += ")\n";
  writeDiagnostic(line);
}

// Only a hello that failed with an error reaches this fault-lens note; a version mismatch is
// dropped silently in sendOffer.
void noteOfferSpared(Error error) {
  if (!lensOn(lens::kFault)) return;
  writeDiagnostic(sparedLine("keep offer (costs only this answer's reuse next run)", error));
}

// The arguments are scanned for --json only to pick the trace format, because on a hit the verb's
// own parser never runs.
void reportKeepRecall(std::string_view verb, VerbArgs args, std::uint64_t epoch, std::uint64_t length) {
  bool run_json = false;
  for (std::string_view arg : args) run_json = run_json || arg == "--json";
  std::string line;
  if (traceRecordsJson(run_json)) {
    JsonRow(line).text("verb", verb).text("tier", "keep").count("epoch", epoch).count("bytes", length).end();
  } else {
    line = verb;
    line += ": recalled";
    line += kMiddleDot;
    line += "epoch ";
    appendUnsignedDecimal(line, epoch);
    line += kMiddleDot;
    appendUnsignedDecimal(line, length);
    line += " B\n";
  }
  writeDiagnostic(line);
}

// Hello, lookup and reply on one connection; nothing when the keep cannot
// answer. The frame owns the bytes the reply's answer points into.
struct LookupExchange {
  // The reply's answer views bytes inside frame, so the two are held and moved together.
  KeepFrame frame;
  LookupReply reply;
};

// One deadline covers connect, hello, send and read together. Any failure, a version mismatch or
// an unexpected frame yields nothing, and the caller treats that as no keep.
std::optional<LookupExchange> lookUp(std::string_view socket_path, std::string_view key) {
  std::uint64_t deadline = deadlineAfterNs(kKeepExchangeNs);
  auto stream = LocalStream::connect(socket_path, deadline);
  if (!stream) return std::nullopt;
  auto same_version = keepHello(*stream, deadline);
  // A failed hello and a hello that reports another version are both refused.
  if (!same_version || !*same_version) return std::nullopt;

  // A key of kKeepFrameMax bytes or more is never sent.
  if (key.size() >= kKeepFrameMax) return std::nullopt;
  std::string lookup;
  appendFrameHeader(lookup, static_cast<std::uint32_t>(key.size()), keep_kind::kLookup);
  lookup += key;
  if (failed(stream->sendAll(lookup, deadline))) return std::nullopt;

  auto frame = readKeepFrame(*stream, deadline);
  // Only a lookup-reply frame is accepted as the answer.
  if (!frame || frame->kind != keep_kind::kLookupReply) return std::nullopt;
  auto reply = decodeLookupReply(frame->payload());
  if (!reply) return std::nullopt;
  return LookupExchange{std::move(*frame), *reply};
}

// Sends the offer on a fresh connection; no reply is read.
void sendOffer(const PendingOffer& offer, std::uint8_t status, std::string_view answer) {
  // The same path-length limit applies here as in consultKeep.
  if (offer.socket_path.size() >= kSocketPathLimit) return;
  std::uint64_t deadline = deadlineAfterNs(kKeepExchangeNs);
  auto stream = LocalStream::connect(offer.socket_path, deadline);
  if (!stream) return;
  auto same_version = keepHello(*stream, deadline);
  if (!same_version) {
    noteOfferSpared(same_version.error());
    return;
  }
  if (!*same_version) return;

  // The answer goes out straight from the capture: no copy of it is made.
  std::uint64_t payload = 13 + offer.key.size() + answer.size();
  std::string head;
  appendFrameHeader(head, static_cast<std::uint32_t>(payload), keep_kind::kOffer);
  putLe<std::uint64_t>(head, offer.epoch);
  head += static_cast<char>(status);
  putLe(head, static_cast<std::uint32_t>(offer.key.size()));
  // Head, key and answer go out as three sends under one deadline, and a failed send stops the
  // rest; the last result is ignored because no reply is read.
  if (failed(stream->sendAll(head, deadline))) return;
  if (failed(stream->sendAll(offer.key, deadline))) return;
  (void)stream->sendAll(answer, deadline);
}

}  // namespace

// Returns Off when no keep applies: an unknown or unkeepable verb, VOKA_NO_KEEP set, stdout on a
// terminal, or a directory that cannot be canonicalized.
KeepOutcome consultKeep(const EnvironmentMap& env, std::string_view verb, VerbArgs args) {
  auto entry = findVerb(verb);
  if (!entry || !entry->keepable) return KeepOutcome::Off;
  if (env.get("VOKA_NO_KEEP")) return KeepOutcome::Off;
  if (isTerminal(kStdoutFd)) return KeepOutcome::Off;

  std::string socket_path = keepSocketPath(env);
  char cwd_buffer[kPathBufferBytes];
  std::optional<std::string_view> cwd = canonicalPath(".", cwd_buffer);
  if (!cwd) return KeepOutcome::Off;
  ExeIdentity exe = selfExeIdentity();
  std::string key = buildKeepKey(KeepKeyInput{verb, *cwd, args, &env, noConfigFlag(), exe.size, exe.mtime_ns});

  // The daemon on that socket must serve this very directory.
  if (socket_path.size() >= kSocketPathLimit || !fileHoldsText(keepTreeFilePath(socket_path), *cwd)) {
    // An overlong socket path and a daemon serving another tree get the same no-keep note as a
    // failed exchange below.
    noteNoKeep(verb, socket_path);
    return KeepOutcome::Off;
  }
  auto exchange = lookUp(socket_path, key);
  if (!exchange) {
    noteNoKeep(verb, socket_path);
    return KeepOutcome::Off;
  }

  const LookupReply& reply = exchange->reply;
  // A hit writes the stored answer, reports the recall and ends the process with the stored status
  // settled by settleOutputStatus, so the verb never runs.
  if (reply.hit) {
    // An empty stored answer writes nothing, but the output is still finished.
    if (!reply.answer.empty()) writeBudgeted(reply.answer);
    finishOutput();
    reportKeepRecall(verb, args, reply.epoch, reply.answer.size());
    exitProcess(settleOutputStatus(reply.status));
  }

  noteKeepMiss(verb, reply.epoch);
  {
    std::lock_guard guard(g_offer_lock);
    // The offer is recorded before capture is armed, so everything the verb writes after this can
    // be offered under this key and epoch.
    g_offer = PendingOffer{std::move(socket_path), std::move(key), reply.epoch, true};
  }
  armAnswerCapture();
  return KeepOutcome::Miss;
}

// Finishes the output before taking the capture, then consumes the pending offer under the lock.
void offerToKeep(std::uint8_t status) {
  finishOutput();
  PendingOffer offer;
  {
    std::lock_guard guard(g_offer_lock);
    // Without a recorded miss there is nothing to offer, and after one call the reset offer makes
    // later calls return here.
    if (!g_offer.pending) return;
    offer = std::move(g_offer);
    g_offer = PendingOffer{};
  }
  std::optional<std::string> answer = takeAnswerCapture();
  if (!answer) {
    writeWarmNote("keep: copy torn \xE2\x80\x94 nothing offered\n");
    return;
  }
  // A replay of a cut answer would pass a partial result off as complete.
  if (outputTruncated()) {
    writeWarmNote("keep: answer cut by the output budget \xE2\x80\x94 nothing offered\n");
    return;
  }
  // The daemon refuses frames past the limit; sending one only wastes its time.
  if (13 + offer.key.size() + answer->size() + 1 > kKeepFrameMax) {
    writeWarmNote("keep: answer too large for one frame \xE2\x80\x94 nothing offered\n");
    return;
  }
  // The offer note goes out before the send, because sendOffer reports nothing on success.
  noteKeepOffering(answer->size(), offer.epoch, status);
  sendOffer(offer, status, *answer);
}

}  // namespace sorvik
