// The flags `similar` and `echoes` share: how each value is read into the
// kinship record, and the fixed usage exits of the family. Every exit
// flushes the output sink, writes one line on standard error and ends the
// process with status 2; none returns or offers to the keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/verb_args.h"
#include "kinship/kinship_options.h"

namespace sorvik {

// Reads the flag at args[i] when it is one both verbs take (--as, --lens,
// --unit, --matching, -e, --match, -F, -i, -C, --min-grade, --min-lines,
// --min-mass, --top, --json, --no-index and the long forms), leaving `i` on
// its last argument. False, with nothing read, for any other argument.
bool readSharedKinshipFlag(VerbArgs args, std::size_t& i, KinshipOptions& options);

// Value readers of single flags: `i` is the flag's index and is moved to
// its value. A missing or bad value ends the run with the flag's exit.
std::uint8_t parseChannelArg(VerbArgs args, std::size_t& i);
UnitKind parseUnitArg(VerbArgs args, std::size_t& i);
EchoShape parseShapeArg(VerbArgs args, std::size_t& i);
std::uint64_t parseTopArg(VerbArgs args, std::size_t& i);
std::uint64_t parseContextArg(VerbArgs args, std::size_t& i);
std::uint64_t parseMinSizeArg(VerbArgs args, std::size_t& i);
// --max-distance and --min-echo.
double parseUnitIntervalArg(VerbArgs args, std::size_t& i);

// A finite number in [0, 1] in the standard float syntax ('_' between
// digits, hexadecimal mantissas, inf and nan words), or the flag's exit.
double parseUnitInterval(std::string_view value, std::string_view flag);
// The float syntax alone; nothing when the text does not read so.
std::optional<double> parseFloatText(std::string_view text);

[[noreturn]] void failChannelNeedsValue();
[[noreturn]] void failChannelInvalid(std::string_view value);
[[noreturn]] void failNotPairwiseChannel(std::string_view value);
[[noreturn]] void failUnitNeedsValue();
[[noreturn]] void failUnitInvalid(std::string_view value);
[[noreturn]] void failMinLinesNeedsNumber();
[[noreturn]] void failMinLinesBadNumber(std::string_view value);
[[noreturn]] void failMinMassNeedsNumber();
[[noreturn]] void failMinMassBadNumber(std::string_view value);
[[noreturn]] void failShapeNeedsValue();
[[noreturn]] void failShapeInvalid(std::string_view value);
[[noreturn]] void failMinSizeNeedsNumber();
[[noreturn]] void failMinSizeBadNumber(std::string_view value);
[[noreturn]] void failMinSizeTooSmall();
[[noreturn]] void failMaxDistanceNeedsNumber();
[[noreturn]] void failMinEchoNeedsNumber();
[[noreturn]] void failFlagBadNumber(std::string_view flag, std::string_view value);
[[noreturn]] void failNotUnitInterval(std::string_view flag, std::string_view value);
[[noreturn]] void failEchoesUnknownFlag(std::string_view arg);
[[noreturn]] void failTopNeedsNumber();
[[noreturn]] void failTopBadNumber(std::string_view value);

}  // namespace sorvik
