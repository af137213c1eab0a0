/*
 * Builds and reads the keep's wire frames and derives the names of its answers. Every frame starts
 * with a 4-byte little-endian length that counts the kind byte and the payload, then the kind.
 * readKeepFrame reads one frame within both deadlines, keepHello uses it to check the daemon's
 * version, and decodeLookupReply checks a lookup reply's layout. buildKeepKey joins NUL-ended
 * fields (verb, directory, arguments, the listed variables, --no-config and the executable's size
 * and mtime), so a change in any of them names a different answer. The socket and tree-file paths
 * come from the environment or the state directory.
 */
#include "cli/keep_protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_codec.h"
#include "platform/fs.h"
#include "platform/self_exe.h"
#include "config/diagnostics.h"
#include "config/state_dir.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

// The variables whose values shape a query verb's standard output. The
// charter switches and the token budget change an answer as much as the
// others do, so they are part of the key too.
constexpr std::string_view kKeyVariables[] = {
    "VOKA_DIR",
    "VOKA_ROOTS",
    "VOKA_SKIP",
    "VOKA_MAX_OUTPUT_BYTES",
    "VOKA_UNCAP",
    "VOKA_SESSION_SOCK",
    "NO_COLOR",
    "VOKA_HYPERLINK",
    "VOKA_HYPERLINK_SCOPE",
    "VOKA_CHARTER",
    "VOKA_NO_CONFIG",
    "VOKA_MAX_OUTPUT_TOKENS",
};

// The trailing NUL keeps field boundaries apart: "ab","c" and "a","bc" give different keys, since
// words from argv and the environment cannot hold a NUL themselves.
void appendField(std::string& key, std::string_view bytes) {
  key += bytes;
  key += '\0';
}

void appendSignedDecimal(std::string& out, std::int64_t value) {
  if (value < 0) {
    out += '-';
    // Negating after the cast to unsigned gives the magnitude by wraparound, so the most negative
    // int64 becomes 9223372036854775808 without signed overflow.
    appendUnsignedDecimal(out, 0 - static_cast<std::uint64_t>(value));
  } else {
    appendUnsignedDecimal(out, static_cast<std::uint64_t>(value));
  }
}

}  // namespace

Result<KeepFrame> readKeepFrame(LocalStream& stream, std::uint64_t deadline_ns) {
  // The first-byte wait is the earlier of 500 ms from now and the exchange deadline, so a late
  // start can never stretch the exchange past its deadline.
  std::uint64_t first_byte = std::min(deadlineAfterNs(kKeepFirstByteWaitNs), deadline_ns);
  if (failed(stream.waitReadable(first_byte))) return Error::TimedOut;

  char header[4];
  // Every receive failure but a timeout is reported as ConnClosed, so callers only ever tell those
  // two apart.
  if (Error e = stream.receiveExact(header, deadline_ns); failed(e))
    return e == Error::TimedOut ? e : Error::ConnClosed;
  std::uint32_t length = loadLe<std::uint32_t>(header);
  // The length counts the kind byte, so 0 cannot hold a frame; anything above 16 MiB is refused
  // before any allocation.
  if (length == 0 || length > kKeepFrameMax) return Error::StreamTooLong;

  KeepFrame frame;
  frame.size = std::size_t{length} + 4;
  // malloc returns null instead of calling the new handler that main installs, so a huge claimed
  // length becomes OutOfMemory rather than ending the run.
  frame.bytes.reset(static_cast<char*>(std::malloc(frame.size)));
  if (!frame.bytes) return Error::OutOfMemory;
  // The header stays in the buffer, which is why size is length + 4 and the payload starts at
  // offset 5.
  std::memcpy(frame.bytes.get(), header, 4);
  if (Error e = stream.receiveExact({frame.bytes.get() + 4, length}, deadline_ns); failed(e))
    return e == Error::TimedOut ? e : Error::ConnClosed;
  // The length is at least 1 here, so byte 4 (the kind) is always inside the buffer.
  frame.kind = static_cast<std::uint8_t>(frame.bytes[4]);
  if (frame.kind < 1 || frame.kind > kKeepKindMax) return Error::UnexpectedFrame;
  return frame;
}

void appendFrameHeader(std::string& out, std::uint32_t payload_length, std::uint8_t kind) {
  // One is added for the kind byte: the hello's 2-byte payload gives a length of 3 and a 7-byte
  // frame.
  std::uint32_t length = payload_length + 1;
  putLe(out, length);
  out += static_cast<char>(kind);
}

