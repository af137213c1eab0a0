#include "codex/suffix_automaton.h"

#include <algorithm>
#include <limits>

namespace sorvik {
namespace {

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();
// The state arrays hold 2·n + 2 entries indexed by i32 suffix links.
constexpr std::uint64_t kMaxTextBytes = (kMaxIndex - 2) / 2;

// A chain this long gets a table on its next new edge.
constexpr std::size_t kHubChain = 8;
// Tables cost 1 KiB each; their number is held to a share of the text so a
// text built to make every state dense cannot multiply the memory.
std::size_t hubAllowance(std::uint64_t text_len) { return 64 + text_len / 32; }

struct Lookup {
  std::int32_t edge = -1;
  std::size_t chain = 0;  // edges walked when the chain holds no match
};

Lookup lookup(const SuffixAutomaton& a, std::uint32_t state, std::uint8_t byte) {
  Lookup found;
  if (a.hub_of[state] >= 0) {
    found.edge = findEdge(a, state, byte);
    return found;
  }
  for (std::int32_t e = a.first_edges[state]; e >= 0; e = a.edges[e].next, ++found.chain) {
    if (a.edges[e].byte == byte) {
      found.edge = e;
      return found;
    }
  }
  return found;
}

void makeHub(SuffixAutomaton& a, std::uint32_t state) {
  const std::size_t base = a.hub_edges.size();
  a.hub_of[state] = static_cast<std::int32_t>(base / 256);
  a.hub_edges.resize(base + 256, -1);
  for (std::int32_t e = a.first_edges[state]; e >= 0; e = a.edges[e].next)
    a.hub_edges[base + a.edges[e].byte] = e;
}

// Pushes a new edge at the chain head; `chain` is the chain's length, known
// to the caller from the lookup that found no edge on this byte.
Error pushEdge(SuffixAutomaton& a, std::uint32_t state, std::uint8_t byte,
               std::uint32_t target, std::size_t chain) {
  // Edge indices are i32, so the edge array stops short of 2^31 entries.
  if (a.edges.size() >= kMaxIndex) return Error::OutOfMemory;
  const auto e = static_cast<std::int32_t>(a.edges.size());
  a.edges.push_back(SuffixEdge{target, a.first_edges[state], byte});
  a.first_edges[state] = e;
  if (const std::int32_t hub = a.hub_of[state]; hub >= 0) {
    a.hub_edges[static_cast<std::size_t>(hub) * 256 + byte] = e;
  } else if (chain + 1 >= kHubChain && a.hub_edges.size() / 256 < hubAllowance(a.text_len)) {
    makeHub(a, state);
  }
  return Error::None;
}

}  // namespace

Error addTransition(SuffixAutomaton& automaton, std::uint32_t state,
                    std::uint8_t byte, std::uint32_t target) {
  const Lookup found = lookup(automaton, state, byte);
  if (found.edge >= 0) {
    automaton.edges[found.edge].target = target;
    return Error::None;
  }
  return pushEdge(automaton, state, byte, target, found.chain);
}

Result<SuffixAutomaton> buildSuffixAutomaton(std::string_view text) {
  const std::uint64_t n = text.size();
  if (n > kMaxTextBytes) return Error::OutOfMemory;
  const std::size_t slots = 2 * std::max<std::size_t>(text.size(), 1) + 2;

  SuffixAutomaton a;
  a.lengths.assign(slots, 0);
  a.suffix_links.assign(slots, -1);
  a.first_edges.assign(slots, -1);
  a.hub_of.assign(slots, -1);
  // Source text settles just under 2 edges per byte; reserving that spares
  // the regrowth copies on large files.
  a.edges.reserve(2 * text.size() + 1);
  a.text_len = n;
  a.state_count = 1;

  std::uint32_t last = 0;
  for (const char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    const std::uint32_t cur = a.state_count++;
    a.lengths[cur] = a.lengths[last] + 1;
    a.suffix_links[cur] = 0;

    std::int64_t p = last;
    std::int32_t edge_on_c = -1;
    while (p >= 0) {
      const Lookup found = lookup(a, static_cast<std::uint32_t>(p), c);
      edge_on_c = found.edge;
      if (edge_on_c >= 0) break;
      SORVIK_TRY(pushEdge(a, static_cast<std::uint32_t>(p), c, cur, found.chain));
      p = a.suffix_links[p];
    }

    if (p >= 0) {
      const std::uint32_t q = a.edges[edge_on_c].target;
      if (a.lengths[p] + 1 == a.lengths[q]) {
        a.suffix_links[cur] = static_cast<std::int32_t>(q);
      } else {
        const std::uint32_t clone = a.state_count++;
        a.lengths[clone] = a.lengths[p] + 1;
        a.suffix_links[clone] = a.suffix_links[q];
        // Copy by value: pushing may move the edge array.
        std::size_t copied = 0;
        for (std::int32_t e = a.first_edges[q]; e >= 0; ++copied) {
          const SuffixEdge edge = a.edges[e];
          SORVIK_TRY(pushEdge(a, clone, edge.byte, edge.target, copied));
          e = edge.next;
        }
        while (p >= 0) {
          const std::int32_t e = findEdge(a, static_cast<std::uint32_t>(p), c);
          if (e < 0 || a.edges[e].target != q) break;
          a.edges[e].target = clone;
          p = a.suffix_links[p];
        }
        a.suffix_links[q] = static_cast<std::int32_t>(clone);
        a.suffix_links[cur] = static_cast<std::int32_t>(clone);
      }
    }
    last = cur;
  }
  return a;
}

void deinitSuffixAutomaton(SuffixAutomaton& automaton) {
  automaton = SuffixAutomaton{};
}

}  // namespace sorvik
