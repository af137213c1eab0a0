/*
 * Expands a code-point DFA into a DFA over bytes. The items that some state tells apart from a
 * fresh start are spelled as UTF-8 sequences and built into a byte trie, and byte classes come
 * from the trie's edge ranges. A byte state is a pair of trie node and code-point state. Pairs are
 * interned through a position map, so code-point states that behave alike below a node share one
 * slot. A breadth-first walk from the begin state fills the plain and at-end tables. The result is
 * then minimised, its dead state checked, and equal class columns merged.
 */
#include "regex/dfa/byte_level_dfa.h"

#include <algorithm>
#include <map>
#include <new>

#include "regex/dfa/minimize_dfa.h"

namespace sorvik {
namespace {

// A target with the kTrieLeaf bit set carries an item number in its low bits instead of a node id.
bool isLeaf(std::uint32_t target) { return target != kNoTrieEdge && (target & kTrieLeaf) != 0; }
std::uint16_t leafItem(std::uint32_t target) { return static_cast<std::uint16_t>(target & ~kTrieLeaf); }

// The UTF-8 sequences of every item some state tells apart from a fresh
// start; the others are left to restart like invalid bytes.
std::vector<SequenceRecord> itemSequences(const CodePointDfa& dfa, const CodePointAlphabet& alphabet) {
  // An item matters when some state moves on it anywhere but to the mid state, or at the end
  // anywhere but to the end state. Every other item behaves like a restart and gets no sequences.
  std::vector<std::uint8_t> matters(dfa.item_count, 0);
  for (std::uint32_t s = 0; s < dfa.state_count; ++s) {
    for (std::uint16_t item = 0; item < dfa.item_count; ++item) {
      if (dfa.nextOf(s, item) != dfa.mid_state || dfa.nextAtEndOf(s, item) != dfa.end_state) matters[item] = 1;
    }
  }
  std::vector<std::vector<CodePointRange>> joined(dfa.item_count);
  for (std::size_t r = 0; r < alphabet.ranges.size(); ++r) {
    const std::uint16_t item = alphabet.item_of_range[r];
    if (!matters[item]) continue;
    std::vector<CodePointRange>& list = joined[item];
    // Ranges of one item that touch are joined, so fewer UTF-8 sequences result. Example:
    // [0x41,0x5A] followed by [0x5B,0x60] becomes [0x41,0x60].
    if (!list.empty() && list.back().hi + 1 == alphabet.ranges[r].lo) {
      list.back().hi = alphabet.ranges[r].hi;
    } else {
      list.push_back(alphabet.ranges[r]);
    }
  }
  std::vector<SequenceRecord> sequences;
  for (std::uint16_t item = 0; item < dfa.item_count; ++item) {
    for (const CodePointRange& range : joined[item]) {
      Utf8SequenceIterator it = utf8SequencesOf(range.lo, range.hi);
      while (std::optional<Utf8Sequence> sequence = utf8RangeSequences(it)) sequences.push_back({item, *sequence});
    }
  }
  return sequences;
}

// Bytes alike on every trie edge share a class, numbered by lowest byte.
ByteClassMap byteClassesOf(const ByteTrie& trie) {
  ByteClassMap map;
  // Starting at 1 gives a trie without items a single class.
  std::uint16_t count = 1;
  for (const ByteTrieItem& item : trie.items) {
    // At 256 classes every byte stands alone, so no further item can split them.
    if (count == 256) break;
    std::array<std::uint16_t, 512> renamed;
    renamed.fill(0xFFFF);
    std::uint16_t fresh = 0;
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned inside = (b >= item.lo && b <= item.hi) ? 1 : 0;
      // The key is the old class times 2 plus inside-ness. Example: items [0x00,0x7F] then
      // [0xC2,0xDF] end with 00-7F as 0, 80-C1 and E0-FF as 1, and C2-DF as 2.
      std::uint16_t& id = renamed[map.class_of[b] * 2 + inside];
      if (id == 0xFFFF) id = fresh++;
      map.class_of[b] = static_cast<std::uint8_t>(id);
    }
    count = fresh;
  }
  map.count = count;
  // Each class's representative ends as its highest byte, since later bytes overwrite it.
  for (unsigned b = 0; b < 256; ++b) map.representative[map.class_of[b]] = static_cast<std::uint8_t>(b);
  return map;
}

// Both lists must be sorted ascending; set_union keeps the result sorted and free of duplicates.
void mergeItems(std::vector<std::uint16_t>& into, const std::vector<std::uint16_t>& more) {
  std::vector<std::uint16_t> merged;
  std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
  into.swap(merged);
}

// Groups the nodes by the items reachable below them and, per group, lets
// the lowest of the code-point states that agree on those items stand for
// the others. The group of the root keeps every state apart: its pairs
// carry the accept flags. TooLarge when the reach sets and rows would
// pass kPositionMapWorkBudget entries.
Result<PositionMap> buildPositionMap(const ByteTrie& trie, const CodePointDfa& dfa) {
  const std::size_t node_count = trie.nodes.size();
  std::uint64_t work = 0;
  std::vector<std::vector<std::uint16_t>> reach(node_count);
  // A node reads its children's reach sets, so children must come before their parents in node
  // order, or their sets are still empty.
  for (std::uint32_t node = 0; node < node_count; ++node) {
    for (const ByteTrieItem& item : trie.itemsOf(node)) {
      if (isLeaf(item.target)) {
        mergeItems(reach[node], {leafItem(item.target)});
      } else {
        mergeItems(reach[node], reach[item.target]);
      }
    }
    work += reach[node].size();
    if (work > kPositionMapWorkBudget) return Error::TooLarge;
  }

  PositionMap map;
  map.stride = dfa.state_count;
  map.node_row.resize(node_count);
  map.node_base.resize(node_count);
  std::map<std::vector<std::uint16_t>, std::uint32_t> group_of_reach;
  std::vector<std::uint32_t> group_size;
  const std::uint32_t root_group = 0;
  group_of_reach.emplace(reach[trie.root_node], root_group);
  auto addGroup = [&](const std::vector<std::uint16_t>& items, bool keep_apart) {
    // A kept-apart group costs one entry per state; any other group costs a row of two entries per
    // item, plus one, for each state.
    work += std::uint64_t{dfa.state_count} * (keep_apart ? 1 : 2 * items.size() + 1);
    if (work > kPositionMapWorkBudget) return false;
    const std::size_t base = map.representative.size();
    map.representative.resize(base + dfa.state_count);
    map.slot_offset.resize(base + dfa.state_count, 0);
    std::map<std::vector<std::uint32_t>, std::uint32_t> rep_of_row;
    std::uint32_t reps = 0;
    std::vector<std::uint32_t> row;
    for (std::uint32_t s = 0; s < dfa.state_count; ++s) {
      std::uint32_t rep = s;
      if (!keep_apart) {
        row.clear();
        for (std::uint16_t item : items) {
          row.push_back(dfa.nextOf(s, item));
          row.push_back(dfa.nextAtEndOf(s, item));
        }
        // try_emplace keeps the first state with a given row, so the lowest state stands for every
        // later state whose transitions on the group's items agree.
        rep = rep_of_row.try_emplace(row, s).first->second;
      }
      map.representative[base + s] = rep;
      // Representatives get offsets 0, 1, ... in state order. Example: with three states where
      // state 2's row equals state 0's, the offsets are 0 and 1, and state 2 maps to state 0.
      if (rep == s) map.slot_offset[base + s] = reps++;
    }
    group_size.push_back(reps);
    return true;
  };
  if (!addGroup(reach[trie.root_node], true)) return Error::TooLarge;
  for (std::uint32_t node = 0; node < node_count; ++node) {
    // A reach set not seen before gets the next group number and its own representative row.
    auto [found, added] = group_of_reach.try_emplace(reach[node], static_cast<std::uint32_t>(group_size.size()));
    if (added && !addGroup(reach[node], false)) return Error::TooLarge;
    map.node_row[node] = found->second;
    // Each node has its own range of slots, even when it shares a group row with other nodes, so
    // pairs at different nodes never share a slot.
    map.node_base[node] = map.slot_count;
    map.slot_count += group_size[found->second];
  }
  return map;
}

// The empty fresh start is dead only when the end of the text cannot
// match either: unanchored, `$` alone restarts into nothing yet accepts at
// the end, and a scan that stopped there would miss that match.
bool staysDead(const ByteDfa& dfa, std::uint32_t state) {
  // The state must reject, loop to itself on every class, and at the end reach an existing state
  // that does not accept.
  if (dfa.accepting[state]) return false;
  const std::size_t row = std::size_t{state} * dfa.classes.count;
  for (std::size_t c = 0; c < dfa.classes.count; ++c) {
    if (dfa.next[row + c] != state) return false;
    const std::uint32_t last = dfa.next_at_end[row + c];
    if (last == kNoDfaState || dfa.accepting[last]) return false;
  }
  return true;
}

// Byte classes whose columns agree in both tables are one class.
void mergeEqualColumns(ByteDfa& dfa) {
  const std::uint16_t width = dfa.classes.count;
  const std::uint32_t states = dfa.state_count;
  auto column = [&](const std::vector<std::uint32_t>& table, std::uint16_t c, std::uint32_t s) {
    return table[std::size_t{s} * width + c];
  };
  auto sameColumns = [&](std::uint16_t a, std::uint16_t b) {
    for (std::uint32_t s = 0; s < states; ++s) {
      if (column(dfa.next, a, s) != column(dfa.next, b, s)) return false;
      if (column(dfa.next_at_end, a, s) != column(dfa.next_at_end, b, s)) return false;
    }
    return true;
  };
  std::vector<std::uint64_t> hashes(width, 0);
  for (std::uint16_t c = 0; c < width; ++c) {
    std::uint64_t h = 0;
    for (std::uint32_t s = 0; s < states; ++s) {
      h = (h ^ column(dfa.next, c, s)) * 0x9E3779B97F4A7C15;
      h = (h ^ column(dfa.next_at_end, c, s)) * 0x9E3779B97F4A7C15;
    }
    hashes[c] = h;
  }
  std::vector<std::uint16_t> target(width);
  bool confirmed = true;
  for (std::uint16_t c = 0; c < width; ++c) {
    target[c] = c;
    for (std::uint16_t earlier = 0; earlier < c; ++earlier) {
      // Only classes that were kept can be targets. The first earlier class with an equal hash is
      // tentatively chosen.
      if (target[earlier] == earlier && hashes[earlier] == hashes[c]) {
        target[c] = earlier;
        break;
      }
    }
    // One false hash match sends every class through the exact comparison below.
    if (target[c] != c && !sameColumns(target[c], c)) confirmed = false;
  }
  if (!confirmed) {
    for (std::uint16_t c = 0; c < width; ++c) {
      target[c] = c;
      for (std::uint16_t earlier = 0; earlier < c; ++earlier) {
        if (target[earlier] == earlier && sameColumns(earlier, c)) {
          target[c] = earlier;
          break;
        }
      }
    }
  }
  std::vector<std::uint16_t> renamed(width);
  std::uint16_t kept = 0;
  // Kept classes are numbered in order, and a merged class takes its target's number. Example:
  // width 4 with columns 1 and 3 equal gives {0,1,2,1} and kept 3.
  for (std::uint16_t c = 0; c < width; ++c) renamed[c] = target[c] == c ? kept++ : renamed[target[c]];
  if (kept == width) return;

  auto narrow = [&](std::vector<std::uint32_t>& table) {
    std::vector<std::uint32_t> out(std::size_t{states} * kept);
    for (std::uint32_t s = 0; s < states; ++s) {
      for (std::uint16_t c = 0; c < width; ++c) {
        if (target[c] == c) out[std::size_t{s} * kept + renamed[c]] = table[std::size_t{s} * width + c];
      }
    }
    table.swap(out);
  };
  narrow(dfa.next);
  narrow(dfa.next_at_end);
  for (unsigned b = 0; b < 256; ++b) {
    dfa.classes.class_of[b] = static_cast<std::uint8_t>(renamed[dfa.classes.class_of[b]]);
    dfa.classes.representative[dfa.classes.class_of[b]] = static_cast<std::uint8_t>(b);
  }
  dfa.classes.count = kept;
}

}  // namespace

