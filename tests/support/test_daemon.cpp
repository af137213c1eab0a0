/*
 * Serves on its own thread, one connection at a time: handle reads a hello frame and then one
 * lookup or offer frame, answering from a snapshot of the script. Frames are a 4-byte
 * little-endian length that counts the kind byte, then the kind, then the payload. Counters, keys
 * and offers are shared with test threads under lock_, with changed_ signalled on each offer or
 * hang-up. A byte on the wake pipe makes every poll return so the destructor can join the thread.
 */
#include "support/test_daemon.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sorvik::testing {
namespace {

// Longest wait, in milliseconds, for client bytes while reading a frame or holding a connection; a
// client quiet for 15 seconds ends the exchange without counting a hang-up.
constexpr int kHoldCapMs = 15'000;

void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t getLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

// The length prefix counts the kind byte too: frame(2, "ab") is 03 00 00 00 02 'a' 'b'.
std::string frame(std::uint8_t kind, std::string_view payload) {
  std::string out;
  putLe(out, payload.size() + 1, 4);
  out += static_cast<char>(kind);
  out += payload;
  return out;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; any
    // error or zero-byte send stops sending, leaving the rest unsent.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string lookupReplyFrame(const DaemonScript& script) {
  // Payload: available and hit bytes, an 8-byte epoch, then on a hit a status byte and a
  // 4-byte-length-prefixed answer; a miss is 10 bytes, a 15-byte frame.
  std::string payload;
  payload += static_cast<char>(script.available ? 1 : 0);
  payload += static_cast<char>(script.hit ? 1 : 0);
  putLe(payload, script.epoch, 8);
  if (script.hit) {
    payload += static_cast<char>(script.status);
    putLe(payload, script.answer.size(), 4);
    payload += script.answer;
  }
  return frame(18, payload);
}

TestDaemon::TestDaemon(std::string socket_path, DaemonScript script)
    : path_(std::move(socket_path)), script_(std::move(script)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One zeroed byte must remain after the path as its terminator, so a path filling sun_path is
  // refused.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  // The zeroed struct supplies the terminating NUL; an old socket file at the path is then
  // unlinked so bind can create a new one.
  std::memcpy(address.sun_path, path_.data(), path_.size());
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("test daemon cannot listen");
  // The thread starts only once the listening socket and wake pipe exist, because serve polls both
  // from its first pass.
  thread_ = std::thread([this] { serve(); });
}

TestDaemon::~TestDaemon() {
  // The wake byte is never read back, so the pipe stays readable and every later poll returns at
  // once; joining before closing keeps the thread off closed descriptors.
  char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
}

void TestDaemon::setScript(DaemonScript script) {
  std::lock_guard guard(lock_);
  script_ = std::move(script);
}

std::size_t TestDaemon::connections() const {
  std::lock_guard guard(lock_);
  return connections_;
}

std::size_t TestDaemon::hungUpOnHold() const {
  std::lock_guard guard(lock_);
  return hung_up_on_hold_;
}

std::vector<std::string> TestDaemon::lookupKeys() const {
  std::lock_guard guard(lock_);
  return lookup_keys_;
}

std::vector<DaemonOffer> TestDaemon::offers() const {
  std::lock_guard guard(lock_);
  return offers_;
}

std::vector<DaemonOffer> TestDaemon::waitForOffers(std::size_t count) const {
  std::unique_lock guard(lock_);
  // After at most 20 seconds this returns whatever has arrived, so callers must check the count
  // themselves.
  changed_.wait_for(guard, std::chrono::seconds(20), [&] { return offers_.size() >= count; });
  return offers_;
}

std::size_t TestDaemon::waitForHangUps(std::size_t count) const {
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, std::chrono::seconds(20), [&] { return hung_up_on_hold_ >= count; });
  return hung_up_on_hold_;
}

// A connection being held delays the next accept until it ends, since handle runs on this same
// thread.
void TestDaemon::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard guard(lock_);
      ++connections_;
    }
    handle(fd);
    ::close(fd);
  }
}

