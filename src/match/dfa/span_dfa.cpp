/*
 * Finds leftmost-first match spans with two lazily built DFAs, one over the forward program and
 * one over the reverse program. Each state owns a row block of contexts × classes table entries. A
 * missing entry is filled by spanDfaStep: it rebuilds the state's threads from its stored key,
 * advances them on one byte, runs the closure and interns the resulting key. searchWith steps
 * forward to the end of the leftmost match; when a later start was injected on the way,
 * reversePass walks back from that end to find the start. Caches are built and sized on first use,
 * and once one passes its budget it sets gave_up and makes no more states.
 */
#include "match/dfa/span_dfa.h"

#include <algorithm>
#include <new>

#include "match/drivers/word_boundary.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Clamp bounds for spanDfaBudget: 128 KiB and 2 MiB.
constexpr std::uint64_t kMinBudget = 131072;
constexpr std::uint64_t kMaxBudget = 2097152;

// The budget divided by one state's table bytes (contexts × classes entries of 4 bytes), plus one;
// budget 131072, 8 contexts and 16 classes give 131072 / 512 + 1 = 257 states.
std::size_t maxStates(const SpanDfaCache& cache) {
  return cache.budget / (std::uint64_t{cache.contexts} * cache.class_count * 4) + 1;
}

// Reserves every vector up front so that internSpanState's later growth stays within capacity;
// contexts is 32 when word looks add two context bits, else 8.
void initSpanDfaCache(SpanDfaCache& cache, const SpanDfaProgram& program, const SpanProgramRecord& record,
                      std::uint64_t budget) {
  const std::size_t n = record.instructions.size();
  cache.program = &record;
  cache.class_count = program.classes.count;
  cache.contexts = program.has_word_looks ? 32 : 8;
  cache.visited.assign(n, 0);
  cache.stack.reserve(3 * n + 2);
  cache.touched.reserve(n);
  cache.key.reserve(n + 1);
  // A record budget of 0 means the default computed from classes and contexts.
  cache.budget = budget != 0 ? budget : spanDfaBudget(cache.class_count, cache.contexts);
  // kSpanUnknown marks a start slot not yet built, which is what startState tests.
  cache.start_slots.fill(kSpanUnknown);
  const std::size_t states = maxStates(cache);
  cache.table.reserve(cache.budget / 4);
  cache.key_store.reserve(cache.budget / 4);
  cache.key_offsets.reserve(states + 1);
  // The leading 0 lets state i's key span key_offsets[i] to key_offsets[i + 1].
  cache.key_offsets.push_back(0);
  // A power of two, so a mask can pick slots, at least twice the state limit so the table stays at
  // most half full; 257 states give 16 doubled up to 1024.
  std::size_t slots = 16;
  while (slots < 2 * states) slots *= 2;
  cache.key_slots.assign(slots, 0);
}

// An allocation failure while reserving is caught and leaves the cache marked gave_up, so every
// search through it answers unknown instead of throwing.
SpanDfaCache& cacheOf(std::optional<SpanDfaCache>& slot, SpanDfaRecord& record, const SpanProgramRecord& program) {
  if (!slot) {
    slot.emplace();
    try {
      initSpanDfaCache(*slot, *record.program, program, record.budget);
    } catch (const std::bad_alloc&) {
      slot->gave_up = true;
    }
  }
  return *slot;
}

// Line and buffer anchors both read the buffer start and end bits; word looks are judged from the
// two word bits, and any other kind fails so its thread is dropped.
bool assertionHolds(const NfaInstruction& instruction, std::uint8_t context) {
  switch (instruction.kind()) {
    case InstructionKind::LineStart:
    case InstructionKind::BufferStart: return (context & kSpanBufferStart) != 0;
    case InstructionKind::LineEnd:
    case InstructionKind::BufferEnd: return (context & kSpanBufferEnd) != 0;
    case InstructionKind::Look: {
      BoundaryContext words;
      words.before_is_word = (context & kSpanWordBefore) != 0;
      words.at_is_word = (context & kSpanWordAt) != 0;
      return lookPasses(instruction.look, words);
    }
    default: return false;
  }
}