// The node's base plus the offset of the state's representative: states that share a
// representative share the slot.
std::uint32_t PositionMap::slotOf(std::uint32_t node, std::uint32_t state) const {
  const std::size_t row = std::size_t{node_row[node]} * stride;
  const std::uint32_t rep = representative[row + state];
  return node_base[node] + slot_offset[row + rep];
}

Result<BytePairState> internBytePairState(BytePairStates& store, std::uint32_t node, std::uint32_t state) {
  try {
    const CodePointDfa& dfa = *store.cp_dfa;
    // When the mid state is the dead state, a dead pair at any node collapses onto the root, so
    // one byte state stands for all of them.
    if (state == dfa.mid_state && state == dfa.dead_state) node = store.trie->root_node;
    const std::size_t row = std::size_t{store.position_map.node_row[node]} * store.position_map.stride;
    const std::uint32_t rep = store.position_map.representative[row + state];
    const std::uint32_t slot = store.position_map.slotOf(node, state);
    if (store.pair_ids[slot] != kNoDfaState) return BytePairState{store.pair_ids[slot], false};
    if (store.work_list.size() >= kMaxByteStates) return Error::TooLarge;
    const auto id = static_cast<std::uint32_t>(store.work_list.size());
    store.pair_ids[slot] = id;
    // The node goes in the high half and the representative in the low half; later lookups of
    // other states in the same class reuse this pair.
    store.work_list.push_back((std::uint64_t{node} << 32) | rep);
    // Only pairs at the root can accept; a pair below the root stands inside an unfinished
    // character.
    store.pair_accept.push_back(node == store.trie->root_node ? dfa.accepting[rep] : 0);
    // The new rows start as kNoDfaState, and the walk fills them when it dequeues the pair.
    store.pair_transitions.resize(store.pair_transitions.size() + store.row_width, kNoDfaState);
    store.pair_line_end_transitions.resize(store.pair_line_end_transitions.size() + store.row_width, kNoDfaState);
    return BytePairState{id, true};
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<ByteDfa> expandDfaToBytes(const CodePointDfa& cp_dfa, const CodePointNfa& nfa, bool anchored) {
  try {
    ByteTrie trie;
    trie.sequences = itemSequences(cp_dfa, nfa.alphabet);
    std::vector<std::uint32_t> all(trie.sequences.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    Result<std::uint32_t> root = buildByteTrie(trie, all, 0);
    if (!root) return root.error();
    trie.root_node = *root;
    SORVIK_TRY(fillByteTable(trie));

    ByteDfa out;
    out.classes = byteClassesOf(trie);
    out.empty_match = cp_dfa.empty_match;
    out.anchored = anchored ? 1 : 0;

    BytePairStates store;
    store.trie = &trie;
    store.cp_dfa = &cp_dfa;
    Result<PositionMap> position_map = buildPositionMap(trie, cp_dfa);
    if (!position_map) return position_map.error();
    store.position_map = std::move(*position_map);
    store.row_width = out.classes.count;
    const std::uint32_t mid = cp_dfa.mid_state;
    const std::uint32_t end = cp_dfa.end_state;
    const std::uint32_t dead = cp_dfa.dead_state;
    const std::uint64_t nodes = trie.nodes.size();
    // Every possible pair is one per state per node. With a dead mid state all dead pairs are one.
    // Example: 5 states and 10 nodes give 50 pairs, or 4*10+1 = 41.
    const std::uint64_t pair_bound = (mid == dead && dead != kNoDfaState) ? (cp_dfa.state_count - 1) * nodes + 1
                                                                          : cp_dfa.state_count * nodes;
    if (std::min<std::uint64_t>(pair_bound, store.position_map.slot_count) >= kMaxByteStates) return Error::TooLarge;
    store.pair_ids.assign(store.position_map.slot_count, kNoDfaState);

    std::vector<std::uint32_t> queue;
    std::vector<std::uint8_t> queued;
    // queued grows with work_list. At-end targets are interned without being enqueued, so their
    // rows are filled only if a byte also reaches them.
    auto intern = [&](std::uint32_t node, std::uint32_t state, bool enqueue) -> Result<std::uint32_t> {
      Result<BytePairState> pair = internBytePairState(store, node, state);
      if (!pair) return pair.error();
      queued.resize(store.work_list.size(), 0);
      if (enqueue && !queued[pair->id]) {
        queued[pair->id] = 1;
        queue.push_back(pair->id);
      }
      return pair->id;
    };
    const std::uint32_t root_node = trie.root_node;
    Result<std::uint32_t> start = intern(root_node, cp_dfa.begin_state, true);
    if (!start) return start.error();
    // The root pairs in the mid and end states are interned right after the start pair, so
    // restarts and plain character ends always have a state.
    if (cp_dfa.begin_state != dead) {
      SORVIK_TRY(intern(root_node, mid, true));
      SORVIK_TRY(intern(root_node, end, false));
    }

    const std::uint16_t width = out.classes.count;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::uint32_t id = queue[q];
      const auto node = static_cast<std::uint32_t>(store.work_list[id] >> 32);
      const auto state = static_cast<std::uint32_t>(store.work_list[id]);
      for (std::uint16_t c = 0; c < width; ++c) {
        const std::uint8_t b = out.classes.representative[c];
        const std::uint32_t edge = trie.edge(node, b);
        const std::uint32_t root_edge = trie.edge(root_node, b);
        // At the root a missing edge means the byte begins no wanted item. That case keeps the
        // default below: the root in the mid state, like an invalid byte.
        const bool restarts = edge == kNoTrieEdge && node != root_node;
        // With no edge inside a character the byte begins a fresh one.
        const std::uint32_t from = restarts ? mid : state;
        const std::uint32_t taken = restarts ? root_edge : edge;

        std::uint32_t next_node = root_node, next_state = mid;
        // A leaf completes a character, so the code-point DFA steps on its item. An inner edge
        // descends in the trie and keeps the code-point state.
        if (isLeaf(taken)) {
          next_state = cp_dfa.nextOf(from, leafItem(taken));
        } else if (taken != kNoTrieEdge) {
          next_node = taken;
          next_state = from;
        }
        Result<std::uint32_t> next_id = intern(next_node, next_state, true);
        if (!next_id) return next_id.error();

        // If the text ends without a completed character, the next state is the end state.
        const std::uint32_t at_end = isLeaf(taken) ? cp_dfa.nextAtEndOf(from, leafItem(taken)) : end;
        Result<std::uint32_t> end_id = intern(root_node, at_end, false);
        if (!end_id) return end_id.error();
        store.pair_transitions[std::size_t{id} * width + c] = *next_id;
        store.pair_line_end_transitions[std::size_t{id} * width + c] = *end_id;
      }
    }

    std::uint32_t byte_dead = kNoDfaState;
    // A byte dead state exists only when the mid state is the dead state; its pair is then the
    // single collapsed dead pair.
    if (mid == dead && dead != kNoDfaState) {
      const std::uint32_t slot = store.position_map.slotOf(root_node, dead);
      byte_dead = store.pair_ids[slot];
    }
    auto state_count = static_cast<std::uint32_t>(store.work_list.size());
    std::vector<std::uint32_t> state_map(state_count);
    std::span<std::uint32_t> tables[] = {store.pair_transitions, store.pair_line_end_transitions};
    Result<std::uint32_t> merged = minimizeDfa(state_count, width, tables, store.pair_accept, state_map);
    if (!merged) return merged.error();
    out.start_state = state_map[*start];
    out.state_count = *merged;
    // Only the first merged rows and flags are kept after minimisation.
    store.pair_transitions.resize(std::size_t{*merged} * width);
    store.pair_line_end_transitions.resize(std::size_t{*merged} * width);
    store.pair_accept.resize(*merged);
    out.next = std::move(store.pair_transitions);
    out.next_at_end = std::move(store.pair_line_end_transitions);
    out.accepting = std::move(store.pair_accept);
    // The dead state is recorded only when staysDead confirms it, so a `$` match at the end of the
    // text is not lost.
    if (byte_dead != kNoDfaState && staysDead(out, state_map[byte_dead])) out.dead_state = state_map[byte_dead];
    // Merging equal columns last lets minimisation's joined states make more classes alike.
    mergeEqualColumns(out);
    return out;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
