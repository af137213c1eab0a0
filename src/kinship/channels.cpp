/*
 * Holds the channel table, indexed by channel code, and its two lookups. Unknown codes read as
 * context, and parsing stops at recall.
 */
#include "kinship/channels.h"

#include <array>

namespace sorvik {
namespace {

// Row i is the row of channel code i, so this order must follow the channel:: constants used to
// index it.
constexpr std::array<ChannelInfo, 6> kChannels{{
    {"copies", "bytes", "distance", true, true},
    {"twins", "echo", "echo", true, false},
    {"shapes", "structure", "distance", true, true},
    {"any", "fused", "distance", true, true},
    {"recall", "gain", "gain", false, false},
    {"context", "coverage", "coverage", false, false},
}};

}  // namespace

const ChannelInfo& channelInfo(std::uint8_t code) {
  return kChannels[code < kChannels.size() ? code : channel::kContext];
}

std::optional<std::uint8_t> parseChannel(std::string_view text) {
  for (std::uint8_t code = 0; code <= channel::kRecall; ++code)
    if (text == kChannels[code].name || text == kChannels[code].metric) return code;
  return std::nullopt;
}

}  // namespace sorvik
