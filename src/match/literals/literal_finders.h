// The finders of fixed byte strings that every search stands on. Each
// returns the least offset p >= from at which the needle occurs, or none,
// and never reads a byte outside the haystack. They keep no state between
// calls; any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "match/literals/literal_plan.h"

namespace sorvik {

// First occurrence of one byte; none when from is at or past the end.
std::optional<std::uint64_t> findByte(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                      std::uint8_t byte);

// First occurrence of the needle. An empty needle occurs at from (when from
// is at most the length). Chooses its byte pair on each call long enough to
// use one: callers searching one needle often store a plan instead.
std::optional<std::uint64_t> findLiteral(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                         std::span<const std::uint8_t> needle);

// The same with a pair chosen earlier for this needle. A plan whose offsets
// do not lie inside the needle is not trusted: the finder chooses its own.
std::optional<std::uint64_t> findLiteralPlanned(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                                std::span<const std::uint8_t> needle, const LiteralPlan& plan);

// First position where the haystack, with 'A'..'Z' read as 'a'..'z', equals
// the needle. The needle must already be lower-cased that way; no other byte
// is folded.
std::optional<std::uint64_t> findLiteralAsciiCaseless(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                                      std::span<const std::uint8_t> needle);

}  // namespace sorvik
