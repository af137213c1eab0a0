/*
 * Connects, sends and receives on a non-blocking Unix-domain socket, turning each would-block
 * result into a poll bounded by the caller's absolute deadline. waitFor polls until the descriptor
 * is ready, the clock runs out or poll fails, and connect, sendAll and receive fall back to it on
 * EINPROGRESS or EAGAIN. receiveExact builds on receive, so one deadline covers every piece of a
 * multi-part read.
 */
#include "platform/socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

// Milliseconds left until the deadline, rounded up so a wait never ends
// early; 0 once it has passed.
int millisecondsLeft(std::uint64_t deadline_ns) {
  std::uint64_t now = monotonicNs();
  if (now >= deadline_ns) return 0;
  // Rounding up: 1.5 ms left gives (1'500'000 + 999'999) / 1'000'000 = 2 ms, never 1; the cap
  // keeps the value within an int for poll.
  std::uint64_t ms = (deadline_ns - now + 999'999) / 1'000'000;
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

// Waits for `events` on the descriptor until the deadline.
Error waitFor(int fd, short events, std::uint64_t deadline_ns) {
  for (;;) {
    int left = millisecondsLeft(deadline_ns);
    // Checked before each poll, so a deadline already past gives TimedOut without waiting at all.
    if (left == 0) return Error::TimedOut;
    pollfd entry{fd, events, 0};
    int rc = ::poll(&entry, 1, left);
    if (rc < 0) {
      // A signal retries with a freshly computed timeout, so the deadline still holds.
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    if (rc == 0) continue;  // re-check the clock; poll may round down
    if (entry.revents & POLLNVAL) return Error::InvalidArgument;
    // Errors and hang-ups are readable: the next read reports them.
    return Error::None;
  }
}

}  // namespace

std::uint64_t deadlineAfterNs(std::uint64_t ns) { return monotonicNs() + ns; }

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

void LocalStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<LocalStream> LocalStream::connect(std::string_view path, std::uint64_t deadline_ns) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is read as a NUL-terminated name, so a path holding NUL cannot be reached through it
  // and is reported as not found.
  if (path.find('\0') != std::string_view::npos) return Error::FileNotFound;
  if (path.empty()) return Error::FileNotFound;
  // Greater or equal, not greater: the zeroed address must keep one byte for the terminating NUL.
  if (path.size() >= sizeof address.sun_path) return Error::NameTooLong;
  std::memcpy(address.sun_path, path.data(), path.size());

  // Non-blocking from the start, so connect, send and recv return at once and every wait goes
  // through poll with the deadline.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errorFromErrno(errno);
  // The stream owns fd from here, so each early return below closes it.
  LocalStream stream(fd);
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return stream;
  // EINPROGRESS means the connection is still being set up; writability then says it finished,
  // successfully or not.
  if (errno != EINPROGRESS) return errorFromErrno(errno);
  if (Error waited = waitFor(fd, POLLOUT, deadline_ns); failed(waited)) return waited;
  int pending = 0;
  socklen_t length = sizeof pending;
  // SO_ERROR holds the outcome of that finished connect: 0 on success, otherwise its errno, such
  // as ECONNREFUSED.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return errorFromErrno(errno);
  if (pending != 0) return errorFromErrno(pending);
  return stream;
}

Error LocalStream::sendAll(std::string_view bytes, std::uint64_t deadline_ns) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE rather than a SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Error::ConnClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Error waited = waitFor(fd_, POLLOUT, deadline_ns); failed(waited)) return waited;
      continue;
    }
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return Error::ConnClosed;
    return errorFromErrno(errno);
  }
  return Error::None;
}

Error LocalStream::waitReadable(std::uint64_t deadline_ns) { return waitFor(fd_, POLLIN, deadline_ns); }

Result<std::size_t> LocalStream::receive(std::span<char> buffer, std::uint64_t deadline_ns) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Error waited = waitFor(fd_, POLLIN, deadline_ns); failed(waited)) return waited;
      continue;
    }
    // A reset or disconnected peer reads as end of stream, the same 0 as an orderly close.
    if (errno == ECONNRESET || errno == ENOTCONN) return std::size_t{0};
    return errorFromErrno(errno);
  }
}

Error LocalStream::receiveExact(std::span<char> buffer, std::uint64_t deadline_ns) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // Every piece shares one absolute deadline, so the whole read is bounded, not each piece.
    auto n = receive(buffer.subspan(done), deadline_ns);
    if (!n) return n.error();
    if (*n == 0) return Error::ConnClosed;
    done += *n;
  }
  return Error::None;
}

}  // namespace sorvik
