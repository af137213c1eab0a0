// The rare-pair plan of a needle: the two needle offsets whose bytes are
// least likely to occur together in source text. The finders test those two
// offsets before comparing a candidate in full, so a good pair keeps the
// full comparisons few; the pair never changes what is found.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "regex/literals/literal_plan_record.h"

namespace sorvik {

struct RarePair {
  std::uint64_t first = 0;   // needle offset, the rarer byte of the pair
  std::uint64_t second = 0;  // needle offset
  std::int32_t cost = 0;     // kNoPairCost when the needle has no pair
};

inline constexpr std::int32_t kNoPairCost = 2147483647;

// The pair of least cost under the source-text model. An empty or one-byte
// needle has no pair: offsets 0 and 0, cost kNoPairCost.
RarePair chooseRarePair(std::span<const std::uint8_t> needle);

// The plan every caller that stores one makes: none for a needle shorter
// than two bytes or when VOKA_NO_PLAN is on. The switch is read once per
// process, at the first call: a search makes a plan for every file it reads,
// and a library must not read its host's environment that often.
std::optional<LiteralPlan> makeLiteralPlan(std::span<const std::uint8_t> needle);

// Forgets the remembered VOKA_NO_PLAN setting so that the next call reads
// the environment again. Tests only.
void forgetPlanSettingForTesting();

// The plan of a needle of two or more bytes without consulting the
// environment (the finders' own choice when they are given none).
LiteralPlan planOfPair(std::span<const std::uint8_t> needle, const RarePair& pair);

}  // namespace sorvik
