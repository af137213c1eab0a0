/*
 * Derives the reject-only filter from a full DFA in three stages that buildShuffleFilter runs in
 * order. compactDfaOf renumbers the reachable states breadth-first into at most 96, counting
 * line-end acceptance as acceptance of the state entered. searchMergedPartitions seeds a merge
 * from each pair of states, closes it over successors with a union-find, and keeps distinct
 * groupings that buildShuffleDfa accepts; it returns the lowest-scoring table and possibly a
 * second that splits one of its groups. decideShuffleFilter estimates the hit rate of those tables
 * and returns a filter only when the cost model favours it.
 */
#include "regex/vector/shuffle_filter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sorvik {
namespace {

// The merge stack holds at most 32 pairs per state; pending.reserve fixes that capacity and pairs
// beyond it are dropped, not grown.
constexpr unsigned kStackPerState = 32;

struct Partition {
  std::array<std::uint8_t, kMaxCompactStates> group_of{};
  unsigned group_count = 0;
  double score = 0.0;
};

struct UnionFind {
  std::array<std::uint8_t, kMaxCompactStates> parent{};

  void reset(unsigned n) { std::iota(parent.begin(), parent.begin() + n, std::uint8_t{0}); }
  // Walks up to the root, then repoints every node on the walked path straight at it.
  unsigned find(unsigned x) {
    unsigned root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
      const unsigned up = parent[x];
      parent[x] = static_cast<std::uint8_t>(root);
      x = up;
    }
    return root;
  }
};

// Groups numbered by first appearance over the states; the count, or 0
// when more than 16 are needed.
unsigned numberGroups(UnionFind& sets, unsigned n, Partition& out) {
  std::array<int, kMaxCompactStates> number_of_root;
  number_of_root.fill(-1);
  unsigned count = 0;
  // Numbering by first appearance makes equal partitions produce identical group_of arrays, and
  // state 0 is always group 0; returning 0 leaves group_count unset.
  for (unsigned s = 0; s < n; ++s) {
    const unsigned root = sets.find(s);
    if (number_of_root[root] < 0) {
      if (count == kShuffleLanes) return 0;
      number_of_root[root] = static_cast<int>(count++);
    }
    out.group_of[s] = static_cast<std::uint8_t>(number_of_root[root]);
  }
  out.group_count = count;
  return count;
}

// Some group of `first` is split across groups of `second`.
bool splitsAGroup(const Partition& first, const Partition& second, unsigned n) {
  // seen keeps, for each group of first, the group of second holding its first member; any later
  // member placed elsewhere means that group is split.
  std::array<int, kShuffleLanes> seen;
  seen.fill(-1);
  for (unsigned s = 0; s < n; ++s) {
    int& other = seen[first.group_of[s]];
    if (other < 0) other = second.group_of[s];
    else if (other != second.group_of[s]) return true;
  }
  return false;
}

// Lower is better: the accepting share of lanes minus 0.0001 per lane, so on equal share finer
// wins; 1 of 3 accepting gives 0.3330 and 2 of 6 gives 0.3327.
double scoreOf(const ShuffleTable& table) {
  const double g = table.lane_count;
  const double accepting = g - table.threshold;
  return accepting / g - 0.0001 * g;
}

// NaN gives way to the other value.
double maxOf(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }
double minOf(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }

}  // namespace

