// The wire side of the keep: length-prefixed frames with a kind byte, the
// versioned hello, the lookup reply's layout and the key that names one
// answer. Integers on the wire are little-endian.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/result.h"
#include "platform/socket.h"
#include "cli/verb_args.h"

namespace sorvik {

inline constexpr std::uint32_t kKeepFrameMax = 16'777'216;  // bytes after the length field
inline constexpr std::uint16_t kKeepProtocolVersion = 9;
inline constexpr std::uint8_t kKeepKindMax = 19;

namespace keep_kind {
inline constexpr std::uint8_t kHello = 1;
inline constexpr std::uint8_t kHelloReply = 2;
inline constexpr std::uint8_t kLookup = 17;
inline constexpr std::uint8_t kLookupReply = 18;
inline constexpr std::uint8_t kOffer = 19;
}  // namespace keep_kind

// A daemon must start answering a frame within this long.
inline constexpr std::uint64_t kKeepFirstByteWaitNs = 500'000'000;
// One connection's whole exchange (connect, hello, lookup or offer, reply)
// ends by this long after it began, however the daemon trickles its bytes.
inline constexpr std::uint64_t kKeepExchangeNs = 2'000'000'000;

struct FreeBytes {
  void operator()(char* bytes) const noexcept { std::free(bytes); }
};

// One whole frame, header included. Its buffer comes from a non-throwing
// allocation: a daemon's claimed length must never end the run.
struct KeepFrame {
  std::unique_ptr<char[], FreeBytes> bytes;
  std::size_t size = 0;  // length field + 4
  std::uint8_t kind = 0;

  std::string_view payload() const { return {bytes.get() + 5, size - 5}; }
};

// Reads one frame: the first byte must arrive within the first-byte wait
// (TimedOut), the rest by the exchange deadline (TimedOut). ConnClosed when
// the peer closes; StreamTooLong for a length of 0 or above the maximum;
// UnexpectedFrame for a kind outside 1 to 19; OutOfMemory.
Result<KeepFrame> readKeepFrame(LocalStream& stream, std::uint64_t deadline_ns);

// Sends the hello and reads the reply: whether the daemon speaks version 9.
// Any other reply counts as a different version, not as an error.
Result<bool> keepHello(LocalStream& stream, std::uint64_t deadline_ns);

// The frame header: length (kind byte plus payload) and kind.
void appendFrameHeader(std::string& out, std::uint32_t payload_length, std::uint8_t kind);

struct LookupReply {
  bool hit = false;
  std::uint64_t epoch = 0;
  std::uint8_t status = 0;
  std::string_view answer;  // a view into the reply's payload
};

// The lookup reply's payload, or nothing when the keep is unavailable or the
// layout does not hold (a hit must be exactly 15 + n bytes).
std::optional<LookupReply> decodeLookupReply(std::string_view payload);

struct ExeIdentity {
  std::string path;
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
};

// The running executable's path, size and modification time; zeros when any
// of it cannot be read.
ExeIdentity selfExeIdentity();
void appendBuildIdentity(std::string& key, std::uint64_t size, std::int64_t mtime_ns);

struct KeepKeyInput {
  std::string_view verb;
  std::string_view cwd;  // canonical current directory
  VerbArgs args;         // after the verb name, every "--no-config" removed
  const EnvironmentMap* env = nullptr;
  bool no_config = false;  // whether the charter was switched off on the command line
  std::uint64_t exe_size = 0;
  std::int64_t exe_mtime_ns = 0;
};

// The bytes that name one answer: program, verb, directory, arguments, the
// environment that shapes standard output, and the build.
std::string buildKeepKey(const KeepKeyInput& input);

// The socket: VOKA_SESSION_SOCK when present (even empty), else the state
// directory in effect and "/vokad.sock".
std::string keepSocketPath(const EnvironmentMap& env);
// ".vokad.sock.tree" beside the socket: the directory the daemon serves.
std::string keepTreeFilePath(std::string_view socket_path);

}  // namespace sorvik
