/*
 * Builds the 16-lane shuffle tables and estimates how often they accept. buildShuffleDfa turns a
 * compact DFA and a grouping of its states into a quotient table whose non-accepting lanes are
 * numbered below the accepting ones. estimateShuffleDfaHitRate runs such a table as a Markov chain
 * over one of the two byte models that byteDistribution builds once and shares.
 * buildShuffleDfaFromFull instead gives each live non-accepting state of a full DFA its own lane
 * and folds every accepting state into one self-looping sink. Input the builders cannot map yields
 * present == 0 or an empty optional.
 */
#include "regex/vector/shuffle_dfa.h"

#include <cstring>

namespace sorvik {
namespace {

constexpr unsigned kHitRateSteps = 512;
// Live lanes fill 0..14, so the sink's number, which equals the live count, stays at most 15 and
// inside a 16-byte row.
constexpr unsigned kMaxLiveLanes = 15;  // the sink takes the 16th
constexpr std::uint8_t kNewline = '\n';

std::array<double, 256> uniformDistribution() {
  std::array<double, 256> d{};
  d.fill(1.0 / 256.0);
  return d;
}

// Source text: mostly blanks and lower-case letters, some line breaks and
// punctuation, capitals and digits rarer, other bytes almost never.
std::array<double, 256> sourceTextDistribution() {
  std::array<double, 256> d{};
  for (unsigned b = 0; b < 256; ++b) {
    double w = b >= 0x80 ? 0.0000008 : 0.000001;
    if (b == ' ') w = 0.2;
    else if (b >= 'a' && b <= 'z') w = 0.0221;
    else if (b == '\t' || b == '\n' || b == '\r') w = 0.0089;
    else if ((b >= '!' && b <= '/') || (b >= ':' && b <= '@') || (b >= '[' && b <= '`') || (b >= '{' && b <= '~'))
      w = 0.0039;
    else if (b >= 'A' && b <= 'Z') w = 0.0023;
    else if (b >= '0' && b <= '9') w = 0.0014;
    d[b] = w;
  }
  double sum = 0.0;
  for (double w : d) sum += w;
  for (double& w : d) w /= sum;
  return d;
}

}  // namespace

const std::array<double, 256>& byteDistribution(ByteDistribution which) {
  static const std::array<double, 256> uniform = uniformDistribution();
  static const std::array<double, 256> source = sourceTextDistribution();
  return which == ByteDistribution::Uniform ? uniform : source;
}

ShuffleTable buildShuffleDfa(const CompactDfa& dfa, std::span<const std::uint8_t> group_of, unsigned group_count) {
  ShuffleTable table;
  if (group_count == 0 || group_count > kShuffleLanes || group_of.size() < dfa.state_count || dfa.state_count == 0 ||
      dfa.class_count == 0 || dfa.class_count > 256)
    return table;
  bool group_accepts[kShuffleLanes] = {};
  for (unsigned s = 0; s < dfa.state_count; ++s) {
    if (group_of[s] >= group_count) return table;
    if (dfa.accepting[s]) group_accepts[group_of[s]] = true;
  }
  // Non-accepting groups take lanes 0..threshold-1 in group order and accepting groups the lanes
  // after them, so lane >= threshold is the acceptance test; with three groups where only group 1
  // accepts, the lanes are {0, 2, 1} and threshold is 2.
  std::uint8_t lane_of_group[kShuffleLanes] = {};
  unsigned threshold = 0;
  for (unsigned g = 0; g < group_count; ++g)
    if (!group_accepts[g]) lane_of_group[g] = static_cast<std::uint8_t>(threshold++);
  if (threshold == 0 || threshold == group_count) return table;
  unsigned next_lane = threshold;
  for (unsigned g = 0; g < group_count; ++g)
    if (group_accepts[g]) lane_of_group[g] = static_cast<std::uint8_t>(next_lane++);
  const std::uint8_t start_lane = lane_of_group[group_of[dfa.start_state]];
  if (start_lane >= threshold) return table;

  // Each group's successor lanes per class, from its first state; every
  // later member must agree or the partition is no quotient.
  std::uint8_t group_rows[kShuffleLanes][256];
  bool filled[kShuffleLanes] = {};
  for (std::uint16_t s = 0; s < dfa.state_count; ++s) {
    const unsigned g = group_of[s];
    for (unsigned c = 0; c < dfa.class_count; ++c) {
      const std::uint16_t t = dfa.next(s, c);
      if (t >= dfa.state_count) return table;
      const std::uint8_t lane = lane_of_group[group_of[t]];
      if (!filled[g]) group_rows[g][c] = lane;
      else if (group_rows[g][c] != lane) return table;
    }
    filled[g] = true;
  }
  for (unsigned g = 0; g < group_count; ++g)
    if (!filled[g]) return table;

  table.lane_count = static_cast<std::uint8_t>(group_count);
  table.threshold = static_cast<std::uint8_t>(threshold);
  table.start_lane = start_lane;
  // Classes expand back to bytes here: row b holds, at each group's lane, that group's successor
  // for b's class; lanes from lane_count to 15 keep the zero the table started with.
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned g = 0; g < group_count; ++g)
      table.rows[b * kShuffleLanes + lane_of_group[g]] = group_rows[g][dfa.class_map[b]];
  table.present = 1;
  return table;
}

