/*
 * Reads the flag values that `similar` and `echoes` share. Each reader moves the caller's index
 * onto the value it takes, so the caller's loop steps past that value with its own increment. A
 * missing or bad value ends the run through one of the fail functions at the end, each of which
 * passes its line to failUsage. parseFloatText reads the float syntax by stripping the sign, the
 * inf/nan words, a 0x prefix and '_' separators, then handing the rest to std::from_chars, with
 * strtod for results past a double's range.
 */
#include "cli/kinship_flags.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "kinship/channels.h"
#include "platform/stdio.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "output/output.h"
#include "cli/usage_errors.h"

namespace sorvik {
namespace {

// The value after the flag at args[i], moving `i` onto it.
std::optional<std::string_view> valueAfter(VerbArgs args, std::size_t& i) {
  // When the flag is the last argument, `i` stays unchanged and there is no value.
  if (i + 1 >= args.size()) return std::nullopt;
  return args[++i];
}

// `needs` and `bad` are always [[noreturn]] exits, so the dereferences below run only once a value
// and a number exist.
std::uint64_t readCount(VerbArgs args, std::size_t& i, void (*needs)(), void (*bad)(std::string_view)) {
  auto value = valueAfter(args, i);
  if (!value) needs();
  auto number = parseUnsignedDecimal(*value);
  if (!number) bad(*value);
  return *number;
}

bool isDigitOf(char c, bool hex) {
  // The decimal test uses a character range rather than the locale-dependent isdigit; isxdigit
  // accepts both letter cases.
  return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
}

// Only `text` is folded, so `lower` must already be lowercase.
bool equalsFolded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[k])) != lower[k]) return false;
  return true;
}

}  // namespace

std::uint8_t parseChannelArg(VerbArgs args, std::size_t& i) {
  auto value = valueAfter(args, i);
  if (!value) failChannelNeedsValue();
  auto code = parseChannel(*value);
  if (!code) failChannelInvalid(*value);
  // A channel that parses but is not pairwise is refused with its own line rather than the
  // invalid-value line.
  if (!channelInfo(*code).pairwise) failNotPairwiseChannel(*value);
  return *code;
}

UnitKind parseUnitArg(VerbArgs args, std::size_t& i) {
  auto value = valueAfter(args, i);
  if (!value) failUnitNeedsValue();
  if (*value == "file") return UnitKind::File;
  if (*value == "function") return UnitKind::Function;
  if (*value == "match") return UnitKind::Match;
  // failUnitInvalid does not return, so no value is needed after it.
  failUnitInvalid(*value);
}

EchoShape parseShapeArg(VerbArgs args, std::size_t& i) {
  auto value = valueAfter(args, i);
  if (!value) failShapeNeedsValue();
  if (*value == "pairs") return EchoShape::Pairs;
  if (*value == "families") return EchoShape::Families;
  if (*value == "distinct") return EchoShape::Distinct;
  failShapeInvalid(*value);
}

std::uint64_t parseTopArg(VerbArgs args, std::size_t& i) {
  return readCount(args, i, failTopNeedsNumber, failTopBadNumber);
}

std::uint64_t parseContextArg(VerbArgs args, std::size_t& i) {
  return readCount(args, i, failContextNeedsNumber, failContextBadNumber);
}

std::uint64_t parseMinSizeArg(VerbArgs args, std::size_t& i) {
  std::uint64_t size = readCount(args, i, failMinSizeNeedsNumber, failMinSizeBadNumber);
  // A family needs two members, so 0 and 1 are refused.
  if (size < 2) failMinSizeTooSmall();
  return size;
}

double parseUnitIntervalArg(VerbArgs args, std::size_t& i) {
  // The flag is read before valueAfter moves `i` off it.
  std::string_view flag = args[i];
  auto value = valueAfter(args, i);
  if (!value) {
    // Any flag other than --min-echo gets the --max-distance line, so this reader must only be
    // called for those two.
    if (flag == "--min-echo") failMinEchoNeedsNumber();
    failMaxDistanceNeedsNumber();
  }
  return parseUnitInterval(*value, flag);
}

bool readSharedKinshipFlag(VerbArgs args, std::size_t& i, KinshipOptions& o) {
  std::string_view arg = args[i];
  // --as and --lens are one flag. channel_given records that a channel was chosen explicitly
  // rather than left at the default.
  if (arg == "--as" || arg == "--lens") {
    o.channel = parseChannelArg(args, i);
    o.channel_given = true;
  } else if (arg == "--unit") {
    o.unit = parseUnitArg(args, i);
    o.unit_given = true;
  } else if (arg == "--matching" || arg == "-e") {
    auto value = valueAfter(args, i);
    if (!value) failMatchingNeedsPattern();
    // Patterns accumulate in order, one per -e or --matching, and a pattern's index is its bit in
    // pack's pattern_mask.
    o.patterns.push_back(*value);
  } else if (arg == "--match") {
    auto value = valueAfter(args, i);
    if (!value) failMatchRuleNeedsValue();
    // Only lowercase "any" and "all" are taken, and the last --match wins.
    if (*value != "any" && *value != "all") failMatchRuleBadValue(*value);
    o.match_all = *value == "all";
  } else if (arg == "-F" || arg == "--fixed-strings") {
    o.fixed_strings = true;
  } else if (arg == "-i" || arg == "--ignore-case") {
    o.ignore_case = true;
  } else if (arg == "-C") {
    o.context = parseContextArg(args, i);
  } else if (arg == "--min-grade") {
    auto value = valueAfter(args, i);
    if (!value) failMinGradeNeedsValue();
    auto grade = parseGradeName(*value);
    if (!grade) failMinGradeBadValue(*value);
    o.min_grade = *grade;
  } else if (arg == "--min-lines") {
    o.min_lines = readCount(args, i, failMinLinesNeedsNumber, failMinLinesBadNumber);
  } else if (arg == "--min-mass") {
    o.min_mass = readCount(args, i, failMinMassNeedsNumber, failMinMassBadNumber);
  } else if (arg == "--top") {
    o.top = parseTopArg(args, i);
  } else if (arg == "--json") {
    o.json = true;
  } else if (arg == "--no-index") {
    o.no_index = true;
  } else {
    // Nothing is read on false and `i` is untouched, so the caller can try its own flags.
    return false;
  }
  return true;
}