// Runs the closure of the ids on the stack (the top explored first) into
// the key: byte_set threads in priority order, then the accept flag.
void spanClosure(SpanDfaCache& cache, std::uint8_t context) {
  const SpanProgramRecord& program = *cache.program;
  std::vector<std::uint32_t>& key = cache.key;
  key.clear();
  bool accepting = false;
  while (!cache.stack.empty()) {
    const std::uint32_t id = cache.stack.back();
    cache.stack.pop_back();
    // visited is reset through touched at the end, so each closure only pays for the ids it
    // reached.
    if (cache.visited[id]) continue;
    cache.visited[id] = 1;
    cache.touched.push_back(id);
    const NfaInstruction& instruction = program.instructions[id];
    switch (instruction.kind()) {
      case InstructionKind::Match:
        accepting = true;
        // Ids still on the stack have lower priority than the match, so under stop_at_match they
        // are discarded.
        if (program.stop_at_match) cache.stack.clear();
        break;
      case InstructionKind::Split:
        // next is pushed last and popped first, which keeps its threads ahead of second's in
        // priority order.
        cache.stack.push_back(instruction.second);
        cache.stack.push_back(instruction.next);
        break;
      case InstructionKind::ByteSet: key.push_back(id); break;
      default:
        if (assertionHolds(instruction, context)) cache.stack.push_back(instruction.next);
        break;
    }
  }
  // The trailing flag keeps an accepting and a non-accepting set of the same threads as distinct
  // keys; a key of size 1 holds no thread, which marks the state dead.
  key.push_back(accepting ? 1 : 0);
  for (std::uint32_t id : cache.touched) cache.visited[id] = 0;
  cache.touched.clear();
}

// The state of the key just built, made when new. kSpanUnknown when the
// cache is past its budget (it stays given up).
std::uint64_t hashKey(std::span<const std::uint32_t> key) {
  // Folds each key word in with xor and multiply, then mixes high bits down because the slot takes
  // only the low bits.
  std::uint64_t h = 0xcbf29ce484222325;
  for (std::uint32_t v : key) h = (h ^ v) * 0x100000001b3;
  return h ^ (h >> 29);
}

