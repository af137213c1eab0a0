// Cross-parse pricing: the bits a simple copy coder spends writing a query
// when it may copy any substring of one reference text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "codex/suffix_automaton.h"
#include "platform/result.h"

namespace sorvik {

struct CrossParseCost {
  double bits = 0;              // price of the whole query
  std::uint32_t factors = 0;    // phrases copied from the reference
  std::uint32_t literals = 0;   // bytes written as literals
};

// A literal byte's price on the recall channel.
inline constexpr double kLiteralBits = 9.0;

// Greedy parse: at each position the longest prefix of the rest of the query
// that occurs in the reference is copied when it is long enough, else one
// byte goes out as a literal.
CrossParseCost crossParse(const SuffixAutomaton& automaton, std::string_view query);

// Builds the automaton of texts[file], parses the query against it and drops
// the automaton. InvalidArgument when `file` is not an index of `texts`.
Result<CrossParseCost> crossParseBits(std::span<const std::string_view> texts,
                                      std::uint32_t file, std::string_view query);

}  // namespace sorvik
