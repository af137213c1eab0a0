/*
 * Interns powerset states by a key made of the live byte-set instruction bits plus one word of
 * match bits, kept flat in `keys` and found through an open-addressed table of id + 1 probed
 * linearly. A closure is seeded, either by seedPowersetClosure or by the byte step in
 * powersetSuccessor, then run by powersetClosure into `steps` and interned by internPowersetState,
 * which appends the key, an acceptance flag and rows of -1. All of these share one set of scratch
 * bitsets, one stack and one key buffer, so only one closure can be under way at a time. Each step
 * adds to `work` for the caller's caps.
 */
#include "regex/dfa/powerset_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sorvik {
namespace {

void clearWords(std::vector<std::uint64_t>& words) { std::fill(words.begin(), words.end(), 0); }

// Each id is stacked at most once per closure because `visited` is cleared before every seed, so
// the stack of instructions.size() + 1 entries cannot overflow.
void push(PowersetStore& store, std::uint32_t id) {
  std::uint64_t& word = store.visited[id / 64];
  const std::uint64_t bit = std::uint64_t{1} << (id % 64);
  if (word & bit) return;
  word |= bit;
  store.stack[store.stack_length++] = id;
}

// Four independent lanes, so a long key hashes at load speed rather than
// at the latency of one multiply chain.
std::uint64_t hashKey(const std::uint64_t* key, std::size_t words) {
  // The word count is folded into lane 0, so keys of different widths start apart. A tail shorter
  // than four words goes to lanes by index: with 6 words, words 4 and 5 land in lanes 0 and 1.
  std::uint64_t lanes[4] = {0x9E3779B97F4A7C15ull ^ words, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                            0xD6E8FEB86659FD93ull};
  std::size_t i = 0;
  for (; i + 4 <= words; i += 4)
    for (int k = 0; k < 4; ++k) lanes[k] = (lanes[k] ^ key[i + k]) * 0xFF51AFD7ED558CCDull;
  for (; i < words; ++i) lanes[i % 4] = (lanes[i % 4] ^ key[i]) * 0xFF51AFD7ED558CCDull;
  std::uint64_t h = lanes[0] ^ (lanes[1] >> 17) ^ (lanes[2] << 23) ^ (lanes[3] >> 31);
  // The final multiply and shift mix the high bits down, since findSlot keeps only the low bits.
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

std::size_t keyWords(const PowersetStore& store) { return store.words_per_set + 1; }

const std::uint64_t* keyOf(const PowersetStore& store, std::uint32_t id) {
  return store.keys.data() + static_cast<std::size_t>(id) * keyWords(store);
}

// The slot of `key`: the one holding it, or the free slot where it goes.
std::size_t findSlot(const PowersetStore& store, const std::uint64_t* key) {
  const std::size_t words = keyWords(store);
  // The size starts at 16 and only doubles, so it is a power of two and size − 1 masks. Callers
  // only probe a non-empty table.
  const std::size_t mask = store.slots.size() - 1;
  std::size_t slot = hashKey(key, words) & mask;
  while (store.slots[slot] != 0) {
    // Entries hold id + 1. A full key comparison settles hash collisions, and probing ends because
    // at least half the slots stay free.
    if (std::memcmp(keyOf(store, store.slots[slot] - 1), key, words * 8) == 0) return slot;
    slot = (slot + 1) & mask;
  }
  return slot;
}

// Keeps the table at most half full.
void growSlots(PowersetStore& store) {
  // Grows when one more state would pass half: 16 slots hold states 0 to 7, and at state_count 8,
  // (8 + 1) × 2 = 18 > 16 doubles the table to 32.
  if (!store.slots.empty() && (store.state_count + 1) * 2 <= store.slots.size()) return;
  std::vector<std::uint32_t> old = std::move(store.slots);
  store.slots.assign(std::max<std::size_t>(16, old.size() * 2), 0);
  store.work += static_cast<std::uint64_t>(store.state_count) * keyWords(store);  // every key hashed again
  for (std::uint32_t entry : old)
    if (entry != 0) store.slots[findSlot(store, keyOf(store, entry - 1))] = entry;
}

// -1 marks a transition not made yet.
void appendRow(std::vector<std::int32_t>& table, std::uint16_t classes) { table.insert(table.end(), classes, -1); }

}  // namespace

Result<PowersetStore> initPowersetStore(std::span<const NfaInstruction> instructions, std::uint32_t start_instruction,
                                        bool stop_at_dead_state, bool word_aware, const ByteClassMap& classes) {
  try {
    PowersetStore store;
    store.instructions = instructions;
    // One bit per instruction, rounded up: 100 instructions take 2 words.
    store.words_per_set = (instructions.size() + 63) / 64;
    std::size_t matches = 0;
    for (const NfaInstruction& in : instructions) matches += in.kind() == InstructionKind::Match;
    // With at most one match instruction every match sets bit 0, so no index is kept. With more,
    // match instructions are numbered in program order.
    if (matches >= 2) {
      store.match_index.assign(instructions.size(), 0);
      std::uint8_t next = 0;
      for (std::size_t i = 0; i < instructions.size(); ++i)
        if (instructions[i].kind() == InstructionKind::Match) store.match_index[i] = next++;
    }
    store.steps.assign(store.words_per_set, 0);
    store.visited.assign(store.words_per_set, 0);
    store.stack.assign(instructions.size() + 1, 0);
    store.key_buffer.assign(store.words_per_set + 1, 0);
    store.start_instruction = start_instruction;
    store.classes = classes;
    store.stop_at_dead_state = stop_at_dead_state;
    store.word_aware = word_aware;
    // Restart closures are made for all 8 slots, decoding slot bits 4, 2 and 1 as line end, word
    // before and word after, with line start off. Slot 5, for example, is line end plus word
    // after.
    if (!stop_at_dead_state) {
      store.restart_steps.assign(8 * store.words_per_set, 0);
      for (unsigned slot = 0; slot < 8; ++slot) {
        seedPowersetClosure(store, start_instruction);
        store.restart_match[slot] = powersetClosure(store, {false, (slot & 4) != 0, (slot & 2) != 0, (slot & 1) != 0});
        std::copy(store.steps.begin(), store.steps.end(), store.restart_steps.begin() + slot * store.words_per_set);
      }
    }
    return store;
  } catch (const std::bad_alloc&) {
    // Any allocation failure drops the partial store.
    return Error::OutOfMemory;
  }
}

void seedPowersetClosure(PowersetStore& store, std::uint32_t instruction) {
  clearWords(store.visited);
  clearWords(store.steps);
  store.stack_length = 0;
  // The two bitsets cleared count as work.
  store.work += 2 * store.words_per_set;
  push(store, instruction);
}

std::uint64_t powersetClosure(PowersetStore& store, const ClosureFlags& flags) {
  ++store.closures;
  std::uint64_t match_bits = 0;
  // This is a one-hot bit for the pair (word before, word after). Word before without word after
  // gives 1 << 2 = 4, and a Look passes when its mask holds that bit.
  const std::uint8_t word_code = static_cast<std::uint8_t>(1u << (2 * flags.word_before + flags.word_after));
  while (store.stack_length > 0) {
    const std::uint32_t id = store.stack[--store.stack_length];
    ++store.work;
    const NfaInstruction& in = store.instructions[id];
    bool passes = true;
    switch (in.kind()) {
      case InstructionKind::ByteSet:
        // Byte sets are recorded but not followed, because they wait for the next byte.
        store.steps[id / 64] |= std::uint64_t{1} << (id % 64);
        continue;
      case InstructionKind::Split:
        push(store, in.first());
        // The second target is pushed last, so it is popped first.
        push(store, in.second);
        continue;
      case InstructionKind::Match:
        match_bits |= std::uint64_t{1} << (store.match_index.empty() ? 0 : store.match_index[id] % 64);
        continue;
      case InstructionKind::LineStart: passes = flags.line_start; break;
      case InstructionKind::LineEnd: passes = flags.line_end; break;
      case InstructionKind::Look: passes = (in.look & word_code) != 0; break;
      // The lazy and full DFAs are never built for buffer anchors.
      case InstructionKind::BufferStart:
      case InstructionKind::BufferEnd: passes = false; break;
    }
    // Cycles of splits and assertions end because push skips instructions already visited.
    if (passes) push(store, in.next);
  }
  return match_bits;
}

Result<InternedState> internPowersetState(PowersetStore& store, std::uint64_t match_bits) {
  try {
    // The key is built in the same layout as the stored keys, steps then match bits, so the memcmp
    // in findSlot compares like with like.
    std::copy(store.steps.begin(), store.steps.end(), store.key_buffer.begin());
    store.key_buffer[store.words_per_set] = match_bits;
    // The copy, the hash and the comparison with a state already made.
    store.work += 3 * keyWords(store);
    if (!store.slots.empty()) {
      const std::size_t slot = findSlot(store, store.key_buffer.data());
      // The false flag means the state already existed.
      if (store.slots[slot] != 0) return InternedState{store.slots[slot] - 1, false};
    }
    // Ids stay below kNoDfaState - 1, so no id can equal kNoDfaState, the absent marker.
    if (store.state_count == kNoDfaState - 1) return Error::OutOfMemory;
    const std::uint32_t id = store.state_count;
    // After OutOfMemory below the store is only freed, never read.
    growSlots(store);
    store.work += 2 * keyWords(store);  // the key stored and hashed for its slot
    store.keys.insert(store.keys.end(), store.key_buffer.begin(), store.key_buffer.end());
    // The probe is repeated because growSlots may have rehashed the table. The key is not stored
    // yet, so findSlot returns a free slot.
    store.slots[findSlot(store, store.key_buffer.data())] = id + 1;
    ++store.state_count;
    store.accept_flags.push_back(match_bits != 0);
    appendRow(store.transitions, store.classes.count);
    appendRow(store.line_end_transitions, store.classes.count);
    // Word rows exist only in word-aware stores; otherwise the WordNext table stays empty.
    if (store.word_aware) appendRow(store.word_transitions, store.classes.count);
    // A set with no steps and no match bits can never reach a match. Because keys are
    // deduplicated, it is interned at most once.
    bool empty = match_bits == 0;
    for (std::size_t i = 0; empty && i < store.words_per_set; ++i) empty = store.steps[i] == 0;
    if (empty) store.dead_state = id;
    return InternedState{id, true};
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<InternedState> internStartState(PowersetStore& store, const ClosureFlags& flags) {
  seedPowersetClosure(store, store.start_instruction);
  return internPowersetState(store, powersetClosure(store, flags));
}

Result<std::uint32_t> powersetSuccessor(PowersetStore& store, std::uint32_t state, std::uint16_t cls, DfaContext context) {
  // The class's representative byte is tested against every set, and its word-ness gives
  // word_before.
  const std::uint8_t byte = store.classes.representative[cls];
  const ClosureFlags flags{false, context == DfaContext::LineEnd, store.word_aware && isWordByte(byte),
                           context == DfaContext::WordNext};
  clearWords(store.visited);
  clearWords(store.steps);
  store.stack_length = 0;
  store.work += 3 * store.words_per_set;
  const std::uint64_t* key = keyOf(store, state);
  // The walk visits the set bits of the source key, lowest first. ctz finds each one and bits &
  // (bits − 1) clears it, so 0b1010 in word w yields ids w·64 + 1, then w·64 + 3.
  for (std::size_t w = 0; w < store.words_per_set; ++w) {
    for (std::uint64_t bits = key[w]; bits != 0; bits &= bits - 1) {
      const std::uint32_t id = static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
      const NfaInstruction& in = store.instructions[id];
      if (hasByte(in.set, byte)) push(store, in.next);
    }
  }
  // The slot uses the same encoding as restart_steps: line end plus word before gives 6.
  const unsigned slot = 4u * flags.line_end + 2u * flags.word_before + flags.word_after;
  std::vector<std::int32_t>& table = powersetTable(store, context);
  const std::size_t entry = static_cast<std::size_t>(state) * store.classes.count + cls;
  // Without seeds the successor is only the restart closure, or the dead state, so it is the same
  // from every source state and is cached per slot.
  const bool seedless = store.stack_length == 0;
  if (seedless && store.seedless_state[slot] != kNoDfaState) {
    table[entry] = static_cast<std::int32_t>(store.seedless_state[slot]);
    return store.seedless_state[slot];
  }
  // The memo holds only for one source state.
  if (store.memo_source != state) {
    store.memo_source = state;
    store.memo.clear();
  }
  const std::span<const std::uint32_t> seeds(store.stack.data(), store.stack_length);
  for (const PowersetStore::SeedMemo& known : store.memo) {
    // The same slot and the same seed list, which the bit walk produces in a fixed order, give the
    // same closure.
    if (known.slot == slot && std::equal(seeds.begin(), seeds.end(), known.seeds.begin(), known.seeds.end())) {
      table[entry] = static_cast<std::int32_t>(known.target);
      return known.target;
    }
  }
  // The seeds are copied first because powersetClosure pops them off the stack.
  PowersetStore::SeedMemo remembered{slot, 0, {}};
  try {
    remembered.seeds.assign(seeds.begin(), seeds.end());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  std::uint64_t match_bits = powersetClosure(store, flags);
  // The restart closure is ORed in so a new match may begin after this byte.
  if (!store.restart_steps.empty()) {
    const std::uint64_t* restart = store.restart_steps.data() + slot * store.words_per_set;
    for (std::size_t w = 0; w < store.words_per_set; ++w) store.steps[w] |= restart[w];
    store.work += store.words_per_set;
    match_bits |= store.restart_match[slot];
  }
  Result<InternedState> next = internPowersetState(store, match_bits);
  // On failure neither the memo nor the table entry is written, so the entry stays -1.
  if (!next) return next.error();
  if (seedless) store.seedless_state[slot] = next->id;
  remembered.target = next->id;
  try {
    store.memo.push_back(std::move(remembered));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  powersetTable(store, context)[entry] = static_cast<std::int32_t>(next->id);
  return next->id;
}

std::uint64_t powersetStoreUsage(const PowersetStore& store) {
  // The total counts capacities, not sizes, at 8 bytes per 64-bit word, 4 per 32-bit entry and 1
  // per flag.
  return 8 * (store.keys.capacity() + store.steps.capacity() + store.visited.capacity() +
              store.key_buffer.capacity()) +
         4 * (store.slots.capacity() + store.stack.capacity() + store.transitions.capacity() +
              store.word_transitions.capacity() + store.line_end_transitions.capacity()) +
         store.accept_flags.capacity();
}

}  // namespace sorvik
