// A stand-in for the session daemon: it listens on a Unix-domain socket on a
// thread of the test process and speaks the keep protocol (hello, lookup,
// offer; length-prefixed frames with a kind byte). A script decides how it
// answers, including staying silent, closing mid-frame or trickling a frame
// and then stalling; it records every lookup key and every offer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvik::testing {

enum class ReplyMode : std::uint8_t {
  Answer,         // the whole reply
  Silent,         // no reply; the connection stays open
  CloseMidFrame,  // half of the reply, then the daemon closes
  Stall,          // half of the reply, then nothing; the connection stays open
};

struct DaemonScript {
  std::uint8_t version = 9;
  ReplyMode hello = ReplyMode::Answer;
  ReplyMode lookup = ReplyMode::Answer;
  bool available = true;
  bool hit = false;
  std::uint64_t epoch = 7;
  std::uint8_t status = 0;
  std::string answer;
  // When set, the lookup reply is these bytes verbatim (header included).
  std::string raw_lookup_reply;
};

struct DaemonOffer {
  std::uint64_t epoch = 0;
  std::uint8_t status = 0;
  std::string key;
  std::string answer;
};

// The frame the real daemon would send for a lookup under this script.
std::string lookupReplyFrame(const DaemonScript& script);

class TestDaemon {
 public:
  TestDaemon(std::string socket_path, DaemonScript script);
  ~TestDaemon();
  TestDaemon(const TestDaemon&) = delete;
  TestDaemon& operator=(const TestDaemon&) = delete;

  // Applies to connections accepted from now on.
  void setScript(DaemonScript script);

  std::size_t connections() const;
  // Connections the daemon was holding open (silent or stalled) that the
  // client hung up on.
  std::size_t hungUpOnHold() const;
  // Waits until `count` such hang-ups happened (or a generous cap passed).
  std::size_t waitForHangUps(std::size_t count) const;
  std::vector<std::string> lookupKeys() const;
  std::vector<DaemonOffer> offers() const;
  // Waits until `count` offers have arrived (or a generous cap passed).
  std::vector<DaemonOffer> waitForOffers(std::size_t count) const;

 private:
  void serve();
  void handle(int fd);
  bool hold(int fd);

  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  DaemonScript script_;
  std::size_t connections_ = 0;
  std::size_t hung_up_on_hold_ = 0;
  std::vector<std::string> lookup_keys_;
  std::vector<DaemonOffer> offers_;
  std::thread thread_;
};

}  // namespace sorvik::testing