// The state of the key just built, made when new. kSpanUnknown when the
// cache is past its budget (it stays given up).
std::uint32_t internSpanState(SpanDfaCache& cache) {
  // A state's id is its index times rows, its first table entry; with 8 contexts and 16 classes,
  // index 2 gets id 256, with the flags above bit 24.
  const std::uint64_t rows = std::uint64_t{cache.contexts} * cache.class_count;
  const std::span<const std::uint32_t> key(cache.key);
  const std::uint32_t flags = (key.back() ? kSpanAccepting : 0) | (key.size() == 1 ? kSpanDead : 0);
  const std::size_t mask = cache.key_slots.size() - 1;
  std::size_t slot = hashKey(key) & mask;
  for (; cache.key_slots[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t index = cache.key_slots[slot] - 1;
    const std::uint32_t begin = cache.key_offsets[index];
    const std::uint32_t length = cache.key_offsets[index + 1] - begin;
    if (length == key.size() && std::equal(key.begin(), key.end(), cache.key_store.begin() + begin))
      return static_cast<std::uint32_t>(index * rows) | flags;
  }
  const std::uint64_t entries = cache.table.size() + rows;
  const std::uint64_t used = cache.used + rows * 4 + key.size() * 4;
  const std::size_t states = cache.key_offsets.size() - 1;
  // A new state must keep its entries under the 24-bit mask, its bytes within the budget and the
  // state count below maxStates, which keeps key_offsets and key_slots within the storage reserved
  // for them.
  if (entries > kSpanEntryMask || used > cache.budget || states + 1 >= maxStates(cache)) {
    cache.gave_up = true;
    return kSpanUnknown;
  }
  // Within the reserved storage: no allocation.
  cache.table.resize(entries, kSpanUnknown);
  cache.key_store.insert(cache.key_store.end(), key.begin(), key.end());
  cache.key_offsets.push_back(static_cast<std::uint32_t>(cache.key_store.size()));
  // Slots store index + 1 because 0 means empty.
  cache.key_slots[slot] = static_cast<std::uint32_t>(states + 1);
  cache.used = used;
  return static_cast<std::uint32_t>(states * rows) | flags;
}

// The slot drops the inject bit (context >> 1); start states live in start_slots rather than in
// the table.
[[gnu::noinline]] std::uint32_t makeStartState(SpanDfaCache& cache, std::uint8_t context) {
  const std::uint8_t slot = context >> 1;
  if (cache.gave_up) return kSpanUnknown;
  cache.stack.clear();
  cache.stack.push_back(cache.program->start);
  spanClosure(cache, context);
  const std::uint32_t id = internSpanState(cache);
  if (id != kSpanUnknown) cache.start_slots[slot] = id;
  return id;
}

// Called once per search and more: the known state stays inline.
[[gnu::always_inline]] inline std::uint32_t startState(SpanDfaCache& cache, std::uint8_t context) {
  const std::uint32_t known = cache.start_slots[context >> 1];
  return known != kSpanUnknown ? known : makeStartState(cache, context);
}

std::uint32_t spanDfaStep(SpanDfaCache& cache, std::uint32_t state, std::uint16_t byte_class, std::uint8_t context,
                          std::uint8_t representative) {
  // The state's block plus the context's row plus the class gives the entry, the same sum
  // searchWith computes inline.
  const std::uint64_t entry = (state & kSpanEntryMask) + std::uint64_t{context} * cache.class_count + byte_class;
  if (cache.table[entry] != kSpanUnknown) return cache.table[entry];
  if (cache.gave_up) return kSpanUnknown;
  const std::uint64_t rows = std::uint64_t{cache.contexts} * cache.class_count;
  const std::size_t index = (state & kSpanEntryMask) / rows;
  const std::uint32_t begin = cache.key_offsets[index];
  // The key's last word is the accept flag, not a thread.
  const std::uint32_t threads = cache.key_offsets[index + 1] - begin - 1;
  const SpanProgramRecord& program = *cache.program;
  cache.stack.clear();
  // The new start thread goes to the bottom of the stack and so gets the lowest priority, behind
  // threads that began earlier.
  if (context & kSpanInject) cache.stack.push_back(program.start);
  // Pushing from the last thread down leaves the highest-priority thread on top to be explored
  // first.
  for (std::uint32_t i = threads; i-- > 0;) {
    const NfaInstruction& instruction = program.instructions[cache.key_store[begin + i]];
    // The class's representative byte stands for every byte of the class.
    if (hasByte(instruction.set, representative)) cache.stack.push_back(instruction.next);
  }
  spanClosure(cache, context);
  const std::uint32_t id = internSpanState(cache);
  if (id != kSpanUnknown) cache.table[entry] = id;
  return id;
}

// The context bits of position p, but for inject; false when a word
// neighbour is not valid UTF-8.
bool contextAt(const SpanDfaProgram& program, Bytes bytes, std::uint64_t p, std::uint8_t& context) {
  // The buffer end bits are taken against the whole of bytes, so a search limit never looks like a
  // buffer end.
  context = (p == 0 ? kSpanBufferStart : 0) | (p == bytes.size() ? kSpanBufferEnd : 0);
  if (!program.has_word_looks) return true;
  const BoundaryContext words = wordContextAt(program.unicode_words != 0, bytes, p);
  if (!words.before_valid || !words.at_valid) return false;
  context |= (words.before_is_word ? kSpanWordBefore : 0) | (words.at_is_word ? kSpanWordAt : 0);
  return true;
}

bool inSkipSet(const SkipAccelerator& skip, std::uint8_t byte) { return hasByte(skip.byte_set, byte); }

// Once per cache: skipping is sound only when no start state accepts, or
// an empty match could be jumped over.
[[gnu::noinline]] void checkSkip(SpanDfaCache& cache, const SpanDfaProgram& program) {
  // Tests every start slot with the inject bit clear; an unknown or accepting start state disables
  // skipping for good.
  cache.skip_checked = true;
  const std::uint8_t slots = program.has_word_looks ? 16 : 4;
  for (std::uint8_t slot = 0; slot < slots && !cache.skip_unusable; ++slot) {
    const std::uint32_t id = startState(cache, static_cast<std::uint8_t>(slot << 1));
    if (id == kSpanUnknown || (id & kSpanAccepting)) cache.skip_unusable = true;
  }
}

[[gnu::always_inline]] inline bool skipUsable(SpanDfaCache& cache, const SpanDfaProgram& program) {
  if (!cache.skip_checked) checkSkip(cache, program);
  return !cache.skip_unusable;
}

// found 2 means unknown and 0 means none.
constexpr SpanDfaAnswer kUnknown{0, 0, 2};
constexpr SpanDfaAnswer kNone{0, 0, 0};

// From a forward end back to the leftmost start that reaches it, each
// byte charged to the stop (may be null).
SpanDfaAnswer reversePass(SpanDfaRecord& record, Bytes bytes, std::uint64_t from, std::uint64_t last_end,
                          ScanStop* stop) {
  const SpanDfaProgram& program = *record.program;
  // The reverse cache is built from the reverse program, so stepping it backwards from an end
  // finds where matches begin.
  SpanDfaCache& cache = cacheOf(record.reverse, record, program.reverse);
  if (cache.gave_up) return kUnknown;
  std::uint8_t context = 0;
  if (!contextAt(program, bytes, last_end, context)) return kUnknown;
  std::uint32_t state = startState(cache, context);
  if (state == kSpanUnknown) return kUnknown;
  std::optional<std::uint64_t> start;
  if (state & kSpanAccepting) start = last_end;
  // Stepping stops early on a dead state, since no earlier byte can start a match from there.
  for (std::uint64_t q = last_end; q > from && !(state & kSpanDead);) {
    if (stop != nullptr && stop->charge(1)) return kNone;
    const std::uint8_t byte = bytes[q - 1];
    if (!contextAt(program, bytes, q - 1, context)) return kUnknown;
    state = spanDfaStep(cache, state, program.classes.class_of[byte], context, program.classes.representative[program.classes.class_of[byte]]);
    if (state == kSpanUnknown) return kUnknown;
    --q;
    // Each accepting position overwrites start, so the last one kept is the smallest, the leftmost
    // start.
    if (state & kSpanAccepting) start = q;
  }
  // No start found, even though the forward pass saw an end, is answered as unknown.
  return start ? SpanDfaAnswer{*start, last_end, 1} : kUnknown;
}

}  // namespace