// Keeps the connection open until the client hangs up; true when it did.
bool TestDaemon::hold(int fd) {
  char sink[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int rc = ::poll(fds, 2, kHoldCapMs);
    if (rc < 0 && errno == EINTR) continue;
    // A timeout (rc 0), a poll error or the wake pipe gives false; bytes the client sends
    // meanwhile are read and thrown away.
    if (rc <= 0 || fds[1].revents) return false;
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) {
      std::lock_guard guard(lock_);
      ++hung_up_on_hold_;
      changed_.notify_all();
      return true;
    }
  }
}

void TestDaemon::handle(int fd) {
  // Copied under the lock once per connection, so a setScript during an exchange affects only
  // later connections.
  DaemonScript script;
  {
    std::lock_guard guard(lock_);
    script = script_;
  }
  // Reads one frame's kind and payload; false when the client went away.
  auto readFrame = [&](std::uint8_t& kind, std::string& payload) {
    auto readExact = [&](char* out, std::size_t size) {
      std::size_t done = 0;
      while (done < size) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int rc = ::poll(fds, 2, kHoldCapMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || fds[1].revents) return false;
        ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    };
    char header[5];
    if (!readExact(header, 5)) return false;
    // Because the length counts the kind byte, zero is malformed and 1 means an empty payload.
    std::size_t length = getLe({header, 5}, 0, 4);
    if (length == 0) return false;
    kind = static_cast<std::uint8_t>(header[4]);
    payload.assign(length - 1, '\0');
    return readExact(payload.data(), payload.size());
  };
  // Sends a reply the way the script says; false when the exchange is over.
  auto reply = [&](ReplyMode mode, const std::string& bytes) {
    switch (mode) {
      case ReplyMode::Answer: sendAll(fd, bytes); return true;
      case ReplyMode::Silent: hold(fd); return false;
      case ReplyMode::CloseMidFrame: sendAll(fd, std::string_view(bytes).substr(0, bytes.size() / 2)); return false;
      case ReplyMode::Stall:
        sendAll(fd, std::string_view(bytes).substr(0, bytes.size() / 2));
        hold(fd);
        return false;
    }
    return false;
  };

  std::uint8_t kind = 0;
  std::string payload;
  // The first frame must be a hello (kind 1); anything else closes the connection unanswered.
  if (!readFrame(kind, payload) || kind != 1) return;
  std::string hello_reply;
  // Hello reply payload: the version byte, 24 zero bytes, and "abc" with a 4-byte length, 32 bytes
  // in all.
  hello_reply += static_cast<char>(script.version);
  hello_reply.append(24, '\0');
  putLe(hello_reply, 3, 4);
  hello_reply += "abc";
  if (!reply(script.hello, frame(2, hello_reply))) return;

  if (!readFrame(kind, payload)) return;
  // The whole lookup payload is recorded as the key before any reply, so a recorded key does not
  // mean the client got an answer.
  if (kind == 17) {
    {
      std::lock_guard guard(lock_);
      lookup_keys_.push_back(payload);
    }
    std::string bytes = script.raw_lookup_reply.empty() ? lookupReplyFrame(script) : script.raw_lookup_reply;
    reply(script.lookup, bytes);
  } else if (kind == 19 && payload.size() >= 13) {
    // Offer payload: 8-byte epoch, status byte, 4-byte key length, key, then the answer as all
    // remaining bytes; a key length past the end, a payload under 13 bytes or another kind is
    // dropped unrecorded.
    DaemonOffer offer;
    offer.epoch = getLe(payload, 0, 8);
    offer.status = static_cast<std::uint8_t>(payload[8]);
    std::size_t key_length = getLe(payload, 9, 4);
    if (13 + key_length > payload.size()) return;
    offer.key = payload.substr(13, key_length);
    offer.answer = payload.substr(13 + key_length);
    std::lock_guard guard(lock_);
    offers_.push_back(std::move(offer));
    changed_.notify_all();
  }
}

}  // namespace sorvik::testing
