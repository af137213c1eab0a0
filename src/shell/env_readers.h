// Readers of environment switches and numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik {

// Off when unset, empty, "0", "no" or "false" (any case); on otherwise.
bool envFlag(std::string_view name);
// A trimmed unsigned decimal ('+' and '_' between digits allowed); absent
// when unset or unparsable.
std::optional<std::uint64_t> envInteger(std::string_view name);

// The shared integer parser: digits, optional leading '+', '_' between
// digits, a '-' only before zeros. Nothing else.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text);
// Whether an environment value reads as on.
bool flagValueOn(std::string_view value);

}  // namespace sorvik
