/*
 * Forwards each public finder to the kernel table that activeFinderKernels returns, so every call
 * runs on whichever path that table holds. findLiteral and findLiteralPlanned reach the same
 * kernel entry and differ only in the plan pointer: null lets the kernel choose its own byte pair
 * on each call, while a non-null pointer lends the caller's plan for this call alone.
 */
#include "match/literals/literal_finders.h"

#include "match/literals/finder_kernels.h"

namespace sorvik {

std::optional<std::uint64_t> findByte(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                      std::uint8_t byte) {
  return activeFinderKernels().find_byte(haystack, from, byte);
}

std::optional<std::uint64_t> findLiteral(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                         std::span<const std::uint8_t> needle) {
  // A null plan makes the kernel choose its pair here, on every call.
  return activeFinderKernels().find_literal(haystack, from, needle, nullptr);
}

std::optional<std::uint64_t> findLiteralPlanned(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                                std::span<const std::uint8_t> needle, const LiteralPlan& plan) {
  return activeFinderKernels().find_literal(haystack, from, needle, &plan);
}

std::optional<std::uint64_t> findLiteralAsciiCaseless(std::span<const std::uint8_t> haystack, std::uint64_t from,
                                                      std::span<const std::uint8_t> needle) {
  return activeFinderKernels().find_literal_ascii_caseless(haystack, from, needle);
}

}  // namespace sorvik
