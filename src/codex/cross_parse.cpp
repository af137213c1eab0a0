#include "codex/cross_parse.h"

#include <algorithm>
#include <cmath>

namespace sorvik {
namespace {

// Every copy names a position in the reference and a length; the length
// code is Elias-gamma sized.
double positionBits(std::uint64_t reference_len) {
  return std::log2(static_cast<double>(reference_len) + 1.0) + 1.0;
}

double phraseBits(std::size_t length, double position_bits) {
  return (2.0 * std::log2(static_cast<double>(length) + 1.0) + 1.0) + position_bits;
}

// The greedy parse of a query of `m` bytes, given walk(i): how many bytes of
// the query from position i on occur together in the reference.
template <class Walk>
CrossParseCost greedyParse(std::size_t m, std::uint64_t reference_len, const Walk& walk) {
  CrossParseCost cost;
  if (m == 0) return cost;
  const double position_bits = positionBits(reference_len);
  const std::size_t threshold = std::min<std::size_t>(m, 4);
  std::size_t i = 0;
  while (i < m) {
    const std::size_t walked = walk(i);
    if (walked < threshold) {
      cost.bits += kLiteralBits;
      ++cost.literals;
      ++i;
    } else {
      cost.bits += phraseBits(walked, position_bits);
      ++cost.factors;
      i += walked;
    }
  }
  return cost;
}

}  // namespace

CrossParseCost crossParse(const SuffixAutomaton& automaton, std::string_view query) {
  const std::size_t m = query.size();
  // Each phrase walks from the initial state; suffix links are not needed
  // because a phrase always starts afresh where the last one ended.
  return greedyParse(m, automaton.text_len, [&](std::size_t i) {
    std::uint32_t state = 0;
    std::size_t walked = 0;
    while (i + walked < m) {
      const std::int64_t next =
          findTransition(automaton, state, static_cast<std::uint8_t>(query[i + walked]));
      if (next < 0) break;
      state = static_cast<std::uint32_t>(next);
      ++walked;
    }
    return walked;
  });
}

Result<CrossParseCost> crossParseBits(std::span<const std::string_view> texts,
                                      std::uint32_t file, std::string_view query) {
  if (file >= texts.size()) return Error::InvalidArgument;
  Result<SuffixAutomaton> automaton = buildSuffixAutomaton(texts[file]);
  if (!automaton) return automaton.error();
  return crossParse(*automaton, query);
}

CrossParseCost wholeCopyCost(std::size_t query_len, std::uint64_t reference_len) {
  return greedyParse(query_len, reference_len, [&](std::size_t) { return query_len; });
}

Result<QueryAutomaton> buildQueryAutomaton(std::string_view query) {
  Result<SuffixAutomaton> built = buildSuffixAutomaton(query);
  if (!built) return built.error();
  QueryAutomaton out;
  out.automaton = std::move(*built);
  const SuffixAutomaton& a = out.automaton;
  out.prefix_states.reserve(query.size() + 1);
  out.prefix_states.push_back(0);
  // A prefix stays the longest string of the state made for it, so walking
  // the query from the initial state meets exactly those states.
  std::uint32_t state = 0;
  for (const char c : query) {
    state = static_cast<std::uint32_t>(findTransition(a, state, static_cast<std::uint8_t>(c)));
    out.prefix_states.push_back(state);
  }
  // Counting sort by length: a suffix link always leads to a shorter state.
  std::vector<std::uint32_t> starts(query.size() + 2, 0);
  for (std::uint32_t s = 0; s < a.state_count; ++s) ++starts[a.lengths[s] + 1];
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  out.by_length.resize(a.state_count);
  for (std::uint32_t s = 0; s < a.state_count; ++s) out.by_length[starts[a.lengths[s]]++] = s;
  return out;
}

CrossParseCost crossParseReference(const QueryAutomaton& query, std::string_view reference) {
  const SuffixAutomaton& a = query.automaton;
  const std::size_t m = query.prefix_states.size() - 1;
  if (m == 0) return CrossParseCost{};

  // longest[s]: the longest string of state s found in the reference; every
  // shorter string of s is a suffix of it and is found too.
  std::vector<std::uint32_t> longest(a.state_count, 0);
  std::uint32_t state = 0;
  std::uint32_t length = 0;
  for (const char ch : reference) {
    const auto c = static_cast<std::uint8_t>(ch);
    for (;;) {
      const std::int64_t next = findTransition(a, state, c);
      if (next >= 0) {
        state = static_cast<std::uint32_t>(next);
        ++length;
        break;
      }
      if (state == 0) {
        length = 0;
        break;
      }
      state = static_cast<std::uint32_t>(a.suffix_links[state]);
      length = a.lengths[state];
    }
    longest[state] = std::max(longest[state], length);
  }
  // A state found means every string of its suffix link is found too.
  for (auto it = query.by_length.rbegin(); it != query.by_length.rend(); ++it) {
    if (*it == 0 || longest[*it] == 0) continue;
    const auto link = static_cast<std::uint32_t>(a.suffix_links[*it]);
    longest[link] = a.lengths[link];
  }
  // Now per state: the longest found string among it and its suffix links,
  // which for a prefix's state is the longest found suffix of that prefix.
  for (const std::uint32_t s : query.by_length)
    if (s != 0 && longest[s] == 0) longest[s] = longest[static_cast<std::uint32_t>(a.suffix_links[s])];

  // query[i, i + L) is found exactly when the prefix ending at i + L has a
  // found suffix of at least L bytes.
  return greedyParse(m, reference.size(), [&](std::size_t i) {
    std::size_t walked = 0;
    while (i + walked < m && longest[query.prefix_states[i + walked + 1]] >= walked + 1) ++walked;
    return walked;
  });
}

}  // namespace sorvik