std::optional<CompactDfa> compactDfaOf(const FullDfa& dfa) {
  const std::uint32_t width = dfa.class_count;
  if (dfa.word_aware || dfa.stop_at_dead_state || dfa.empty_line_matches || dfa.skip_usable || width == 0 ||
      dfa.start_state < dfa.accept_threshold)
    return std::nullopt;
  const bool has_end = dfa.line_end_transitions.size() == dfa.transitions.size();
  CompactDfa out;
  out.class_count = static_cast<std::uint16_t>(width);
  out.class_map = dfa.class_map;
  // order is both the queue and the compact numbering, so the start becomes state 0 and rows are
  // appended in queue order, making row k belong to compact state k.
  std::vector<std::uint32_t> order{dfa.start_state};  // premultiplied ids, discovery order
  std::vector<int> number_of(dfa.state_count, -1);
  number_of[dfa.start_state / width] = 0;
  std::vector<std::uint8_t> end_accepts;  // per compact state: entered where the line-end twin accepts
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t id = order[k];
    for (std::uint32_t c = 0; c < width; ++c) {
      const std::uint32_t t = dfa.transitions[id + c];
      if (t == kNoDfaRow || t / width >= dfa.state_count) return std::nullopt;
      int& number = number_of[t / width];
      if (number < 0) {
        if (order.size() == kMaxCompactStates) return std::nullopt;
        number = static_cast<int>(order.size());
        order.push_back(t);
      }
      out.transitions.push_back(static_cast<std::uint16_t>(number));
      end_accepts.resize(order.size(), 0);
      // end_accepts is grown before this so number is a valid index; marking the entered state
      // accepting only widens what the filter passes.
      if (has_end && dfa.line_end_transitions[id + c] < dfa.accept_threshold) end_accepts[number] = 1;
    }
  }
  out.state_count = static_cast<std::uint16_t>(order.size());
  end_accepts.resize(order.size(), 0);
  out.accepting.resize(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) out.accepting[k] = order[k] < dfa.accept_threshold || end_accepts[k];
  // The start can still accept here through a line-end mark on a transition into it; such a DFA is
  // refused.
  if (out.accepting[0]) return std::nullopt;
  const unsigned newline_class = dfa.class_map['\n'];
  out.newline_resets = 1;
  for (std::uint16_t s = 0; s < out.state_count; ++s)
    if (out.next(s, newline_class) != 0) out.newline_resets = 0;
  return out;
}

MergeSearchResult searchMergedPartitions(const CompactDfa& dfa, std::uint64_t step_cap) {
  MergeSearchResult result;
  const unsigned n = dfa.state_count;
  if (n < 2 || n > kMaxCompactStates) return result;
  std::vector<Partition> kept;
  UnionFind sets;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> pending;
  pending.reserve(std::size_t{kStackPerState} * n);
  for (unsigned i = 0; i < n && !result.capped && kept.size() < kMaxKeptPartitions; ++i) {
    for (unsigned j = i + 1; j < n && kept.size() < kMaxKeptPartitions; ++j) {
      sets.reset(n);
      pending.clear();
      pending.emplace_back(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
      while (!pending.empty() && !result.capped) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        const unsigned ra = sets.find(a), rb = sets.find(b);
        if (ra == rb) continue;
        sets.parent[std::max(ra, rb)] = static_cast<std::uint8_t>(std::min(ra, rb));
        // Each union is charged class_count steps; passing step_cap ends this pair's merge and,
        // through the loop conditions, the whole search.
        result.work += dfa.class_count;
        if (result.work > step_cap) result.capped = true;
        // Merged states must agree on every successor group; a pair that
        // finds no room is dropped and the build check rejects the result.
        for (unsigned c = 0; c < dfa.class_count; ++c) {
          const std::uint16_t x = dfa.next(a, c), y = dfa.next(b, c);
          if (x != y && pending.size() < pending.capacity())
            pending.emplace_back(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
        }
      }
      // A capped merge may be unclosed, so its partition is discarded before numbering.
      if (result.capped) break;
      Partition candidate;
      const unsigned groups = numberGroups(sets, n, candidate);
      // Below 2 covers everything merged into one group and a numbering that needed more than 16
      // groups (0).
      if (groups < 2) continue;
      const ShuffleTable table = buildShuffleDfa(dfa, {candidate.group_of.data(), n}, groups);
      if (!table.present) continue;
      const bool seen = std::any_of(kept.begin(), kept.end(), [&](const Partition& p) {
        return std::equal(p.group_of.begin(), p.group_of.begin() + n, candidate.group_of.begin());
      });
      if (seen) continue;
      candidate.score = scoreOf(table);
      kept.push_back(candidate);
    }
  }
  result.kept = static_cast<unsigned>(kept.size());
  if (kept.empty()) return result;

  std::vector<unsigned> order(kept.size());
  std::iota(order.begin(), order.end(), 0u);
  // The stable sort keeps discovery order among equal scores, so the choice below is
  // deterministic.
  std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return kept[a].score < kept[b].score; });
  const Partition* first = nullptr;
  // The first kept partition becomes the primary; after it, only one that splits a primary group
  // is taken, and the loop ends; first points into kept, which no longer changes.
  for (unsigned k : order) {
    const Partition& p = kept[k];
    if (first != nullptr && !splitsAGroup(*first, p, n)) continue;
    const ShuffleTable table = buildShuffleDfa(dfa, {p.group_of.data(), n}, p.group_count);
    if (!table.present) continue;
    result.tables.push_back(table);
    if (first != nullptr) break;
    first = &p;
  }
  return result;
}

