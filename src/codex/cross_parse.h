// Cross-parse pricing: the bits a simple copy coder spends writing a query
// when it may copy any substring of one reference text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// The price of a non-empty query that occurs whole in a reference of
// `reference_len` bytes: the one phrase the parse copies.
CrossParseCost wholeCopyCost(std::size_t query_len, std::uint64_t reference_len);

// The automaton of the query itself, built once and run over any number of
// references. Pricing a reference this way costs time linear in it and
// memory bounded by the query, where the reference's own automaton would take
// a dozen bytes of memory per reference byte.
struct QueryAutomaton {
  SuffixAutomaton automaton;
  std::vector<std::uint32_t> prefix_states;  // [e]: the state of the query's first e bytes
  std::vector<std::uint32_t> by_length;      // every state, shorter strings first
};

// OutOfMemory as buildSuffixAutomaton.
Result<QueryAutomaton> buildQueryAutomaton(std::string_view query);

// The same cost as crossParse over the reference's automaton.
CrossParseCost crossParseReference(const QueryAutomaton& query, std::string_view reference);

}  // namespace sorvik
