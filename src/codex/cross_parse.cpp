#include "codex/cross_parse.h"

#include <algorithm>
#include <cmath>

namespace sorvik {

CrossParseCost crossParse(const SuffixAutomaton& automaton, std::string_view query) {
  CrossParseCost cost;
  const std::size_t m = query.size();
  if (m == 0) return cost;

  // Every copy names a position in the reference and a length; the length
  // code is Elias-gamma sized.
  const double position_bits =
      std::log2(static_cast<double>(automaton.text_len) + 1.0) + 1.0;
  const std::size_t threshold = std::min<std::size_t>(m, 4);

  std::size_t i = 0;
  while (i < m) {
    // Each phrase walks from the initial state; suffix links are not needed
    // because a phrase always starts afresh where the last one ended.
    std::uint32_t state = 0;
    std::size_t walked = 0;
    while (i + walked < m) {
      const std::int64_t next = findTransition(
          automaton, state, static_cast<std::uint8_t>(query[i + walked]));
      if (next < 0) break;
      state = static_cast<std::uint32_t>(next);
      ++walked;
    }
    if (walked < threshold) {
      cost.bits += kLiteralBits;
      ++cost.literals;
      ++i;
    } else {
      const double phrase_bits =
          (2.0 * std::log2(static_cast<double>(walked) + 1.0) + 1.0) + position_bits;
      cost.bits += phrase_bits;
      ++cost.factors;
      i += walked;
    }
  }
  return cost;
}

Result<CrossParseCost> crossParseBits(std::span<const std::string_view> texts,
                                      std::uint32_t file, std::string_view query) {
  if (file >= texts.size()) return Error::InvalidArgument;
  Result<SuffixAutomaton> automaton = buildSuffixAutomaton(texts[file]);
  if (!automaton) return automaton.error();
  return crossParse(*automaton, query);
}

}  // namespace sorvik
