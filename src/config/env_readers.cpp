/*
 * Reads environment switches and numbers through getEnv. flagValueOn decides on or off,
 * parseUnsignedDecimal is the integer grammar that envInteger applies after trimBlanks, and
 * RememberedFlag caches one envFlag answer in an atomic byte. splitListValue returns views into
 * its argument, so the pieces live only as long as that text.
 */
#include "config/env_readers.h"

#include "platform/environment.h"
#include "platform/ascii.h"

namespace sorvik {

// Only these exact spellings read as off; "00", "off" or " 0" all read as on.
bool flagValueOn(std::string_view value) {
  if (value.empty() || value == "0") return false;
  return !(equalsFoldedAscii(value, "no") || equalsFoldedAscii(value, "false"));
}

bool envFlag(std::string_view name) {
  auto value = getEnv(name);
  return value && flagValueOn(*value);
}

// Threads that race on an unread flag may each read the environment and store their answer; after
// the first store, readers never touch the environment again.
bool RememberedFlag::on() {
  std::uint8_t state = state_.load(std::memory_order_relaxed);
  if (state == kUnread) {
    state = envFlag(name_) ? kOn : kOff;
    state_.store(state, std::memory_order_relaxed);
  }
  return state == kOn;
}

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The sign is removed before this check, so "+_1" and "1_" are refused. Underscores inside are
  // simply skipped, so "1__0" gives 10.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  std::uint64_t value = 0;
  bool digit_seen = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digit_seen = true;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // value*10+d fits only if value <= (UINT64_MAX-d)/10 in integer division. So
    // "18446744073709551615" parses and "18446744073709551616" is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (!digit_seen) return std::nullopt;
  // A '-' is accepted only when the number is zero: "-0" and "-000" give 0, while "-1" is refused.
  if (negative && value != 0) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> envInteger(std::string_view name) {
  auto value = getEnv(name);
  if (!value) return std::nullopt;
  return parseUnsignedDecimal(trimBlanks(*value));
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> splitListValue(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The pass at i == size acts as a final separator so that the last piece is flushed. Example:
  // "a,,b:" gives {"a","b"}.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] != ' ' && value[i] != ',' && value[i] != ':') continue;
    if (i > start) pieces.push_back(value.substr(start, i - start));
    start = i + 1;
  }
  return pieces;
}

}  // namespace sorvik