double estimateShuffleDfaHitRate(const ShuffleTable& table, ByteDistribution which) {
  const unsigned k = table.lane_count;
  const unsigned t = table.threshold;
  if (k == t || k == 0 || k > kShuffleLanes) return 0.0;
  const std::array<double, 256>& dist = byteDistribution(which);
  // m[s][u] is the chance that one byte drawn from the model moves lane s to lane u, the sum of
  // the probabilities of every byte whose row sends s to u.
  double m[kShuffleLanes][kShuffleLanes] = {};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned s = 0; s < k; ++s) m[s][table.rows[b * kShuffleLanes + s]] += dist[b];
  double p[kShuffleLanes] = {};
  double accumulated[kShuffleLanes] = {};
  p[table.start_lane] = 1.0;
  // After each step p holds the chance of standing in each lane after that many bytes, and
  // accumulated adds these up over all 512 steps.
  for (unsigned step = 0; step < kHitRateSteps; ++step) {
    double q[kShuffleLanes] = {};
    for (unsigned s = 0; s < k; ++s)
      if (p[s] != 0.0)
        for (unsigned u = 0; u < k; ++u) q[u] += p[s] * m[s][u];
    for (unsigned u = 0; u < k; ++u) {
      p[u] = q[u];
      accumulated[u] += q[u];
    }
  }
  double hits = 0.0;
  // Summing only lanes t..k-1 and dividing by 512 gives the mean per-step chance of standing in an
  // accepting lane.
  for (unsigned u = t; u < k; ++u) hits += accumulated[u];
  const double rate = hits / kHitRateSteps;
  return rate < 0.0 ? 0.0 : (rate > 1.0 ? 1.0 : rate);
}

std::optional<ShuffleDfa> buildShuffleDfaFromFull(const FullDfa& dfa) {
  const std::uint32_t width = dfa.class_count;
  if (dfa.word_aware || width == 0 || dfa.start_state < dfa.accept_threshold) return std::nullopt;
  if (dfa.transitions.size() < std::size_t{dfa.state_count} * width) return std::nullopt;
  // Without line-end rows of matching size, end_rows aliases the ordinary rows, so the line-aware
  // check below can find nothing.
  const bool has_end = dfa.line_end_transitions.size() == dfa.transitions.size();
  const std::vector<std::uint32_t>& end_rows = has_end ? dfa.line_end_transitions : dfa.transitions;

  std::vector<int> lane_of(dfa.state_count, -1);
  std::vector<std::uint32_t> live;  // premultiplied ids in lane order
  for (std::uint32_t s = 0; s < dfa.state_count; ++s) {
    const std::uint32_t id = s * width;
    // Ids are premultiplied (state s is s × width) and ids below accept_threshold accept;
    // accepting states and states whose row begins with kNoDfaRow get no lane.
    if (id < dfa.accept_threshold || dfa.transitions[id] == kNoDfaRow) continue;
    if (live.size() == kMaxLiveLanes) return std::nullopt;
    lane_of[s] = static_cast<int>(live.size());
    live.push_back(id);
  }
  if (lane_of[dfa.start_state / width] < 0) return std::nullopt;
  const std::uint8_t sink = static_cast<std::uint8_t>(live.size());
  const auto accepts = [&](std::uint32_t id) { return id < dfa.accept_threshold; };

  // End rows are needed only when some live state misses acceptance on a class's ordinary
  // transition but reaches it when that byte ends the line.
  bool line_aware = false;
  for (std::uint32_t id : live)
    for (std::uint32_t c = 0; c < width; ++c)
      if (!accepts(dfa.transitions[id + c]) && accepts(end_rows[id + c])) line_aware = true;

  ShuffleDfa out;
  out.line_aware = line_aware;
  out.start_lane = static_cast<std::uint8_t>(lane_of[dfa.start_state / width]);
  out.sink_lane = sink;
  out.empty_line_matches = dfa.empty_line_matches;
  const unsigned newline_class = dfa.class_map[kNewline];
  bool newline_to_start = true;
  for (std::uint32_t id : live)
    if (dfa.transitions[id + newline_class] != dfa.start_state) newline_to_start = false;
  // newline_resets and window_exact come out equal: both need no end rows, no stop at dead states,
  // and every live '\n' transition entering the start state.
  if (!line_aware) out.newline_resets = !dfa.stop_at_dead_state && newline_to_start;
  out.window_exact = !line_aware && !dfa.stop_at_dead_state && newline_to_start;

  const unsigned row_count = line_aware ? 512 : 256;
  out.table.resize(std::size_t{row_count} * kShuffleLanes);
  for (unsigned r = 0; r < row_count; ++r) {
    std::uint8_t* row = out.table.data() + std::size_t{r} * kShuffleLanes;
    // Each row starts as the identity, so the sink and the unused lanes above it map to themselves
    // and a match once seen persists.
    for (unsigned lane = 0; lane < kShuffleLanes; ++lane) row[lane] = static_cast<std::uint8_t>(lane);
    const unsigned b = r & 255;
    for (unsigned lane = 0; lane < live.size(); ++lane) {
      const std::uint32_t id = live[lane];
      const std::uint32_t next = dfa.transitions[id + dfa.class_map[b]];
      if (b == kNewline) {
        row[lane] = out.start_lane;
      } else if (r >= 256) {
        row[lane] = accepts(next) || accepts(end_rows[id + dfa.class_map[b]]) ? sink : out.start_lane;
      } else if (accepts(next)) {
        row[lane] = sink;
      } else {
        // kNoDfaRow is tested before dividing; a non-accepting successor with no lane, one whose
        // row is unfinished, cannot be encoded, so the whole DFA is refused.
        if (next == kNoDfaRow || lane_of[next / width] < 0) return std::nullopt;
        row[lane] = static_cast<std::uint8_t>(lane_of[next / width]);
      }
    }
  }
  return out;
}

}  // namespace sorvik
