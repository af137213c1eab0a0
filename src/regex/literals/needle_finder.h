// A needle ready for the finders: the bytes, their stored byte pair and
// whether ASCII letters compare without case. An absent finder is all zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "regex/literals/literal_plan_record.h"

namespace sorvik {

struct NeedleFinder {
  std::string_view needle;  // borrowed from the record that holds the finder
  std::optional<LiteralPlan> plan;
  std::uint8_t caseless = 0;  // the needle is lower case; compare ASCII letters without case
  std::uint8_t present = 0;
};

}  // namespace sorvik
