// A client of a local (Unix-domain) stream socket. Every operation takes an
// absolute deadline on the monotonic clock, so a peer that stalls can cost a
// caller at most the time it chose to spend.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace sorvik {

// The monotonic instant `ns` from now.
std::uint64_t deadlineAfterNs(std::uint64_t ns);

class LocalStream {
 public:
  LocalStream() = default;
  LocalStream(LocalStream&& other) noexcept : fd_(other.release()) {}
  LocalStream& operator=(LocalStream&& other) noexcept;
  LocalStream(const LocalStream&) = delete;
  LocalStream& operator=(const LocalStream&) = delete;
  ~LocalStream() { close(); }

  // Connects to the socket at `path`. A path the platform's address cannot
  // hold gives NameTooLong; no socket there gives FileNotFound or
  // ConnectionRefused; the deadline passing gives TimedOut.
  static Result<LocalStream> connect(std::string_view path, std::uint64_t deadline_ns);

  // Sends every byte. A send that moves nothing, or a peer that went away,
  // gives ConnClosed; the deadline passing gives TimedOut.
  Error sendAll(std::string_view bytes, std::uint64_t deadline_ns);
  // Waits until data or the peer's close can be read: TimedOut otherwise.
  Error waitReadable(std::uint64_t deadline_ns);
  // Reads what is there, waiting for it until the deadline; 0 when the peer closed.
  Result<std::size_t> receive(std::span<char> buffer, std::uint64_t deadline_ns);
  // Fills the whole buffer; ConnClosed when the peer closes first.
  Error receiveExact(std::span<char> buffer, std::uint64_t deadline_ns);

  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  explicit LocalStream(int fd) : fd_(fd) {}
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int fd_ = -1;
};

}  // namespace sorvik
