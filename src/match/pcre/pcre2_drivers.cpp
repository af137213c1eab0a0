#include "match/pcre/pcre2_drivers.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string_view>

#include "match/drivers/line_bounds.h"
#include "match/drivers/match_drivers.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::string_view textOf(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// False only when the prefilter rules the window out.
bool prefilterPasses(const CompiledPattern& pattern, Pcre2SearchScratch& scratch, Bytes window) {
  if (!pattern.prefilter) return true;
  const CompiledRegex& prefilter = *pattern.prefilter;
  if (prefilter.line_oriented) return matchDocument(prefilter, *scratch.prefilter, window, true);
  return matchWindow(prefilter, *scratch.prefilter, window);
}

bool pcre2Matches(const CompiledPattern& pattern, Pcre2SearchScratch& scratch, Bytes subject, std::uint64_t from) {
  return runPcre2Match(scratch.pcre2, pattern.pcre_code, textOf(subject), from) >= 0;
}

}  // namespace

bool pcre2TestPatternLines(const CompiledPattern& pattern, Pcre2SearchScratch& scratch, Bytes buffer) {
  for (std::uint64_t g = 0; g < buffer.size();) {
    const std::uint64_t n = lineEndAt(buffer, g);
    const Bytes line = buffer.subspan(g, n - g);
    if (prefilterPasses(pattern, scratch, line) && pcre2Matches(pattern, scratch, line, 0)) return true;
    g = n + 1;
  }
  return false;
}

bool pcre2IsMatch(const CompiledPattern& pattern, Pcre2SearchScratch& scratch, Bytes buffer) {
  return prefilterPasses(pattern, scratch, buffer) && pcre2Matches(pattern, scratch, buffer, 0);
}

MatchRange pcre2FindNextMatch(const CompiledPattern& pattern, Pcre2SearchScratch& scratch, Bytes buffer,
                              std::uint64_t from) {
  if (from > buffer.size()) return {};
  // Past offset 0 the prefilter would judge bytes a match may not start in.
  if (from == 0 && !prefilterPasses(pattern, scratch, buffer)) return {};
  if (!pcre2Matches(pattern, scratch, buffer, from)) return {};
  const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(scratch.pcre2.matchData());
  // \K may set the start past the end; such a span is no span to walk on.
  if (pairs[0] > pairs[1]) return {};
  return {pairs[0], pairs[1], 1};
}

}  // namespace sorvik