std::optional<double> parseFloatText(std::string_view text) {
  bool negative = false;
  // The sign is removed first and applied at the end. "-inf" gives negative infinity, but "-nan"
  // returns the plain quiet NaN.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const double sign = negative ? -1.0 : 1.0;
  if (equalsFolded(text, "inf") || equalsFolded(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equalsFolded(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // A bare "0x" is too short for hex and is read as decimal, where from_chars stops at the 'x' and
  // the text is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  // '_' may only stand between two digits; the exponent's digits are decimal.
  std::string digits;
  digits.reserve(text.size());
  bool in_exponent = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    // Each '_' must sit between two digits of the current radix. "1_000.5" reads as 1000.5, while
    // "1__0", "_1" and "1_" are refused. After the exponent letter the digits are decimal, so
    // "0x1p1_0" passes and "0x1p_a" does not.
    if (c == '_') {
      bool radix_hex = hex && !in_exponent;
      if (k == 0 || k + 1 == text.size() || !isDigitOf(text[k - 1], radix_hex) ||
          !isDigitOf(text[k + 1], radix_hex))
        return std::nullopt;
      continue;
    }
    // In hex, 'e' is a digit, so only 'p' or 'P' starts the exponent.
    if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) in_exponent = true;
    digits += c;
  }
  // from_chars would accept a leading '-', so a second sign as in "--1" or "+-1" is refused here.
  // The first character must be a digit or '.', which refuses "e5".
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  if (!isDigitOf(digits.front(), hex) && digits.front() != '.') return std::nullopt;

  double value = 0;
  const char* first = digits.data();
  const char* last = first + digits.size();
  // The hex format of from_chars takes no 0x prefix, which is why the prefix was stripped above.
  auto [end, ec] = std::from_chars(first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
  // The whole text must be used: "0.5x" is refused rather than read as 0.5.
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Past the range of a double: strtod gives the infinity or the zero.
    std::string spelled = hex ? "0x" + digits : digits;
    value = std::strtod(spelled.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return sign * value;
}

double parseUnitInterval(std::string_view value, std::string_view flag) {
  auto number = parseFloatText(value);
  if (!number) failFlagBadNumber(flag, value);
  // NaN fails every comparison, so the isfinite test is what refuses it. 0.0, -0.0 and 1.0 all
  // pass.
  if (!std::isfinite(*number) || *number < 0.0 || *number > 1.0) failNotUnitInterval(flag, value);
  return *number;
}


void failChannelNeedsValue() { failUsage("--as needs copies|twins|shapes|any"); }
void failChannelInvalid(std::string_view value) {
  failUsage("--as: copies, twins, shapes, or any, not ", value);
}
void failNotPairwiseChannel(std::string_view value) {
  failUsage("--as: ", value,
                   " is not a pairwise channel \xE2\x80\x94 pass TEXT instead of a path to score recall");
}
void failUnitNeedsValue() { failUsage("--unit needs file|function|match"); }
void failUnitInvalid(std::string_view value) { failUsage("--unit: file, function, or match, not ", value); }
void failMinLinesNeedsNumber() { failUsage("--min-lines needs a number"); }
void failMinLinesBadNumber(std::string_view value) { failUsage("--min-lines: bad number: ", value); }
void failMinMassNeedsNumber() { failUsage("--min-mass needs a number"); }
void failMinMassBadNumber(std::string_view value) { failUsage("--min-mass: bad number: ", value); }
void failShapeNeedsValue() { failUsage("--shape needs pairs|families|distinct"); }
void failShapeInvalid(std::string_view value) {
  failUsage("--shape: pairs, families, or distinct, not ", value);
}
void failMinSizeNeedsNumber() { failUsage("--min-size needs a number"); }
void failMinSizeBadNumber(std::string_view value) { failUsage("--min-size: bad number: ", value); }
void failMinSizeTooSmall() { failUsage("--min-size: a family needs at least 2 members"); }
void failMaxDistanceNeedsNumber() { failUsage("--max-distance needs a number in [0,1]"); }
void failMinEchoNeedsNumber() { failUsage("--min-echo needs a number in [0,1]"); }
void failFlagBadNumber(std::string_view flag, std::string_view value) {
  // The flag is copied into a std::string so that it can be joined with the literal.
  failUsage(std::string(flag) + ": bad number: ", value);
}
void failNotUnitInterval(std::string_view flag, std::string_view value) {
  failUsage(std::string(flag) + ": expected a finite number in [0,1], got ", value);
}
void failEchoesUnknownFlag(std::string_view arg) { failUsage("sorvik echoes: unknown flag ", arg); }
void failTopNeedsNumber() { failUsage("--top needs a number"); }
void failTopBadNumber(std::string_view value) { failUsage("--top: bad number: ", value); }

}  // namespace sorvik