Result<bool> keepHello(LocalStream& stream, std::uint64_t deadline_ns) {
  std::string hello;
  appendFrameHeader(hello, 2, keep_kind::kHello);
  putLe(hello, kKeepProtocolVersion);
  if (Error e = stream.sendAll(hello, deadline_ns); failed(e))
    return e == Error::TimedOut ? e : Error::ConnClosed;

  auto reply = readKeepFrame(stream, deadline_ns);
  if (!reply) return reply.error();
  // A reply of another kind means a different version, not an error.
  if (reply->kind != keep_kind::kHelloReply) return false;
  std::string_view payload = reply->payload();
  // The payload needs 29 fixed bytes, and the 4-byte count at offset 25 must fit in what follows
  // them. A 35-byte payload passes with a count of 6 and fails with 7. The size check first keeps
  // the subtraction from wrapping.
  if (payload.size() < 29) return false;
  if (payload.size() - 29 < loadLe<std::uint32_t>(payload.data() + 25)) return false;
  // Only the first payload byte is compared with the version.
  return static_cast<unsigned char>(payload[0]) == kKeepProtocolVersion;
}

std::optional<LookupReply> decodeLookupReply(std::string_view payload) {
  // Byte 0 is zero when the keep is unavailable, byte 1 is the hit flag, and bytes 2 to 9 hold the
  // epoch. A miss needs only these 10 bytes.
  if (payload.size() < 10 || payload[0] == 0) return std::nullopt;
  LookupReply reply;
  reply.hit = payload[1] != 0;
  reply.epoch = loadLe<std::uint64_t>(payload.data() + 2);
  if (!reply.hit) return reply;
  if (payload.size() < 15) return std::nullopt;
  // On a hit, byte 10 is the status and bytes 11 to 14 the answer length, and the payload must end
  // exactly at the answer: 100 answer bytes need 115. Widening to 64 bits keeps 15 + length from
  // wrapping.
  std::uint64_t length = loadLe<std::uint32_t>(payload.data() + 11);
  if (payload.size() != 15 + length) return std::nullopt;
  reply.status = static_cast<std::uint8_t>(payload[10]);
  // The answer views the frame's buffer, so the frame must outlive the reply.
  reply.answer = payload.substr(15);
  return reply;
}

// The path is filled only when both the path and its stat succeed. Otherwise the identity stays
// empty with zeros.
ExeIdentity selfExeIdentity() {
  ExeIdentity identity;
  auto path = selfExePath();
  if (!path) return identity;
  auto status = statPath(*path);
  if (!status) return identity;
  identity.path = std::move(*path);
  identity.mtime_ns = status->mtime_ns;
  identity.size = status->size;
  return identity;
}

void appendBuildIdentity(std::string& key, std::uint64_t size, std::int64_t mtime_ns) {
  // The explicit length of 7 keeps the embedded NULs, which a view built from the bare literal
  // would stop at.
  key += std::string_view("\0build\0", 7);
  appendUnsignedDecimal(key, size);
  key += '\0';
  appendSignedDecimal(key, mtime_ns);
}

std::string buildKeepKey(const KeepKeyInput& input) {
  std::string key;
  appendField(key, "sorvik");
  appendField(key, input.verb);
  appendField(key, input.cwd);
  for (std::string_view arg : input.args) appendField(key, arg);
  // The section marker also keeps its NULs through the explicit length 5.
  key += std::string_view("\0env\0", 5);
  for (std::string_view name : kKeyVariables) {
    appendField(key, name);
    std::optional<std::string_view> value;
    if (input.env) value = input.env->get(name);
    // A missing map, an unset variable and an empty one all give the same empty field.
    appendField(key, value.value_or(""));
  }
  // The arguments arrive with every --no-config removed, so the switch is recorded here as its own
  // field.
  appendField(key, "--no-config");
  appendField(key, input.no_config ? "1" : "");
  appendBuildIdentity(key, input.exe_size, input.exe_mtime_ns);
  return key;
}

std::string keepSocketPath(const EnvironmentMap& env) {
  // A variable that is present but empty still wins over the state directory.
  if (auto given = env.get("VOKA_SESSION_SOCK")) return std::string(*given);
  std::string path = stateDirInEffect();
  path += "/vokad.sock";
  return path;
}

std::string keepTreeFilePath(std::string_view socket_path) {
  std::string_view trimmed = socket_path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  std::string_view base = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // The prefix keeps everything before the base name: "/run/x/vokad.sock" gives
  // "/run/x/.vokad.sock.tree", and a bare "vokad.sock" gives ".vokad.sock.tree".
  std::string tree(socket_path.substr(0, socket_path.size() - base.size()));
  tree += '.';
  tree += base;
  tree += ".tree";
  return tree;
}

}  // namespace sorvik
