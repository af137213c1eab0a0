// The PCRE widening rewriter: a pattern PCRE2 has accepted becomes a text
// in the own engine's syntax that matches wherever the original matches,
// and possibly more, so the cheap own engine can turn lines away before
// PCRE2 sees them. Anchors, word looks and look-arounds are dropped, atomic
// groups and possessive quantifiers loosened, backreferences replaced by a
// copy of the group they name. What cannot be widened safely gives Bail and
// the pattern simply runs without a prefilter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/result.h"

namespace sorvik {

inline constexpr std::size_t kMaxPcreGroups = 32;
inline constexpr std::size_t kMaxPcreFrames = 32;
inline constexpr std::size_t kMaxWidenedBytes = 8192;
inline constexpr std::size_t kMaxBackreferenceExpansions = 4;

// Offsets into the whole pattern: the group's '(', the start of its body
// (after the '(' or after the '>' or quote that ends its name) and the
// position of its ')'.
struct GroupSpan {
  std::uint64_t open = 0;
  std::uint64_t body_start = 0;
  std::uint64_t body_end = 0;
};

struct GroupName {
  std::string_view name;     // bytes of the pattern
  std::uint32_t number = 0;  // counted from 1
};

struct PcreGroups {
  std::vector<GroupSpan> spans;  // in order of their '('
  std::vector<GroupName> names;
};

// The capture groups of a pattern. None (no prefilter, not an error) for
// more than 32 groups or 32 open levels, an unbalanced ')' or a level left
// open, an unterminated class or comment, an option setting or any other
// "(?" form the rewriter cannot follow, and \Q, whose extent would shift
// the group numbers. Allocates at most 32 entries per table.
std::optional<PcreGroups> scanPcreGroups(std::string_view pattern);

// One rewrite of one pattern. `output` is reserved to its cap up front, so
// appending never allocates.
struct WideningState {
  std::string_view pattern;
  std::span<const GroupSpan> groups;
  std::span<const GroupName> names;
  std::string output;
  std::uint64_t depth = 0;  // backreference expansions in progress
  std::uint32_t expanding[kMaxBackreferenceExpansions] = {};
};

// Rewrites `text`, the slice of the pattern that starts at offset `base`,
// appending to the state's output: None, Bail or OutOfMemory.
Error widenPcrePattern(WideningState& state, std::string_view text, std::uint64_t base);

// Appends "(?:" + the widened body of group `group` + ")". `at` is the
// offset in the pattern where the reference stands: a reference inside the
// group it names, or into an expansion in progress, gives Bail.
Error inlineBackreference(WideningState& state, std::uint32_t group, std::uint64_t at);
// The first group with that name; Bail when there is none.
Error inlineNamedBackreference(WideningState& state, std::string_view name, std::uint64_t at);

// The position after a quantifier at `pos` (with its lazy or possessive
// suffix), else `pos`.
std::size_t skipQuantifier(std::string_view text, std::size_t pos);
// Appends when the output stays within kMaxWidenedBytes, else Bail.
Error appendWidened(WideningState& state, std::string_view bytes);
// `pos` is after "\x": {hex...} or two hex digits give the end, else none.
std::optional<std::size_t> parseHexEscape(std::string_view text, std::size_t pos);

// The group scan and the rewrite together: the widened text, or Bail (the
// scan failed or the rewrite gave up) or OutOfMemory.
Result<std::string> widenPcreText(std::string_view pattern);

}  // namespace sorvik