void prepareSpanDfa(SpanDfaRecord& record) {
  cacheOf(record.forward, record, record.program->forward);
  cacheOf(record.reverse, record, record.program->reverse);
}

std::uint64_t spanDfaBudget(std::uint16_t class_count, std::uint8_t contexts) {
  // 16 classes and 8 contexts give 16 × 8 × 1024 = 131072, exactly the minimum.
  return std::clamp<std::uint64_t>(std::uint64_t{class_count} * contexts * 1024, kMinBudget, kMaxBudget);
}

namespace {

// spanDfaSearch with the account its stop calls for.
template <class Account>
SpanDfaAnswer searchWith(SpanDfaRecord& record, Bytes bytes, std::uint64_t from, std::uint64_t limit,
                         const SkipAccelerator* skip, ScanStop* stop) {
  // Bytes past the limit are never consumed, yet remain context for contextAt.
  const std::uint64_t end = std::min<std::uint64_t>(limit, bytes.size());
  if (from > end) return kNone;
  const SpanDfaProgram& program = *record.program;
  SpanDfaCache& cache = cacheOf(record.forward, record, program.forward);
  if (cache.gave_up) return kUnknown;
  if (skip != nullptr && !skipUsable(cache, program)) skip = nullptr;
  // checkSkip can build start states and so may have made the cache give up.
  if (cache.gave_up) return kUnknown;
  const std::span<const std::uint8_t> searched = bytes.first(end);
  const ByteClassMap& classes = program.classes;

  std::uint64_t p = from;
  std::uint64_t anchored_start = 0;
  std::uint32_t state = 0;
  bool injected = false;
  std::optional<std::uint64_t> last_end;
  // Enters the search at p (a start state there, no later start yet).
  auto restart = [&]() -> bool {
    std::uint8_t context = 0;
    if (!contextAt(program, bytes, p, context)) return false;
    state = startState(cache, context);
    if (state == kSpanUnknown) return false;
    anchored_start = p;
    injected = false;
    if (state & kSpanAccepting) last_end = p;
    return true;
  };
  if (skip != nullptr) {
    // Jumps straight to the first byte that can begin a match.
    const std::optional<std::uint64_t> next = skipToClassByte(*skip, searched, p);
    if (!next) return kNone;
    p = *next;
  }
  if (!restart()) return kUnknown;
  Account account(stop, p, end);
  while (p < end) {
    // A cut search drops the end it may hold: a longer match could follow.
    if (Account::kCharges && p >= account.bound && account.due(p, end)) return kNone;
    if (state & kSpanDead) {
      // With an end held and no live thread, nothing longer can follow, so the match is final.
      if (last_end) break;
      if (skip != nullptr) {
        // A start state with no thread at all moves the search on a byte.
        const std::uint64_t at = p == anchored_start ? p + 1 : p;
        const std::optional<std::uint64_t> next = skipToClassByte(*skip, searched, at);
        if (!next) return kNone;
        p = *next;
        if (!restart()) return kUnknown;
        continue;
      }
    }
    // Starts are injected only while no end is held, since a later start cannot be leftmost after
    // one; with a skip set, only before a byte that can begin a match.
    const bool inject = !last_end && (skip == nullptr || (p + 1 < end && inSkipSet(*skip, bytes[p + 1])));
    injected = injected || inject;
    std::uint8_t context = 0;
    // The transition targets position p + 1, so the context is taken there.
    if (!contextAt(program, bytes, p + 1, context)) return kUnknown;
    if (inject) context |= kSpanInject;
    const std::uint16_t byte_class = classes.class_of[bytes[p]];
    // The hot path reads the table inline and calls spanDfaStep only on a missing entry.
    const std::uint64_t entry = (state & kSpanEntryMask) + std::uint64_t{context} * cache.class_count + byte_class;
    std::uint32_t next = cache.table[entry];
    if (next == kSpanUnknown) {
      next = spanDfaStep(cache, state, byte_class, context, classes.representative[byte_class]);
      if (next == kSpanUnknown) return kUnknown;
    }
    state = next;
    ++p;
    if (state & kSpanAccepting) last_end = p;
  }
  if (!last_end) return kNone;
  // Without injection the only start was anchored_start, so the span is known; otherwise the
  // reverse pass picks which start won.
  if (!injected) return {anchored_start, *last_end, 1};
  return reversePass(record, bytes, from, *last_end, stop);
}

}  // namespace

SpanDfaAnswer spanDfaSearch(SpanDfaRecord& record, Bytes bytes, std::uint64_t from, std::uint64_t limit,
                            const SkipAccelerator* skip) {
  return searchWith<NoScanAccount>(record, bytes, from, limit, skip, nullptr);
}

SpanDfaAnswer spanDfaSearch(SpanDfaRecord& record, Bytes bytes, std::uint64_t from, std::uint64_t limit,
                            const SkipAccelerator* skip, ScanStop& stop) {
  return searchWith<ScanAccount>(record, bytes, from, limit, skip, &stop);
}

}  // namespace sorvik
