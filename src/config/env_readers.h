// Readers of environment switches and numbers.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvik {

// Off when unset, empty, "0", "no" or "false" (any case); on otherwise.
bool envFlag(std::string_view name);

// A switch read as envFlag at its first use and remembered for the process:
// for code run per file or per match, which must not read the environment
// (another thread of a host may be changing it) each time. Every thread that
// finds it unread reads the environment and stores the same answer, so no
// lock is needed.
class RememberedFlag {
 public:
  explicit constexpr RememberedFlag(std::string_view name) : name_(name) {}
  bool on();
  // The next use reads the environment again. Tests only.
  void forget() { state_.store(kUnread, std::memory_order_relaxed); }

 private:
  enum : std::uint8_t { kUnread = 0, kOn = 1, kOff = 2 };
  std::string_view name_;
  std::atomic<std::uint8_t> state_{kUnread};
};
// A trimmed unsigned decimal ('+' and '_' between digits allowed); absent
// when unset or unparsable.
std::optional<std::uint64_t> envInteger(std::string_view name);

// The shared integer parser: digits, optional leading '+', '_' between
// digits, a '-' only before zeros. Nothing else.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text);
// Whether an environment value reads as on.
bool flagValueOn(std::string_view value);

// The text without leading and trailing blanks and tabs (only those two).
std::string_view trimBlanks(std::string_view text);

// The pieces of a list-valued variable (VOKA_ROOTS, VOKA_SKIP): split at
// every ' ', ',' and ':', empty pieces dropped. The pieces view `value`.
std::vector<std::string_view> splitListValue(std::string_view value);

}  // namespace sorvik
