// The requirement profiles of the pattern tree's one-character nodes: byte
// sets and code-point classes, with the three Unicode lanes (45-47: Nd, L,
// White_Space) judged against the engine's property tables.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"
#include "service/plan/requirement_profile.h"

namespace sorvik {

inline constexpr std::size_t kFirstUnicodeLane = 45;

// The property of each Unicode lane, looked up once per tree; a property
// the tables lack leaves its lane without a claim.
struct UnicodeLaneTables {
  std::array<std::optional<std::span<const CodePointRange>>, 3> properties;
};

UnicodeLaneTables unicodeLaneTables();

// One byte of `set`. The Unicode lanes are judged only for a non-empty set
// of ASCII bytes, each taken as its code point.
void byteSetProfile(RequirementProfile& out, const ByteSet& set, const UnicodeLaneTables& tables);

// One UTF-8 encoded code point of `ranges`.
void codePointClassProfile(RequirementProfile& out, std::span<const CodePointRange> ranges,
                           const UnicodeLaneTables& tables);

}  // namespace sorvik
