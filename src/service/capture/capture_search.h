// The capture engine's entry points: the leftmost match at or after a
// position with the offsets of its groups, and group names resolved to
// numbers for replacement texts that name groups.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "regex/syntax/group_names.h"
#include "service/capture/capture_program.h"

namespace sorvik {

// True when a match exists at or after `start`; the slots then hold the
// groups of the leftmost match, unset groups all ones. On false the slots
// carry no meaning. A `start` beyond the bytes finds nothing, and so does
// a slot array shorter than the program's slot count. Errors inside
// PCRE2 (a match or depth limit) count as no match.
bool captureSearch(CaptureProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t start,
                   std::span<std::uint64_t> slots);

// The group of the first entry whose name is exactly `name`.
std::optional<std::uint32_t> captureGroupIndex(std::span<const NamedGroup> names, std::string_view name);

// A group name of the program's pattern as a group number: through the
// name list for the own engines, through PCRE2's name table for a PCRE2
// program (names of 128 bytes or more resolve to nothing there).
std::optional<std::uint32_t> captureGroupNumber(const CaptureProgram& program, std::string_view name);

}  // namespace sorvik
