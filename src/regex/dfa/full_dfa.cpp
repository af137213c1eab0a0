/*
 * Assembles the scan-ready FullDfa from finished class-indexed row tables. orderAcceptingFirst
 * first renumbers the states so accepting ones take the lowest ids, and rewrites every table, key
 * and option state to match. Then, still on plain ids, the start-state accelerator is built, match
 * keys are propagated backward, and small DFAs may be expanded into 256-wide byte rows. Only after
 * that are the tables premultiplied by the class width and moved into the result.
 */
#include "regex/dfa/full_dfa.h"

#include <algorithm>
#include <new>

namespace sorvik {
namespace {

// The skip score an accelerator needs: its bytes together make at most
// 2,047 of 65,536 source-text bytes.
constexpr std::uint16_t kMinSkipScore = 32;
// With more escape bytes than this, '\n' aside, no accelerator is built.
constexpr std::uint32_t kMaxEscapeBytes = 8;

std::uint32_t remap(std::uint32_t id, const std::vector<std::uint32_t>& new_id) {
  return id == kNoDfaRow ? id : new_id[id];
}

// Rewrites each target first, then moves old row s whole to slot new_id[s]. With new_id {2,0,1},
// row 0 lands in slot 2 and row 1 in slot 0.
void permuteRows(std::vector<std::uint32_t>& table, std::uint16_t width, const std::vector<std::uint32_t>& new_id) {
  if (table.empty()) return;
  for (std::uint32_t& entry : table) entry = remap(entry, new_id);
  std::vector<std::uint32_t> moved(table.size());
  for (std::size_t s = 0; s < new_id.size(); ++s)
    std::copy_n(table.begin() + s * width, width, moved.begin() + static_cast<std::size_t>(new_id[s]) * width);
  table.swap(moved);
}

// A byte escapes the start state when its plain successor is another state. It also escapes when,
// as a line's last byte, it has no successor or reaches an accepting state.
void buildAccelerator(FullDfa& dfa, const ByteClassMap& classes, const DfaTables& tables, std::uint32_t start,
                      std::span<const std::uint16_t, 256> frequency) {
  ByteSet escaping{};
  for (unsigned b = 0; b < 256; ++b) {
    const std::size_t at = static_cast<std::size_t>(start) * classes.count + classes.class_of[b];
    const std::uint32_t end = tables.next_at_end[at];
    if (tables.next[at] != start || end == kNoDfaRow || tables.accepting[end] != 0)
      addByteRange(escaping, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  }
  if (std::optional<ByteSetFinder> finder = startStateAccelerator(escaping, dfa.empty_line_matches, frequency)) {
    dfa.skip = *finder;
    dfa.skip_usable = 1;
  }
}

// Every state's OR of the keys of the accepting states it reaches, by a
// backward walk over all three tables.
void propagateKeys(FullDfa& dfa, const DfaTables& tables, std::uint32_t accepting_count) {
  const std::size_t states = tables.accepting.size();
  dfa.match_keys.assign(tables.keys.begin(), tables.keys.begin() + accepting_count);
  dfa.reach_keys.assign(states, 0);
  std::copy(dfa.match_keys.begin(), dfa.match_keys.end(), dfa.reach_keys.begin());
  // Builds a compressed reverse adjacency. offsets[t] to offsets[t+1] will index the sources of
  // edges into t, counted over all three tables, so a source appears once per edge.
  std::vector<std::uint32_t> offsets(states + 1, 0);
  const std::vector<std::uint32_t>* lists[] = {&tables.next, &tables.word_next, &tables.next_at_end};
  const std::size_t width = states == 0 ? 0 : tables.next.size() / states;
  for (const auto* list : lists)
    for (std::uint32_t target : *list)
      if (target != kNoDfaRow) ++offsets[target + 1];
  for (std::size_t s = 0; s < states; ++s) offsets[s + 1] += offsets[s];
  std::vector<std::uint32_t> sources(offsets[states]);
  std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
  for (const auto* list : lists)
    for (std::size_t i = 0; i < list->size(); ++i)
      if ((*list)[i] != kNoDfaRow) sources[fill[(*list)[i]]++] = static_cast<std::uint32_t>(i / width);
  std::vector<std::uint32_t> stack;
  // The walk starts from the accepting states, which hold ids below accepting_count after the
  // reordering.
  for (std::uint32_t s = 0; s < accepting_count; ++s) stack.push_back(s);
  while (!stack.empty()) {
    const std::uint32_t t = stack.back();
    stack.pop_back();
    for (std::uint32_t i = offsets[t]; i < offsets[t + 1]; ++i) {
      const std::uint32_t p = sources[i];
      // A state is pushed again only when its keys grew, so bits only accumulate and the walk
      // ends. A state reaching keys 0b01 and 0b10 ends with 0b11.
      if ((dfa.reach_keys[p] | dfa.reach_keys[t]) == dfa.reach_keys[p]) continue;
      dfa.reach_keys[p] |= dfa.reach_keys[t];
      stack.push_back(p);
    }
  }
}

std::vector<std::uint32_t> byteRows(const std::vector<std::uint32_t>& rows, const ByteClassMap& classes) {
  const std::size_t states = rows.size() / classes.count;
  std::vector<std::uint32_t> out(states * 256);
  for (std::size_t s = 0; s < states; ++s)
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint32_t next = rows[s * classes.count + classes.class_of[b]];
      // Ids are premultiplied by 256 here, so state 3 becomes 768.
      out[s * 256 + b] = next == kNoDfaRow ? kNoDfaRow : next * 256;
    }
  return out;
}

void premultiply(std::vector<std::uint32_t>& rows, std::uint16_t width) {
  for (std::uint32_t& entry : rows)
    if (entry != kNoDfaRow) entry *= width;
}

}  // namespace

std::optional<ByteSetFinder> startStateAccelerator(ByteSet escaping, bool newline_stops,
                                                   std::span<const std::uint16_t, 256> frequency) {
  // '\n' is taken out before counting, so a set holding only '\n' counts as zero and gives no
  // accelerator.
  const bool newline = hasByte(escaping, '\n');
  escaping[0] &= ~(std::uint64_t{1} << '\n');
  const unsigned count = static_cast<unsigned>(__builtin_popcountll(escaping[0]) + __builtin_popcountll(escaping[1]) +
                                               __builtin_popcountll(escaping[2]) + __builtin_popcountll(escaping[3]));
  if (count == 0 || count > kMaxEscapeBytes) return std::nullopt;
  // '\n' goes back in when it escaped, and also whenever an empty line matches.
  if (newline || newline_stops) addByteRange(escaping, '\n', '\n');
  ByteSetFinder finder = makeByteSetFinder(escaping, frequency);
  // A score under kMinSkipScore means the bytes are too common for skipping to pay.
  if (finder.skipScore() < kMinSkipScore) return std::nullopt;
  return finder;
}

Result<std::uint32_t> orderAcceptingFirst(std::uint16_t class_count, DfaTables& tables, FullDfaOptions& options) {
  try {
    const std::size_t states = tables.accepting.size();
    std::vector<std::uint32_t> order;
    order.reserve(states);
    // order lists the accepting states first, ascending or stably sorted by key, then every other
    // state ascending. With flags {0,1,0,1} it is {1,3,0,2}.
    for (std::uint32_t s = 0; s < states; ++s)
      if (tables.accepting[s]) order.push_back(s);
    const std::uint32_t accepting_count = static_cast<std::uint32_t>(order.size());
    if (!tables.keys.empty())
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return tables.keys[a] < tables.keys[b]; });
    for (std::uint32_t s = 0; s < states; ++s)
      if (!tables.accepting[s]) order.push_back(s);
    bool identity = true;
    for (std::uint32_t i = 0; i < states && identity; ++i) identity = order[i] == i;
    if (identity) return accepting_count;
    std::vector<std::uint32_t> new_id(states);
    // new_id inverts order: for {1,3,0,2} it is {2,0,3,1}.
    for (std::uint32_t i = 0; i < states; ++i) new_id[order[i]] = i;
    permuteRows(tables.next, class_count, new_id);
    permuteRows(tables.word_next, class_count, new_id);
    permuteRows(tables.next_at_end, class_count, new_id);
    for (std::uint32_t i = 0; i < states; ++i) tables.accepting[i] = i < accepting_count;
    if (!tables.keys.empty()) {
      std::vector<std::uint64_t> keys(states);
      for (std::uint32_t s = 0; s < states; ++s) keys[new_id[s]] = tables.keys[s];
      tables.keys.swap(keys);
    }
    options.start = remap(options.start, new_id);
    options.word_start = remap(options.word_start, new_id);
    options.dead = remap(options.dead, new_id);
    return accepting_count;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<FullDfa> assembleFullDfa(const ByteClassMap& classes, DfaTables& tables, FullDfaOptions options,
                                std::span<const std::uint16_t, 256> frequency) {
  try {
    Result<std::uint32_t> accepting = orderAcceptingFirst(classes.count, tables, options);
    if (!accepting) return accepting.error();
    const std::uint32_t accepting_count = *accepting;
    const std::uint16_t width = classes.count;
    FullDfa dfa;
    dfa.state_count = static_cast<std::uint32_t>(tables.accepting.size());
    dfa.class_count = width;
    dfa.class_map = classes.class_of;
    dfa.empty_line_matches = options.empty_line_matches;
    dfa.stop_at_dead_state = options.anchored;
    dfa.word_aware = !tables.word_next.empty();
    dfa.unicode_words = options.unicode_words;
    dfa.closure_count = options.closure_count;
    // Anchored DFAs and those built with no_accelerator get neither a skip nor byte tables.
    const bool allowed = !options.no_accelerator && !options.anchored;
    if (allowed) buildAccelerator(dfa, classes, tables, options.start, frequency);
    // Key propagation divides positions by the row width and indexes by target id, so it must run
    // before the premultiply below.
    if (!tables.keys.empty()) propagateKeys(dfa, tables, accepting_count);
    // Byte tables are made only when no accelerator was found, for non-word-aware DFAs of at most
    // kMaxByteTableStates states.
    if (allowed && !dfa.skip_usable && !dfa.word_aware && dfa.state_count <= kMaxByteTableStates) {
      dfa.byte_transitions = byteRows(tables.next, classes);
      dfa.byte_line_end_transitions = byteRows(tables.next_at_end, classes);
      dfa.byte_start_state = options.start * 256;
      dfa.byte_accept_threshold = accepting_count * 256;
      dfa.has_byte_tables = 1;
    }
    premultiply(tables.next, width);
    premultiply(tables.word_next, width);
    premultiply(tables.next_at_end, width);
    dfa.transitions = std::move(tables.next);
    dfa.word_transitions = std::move(tables.word_next);
    dfa.line_end_transitions = std::move(tables.next_at_end);
    tables.next.clear();
    tables.word_next.clear();
    tables.next_at_end.clear();
    // Accepting states hold ids 0 to accepting_count - 1. With width 5 and three accepting states
    // the threshold is 15, so state 2 at 10 accepts and state 3 at 15 does not.
    dfa.accept_threshold = accepting_count * width;
    dfa.start_state = options.start * width;
    dfa.word_start_state = options.word_start * width;
    dfa.dead_state = options.dead == kNoDfaRow ? kNoDfaRow : options.dead * width;
    return dfa;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
