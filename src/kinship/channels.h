// The channel vocabulary of the kinship verbs: what each channel code is
// called in rows and summaries, which flag values select it, its score key
// and the direction in which its scores rank. Grades and their bands live
// in fingerprint/grade.h, shared with the verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fingerprint/grade.h"

namespace sorvik {

struct ChannelInfo {
  std::string_view name;       // "copies"
  std::string_view metric;     // "bytes"
  std::string_view score_key;  // "distance"
  bool pairwise = false;       // compares two records; the only ones --as takes
  bool lower_is_closer = false;
};

// The row of a channel code; codes past `context` read as `context`.
const ChannelInfo& channelInfo(std::uint8_t code);

// A channel name or its metric name, compared byte for byte; "context" and
// "coverage" are no names here, since no flag selects that channel.
std::optional<std::uint8_t> parseChannel(std::string_view text);

// Whether `a` ranks before `b` on the channel (a strictly closer score).
inline bool closerScore(std::uint8_t code, double a, double b) {
  return channelInfo(code).lower_is_closer ? a < b : a > b;
}

}  // namespace sorvik