std::optional<ShuffleFilter> decideShuffleFilter(const std::vector<ShuffleTable>& tables, bool newline_resets,
                                                 std::uint32_t engine_cost) {
  if (tables.empty() || tables.size() > 2) return std::nullopt;
  double p = 1.0;
  // Each table counts at its higher rate over the two byte models; with two tables a position must
  // pass both, so the lower rate stands.
  for (const ShuffleTable& table : tables) {
    const double rate = maxOf(estimateShuffleDfaHitRate(table, ByteDistribution::Uniform),
                              estimateShuffleDfaHitRate(table, ByteDistribution::SourceText));
    p = minOf(p, rate);
  }
  const double m = static_cast<double>(tables.size());
  const double c = engine_cost;
  ShuffleFilter filter;
  filter.hit_rate = p;
  filter.block64 = 1.0 - std::pow(1.0 - p, 64);
  filter.block4096 = 1.0 - std::pow(1.0 - p, 4096);
  filter.filter_cost = m * 1.743 * 10000.0;
  filter.block_cost = m * 1.16 * 10000.0;
  filter.engine_cost = engine_cost;
  // Document mode pays when the engine cost exceeds the filter's block cost plus the engine on
  // passing 4,096-byte blocks; for c = 19240, one table and p = 0.0001, block4096 ≈ 0.336 and
  // 11600 + 0.336 × 19240 ≈ 18066, below 19240.
  filter.document_enabled = newline_resets && c > filter.block_cost + filter.block4096 * c;
  // Window mode scales the engine cost by a fixed factor and compares it with the filter cost plus
  // that scaled cost on passing 64-byte blocks (block64 ≈ 0.0064 at p = 0.0001).
  const double r = c * 2.688149688149688;
  filter.enabled = r > filter.block64 * r + filter.filter_cost;
  if (!filter.enabled && !filter.document_enabled) return std::nullopt;
  filter.table_count = static_cast<std::uint8_t>(tables.size());
  for (std::size_t k = 0; k < tables.size(); ++k) filter.tables[k] = tables[k];
  if (tables.size() == 1) filter.absorbing = absorbingTable(tables[0]);
  return filter;
}

ShuffleTable absorbingTable(const ShuffleTable& table) {
  ShuffleTable out = table;
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned lane = table.threshold; lane < table.lane_count; ++lane) out.rows[b * kShuffleLanes + lane] = lane;
  return out;
}

// The search runs with the default step cap, and document mode is offered only when every compact
// state's '\n' returns to the start.
std::optional<ShuffleFilter> buildShuffleFilter(const FullDfa& dfa, std::uint32_t engine_cost) {
  const std::optional<CompactDfa> compact = compactDfaOf(dfa);
  if (!compact) return std::nullopt;
  const MergeSearchResult search = searchMergedPartitions(*compact);
  return decideShuffleFilter(search.tables, compact->newline_resets != 0, engine_cost);
}

}  // namespace sorvik
