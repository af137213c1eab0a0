/*
 * Interns regex nodes so that equal subtrees share one id, and builds repetition nodes on top of
 * that. A node is hashed from its kind, its distinguishing payload and its packed child ids into
 * two 64-bit words. An open-addressing index of power-of-two size, probed linearly from the first
 * word, maps hashes to candidate ids. A hit must match both words, the child pair and the payload.
 * A new node is appended to three parallel lists that stay the same length, and the index doubles
 * before its load passes 14/10 of a slot per entry, roughly 71%.
 */
#include "regex/analysis/node_table.h"

#include <cstring>
#include <new>

namespace sorvik {

namespace {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15;
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325;
constexpr std::uint64_t kFnvPrime = 0x100000001b3;
constexpr std::size_t kMinSlots = 64;

// Each step, an xor-shift or a multiplication by an odd constant, can be undone, so distinct
// inputs give distinct outputs while nearby inputs spread over all 64 bits.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9;
  x ^= x >> 27;
  x *= 0x94d049bb133111eb;
  x ^= x >> 31;
  return x;
}

// The payload words of a record, each stirred in turn; seeded by the kind
// so equal payloads of different kinds spread apart.
std::uint64_t payloadHash(const RegexNode& record) {
  std::uint64_t h = mix(static_cast<std::uint64_t>(record.kind()) + kGolden);
  // Each word is xored into the running state and remixed, so the order of words changes the hash.
  auto feed = [&h](std::uint64_t word) { h = mix((h ^ word) + kGolden); };
  switch (record.kind()) {
    case RegexNodeKind::ByteSet:
      for (std::uint64_t word : record.set) feed(word);
      break;
    case RegexNodeKind::CodePointClass:
      // Both ends are masked to 21 bits, hi in the upper half and lo in the lower: the same masks
      // samePayload compares with, so ranges that compare equal also hash equal.
      for (const CodePointRange& r : record.classRanges()) feed((std::uint64_t{r.hi & 0x1FFFFF} << 32) | (r.lo & 0x1FFFFF));
      break;
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional: feed(record.repeat.lazy & 1); break;
    case RegexNodeKind::CaptureGroup: feed(record.capture.index); break;
    // Kinds without a hashed payload contribute only the kind seed.
    default: break;
  }
  return h;
}

NodeHash hashNode(const RegexNode& record, std::uint64_t children) {
  // An absent child hashes as 0, the same as id 0; child_ids is compared exactly on lookup, so
  // this only costs a collision.
  auto half = [](std::uint32_t id) { return id == kNoNode ? std::uint64_t{0} : std::uint64_t{id}; };
  // Children enter as their ids: equal children have equal ids in one table.
  std::uint64_t h = kFnvBasis ^ payloadHash(record) ^ half(firstChild(children));
  h *= kFnvPrime;
  h ^= half(secondChild(children));
  h *= kFnvPrime;
  // Two words come from one state through different final mixes. h1 picks the slot, and both words
  // must agree before the payload is compared.
  return {mix(h + kGolden), mix((h ^ kGolden) + kGolden)};
}

// Must ignore exactly what payloadHash ignores, or equal nodes would hash apart. Kinds that reach
// the default case are equal once their kinds match.
bool samePayload(const RegexNode& a, const RegexNode& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case RegexNodeKind::ByteSet: return a.set == b.set;
    case RegexNodeKind::CodePointClass: {
      auto x = a.classRanges();
      auto y = b.classRanges();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if ((x[i].lo & 0x1FFFFF) != (y[i].lo & 0x1FFFFF) || (x[i].hi & 0x1FFFFF) != (y[i].hi & 0x1FFFFF)) return false;
      }
      return true;
    }
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional: return (a.repeat.lazy & 1) == (b.repeat.lazy & 1);
    case RegexNodeKind::CaptureGroup: return a.capture.index == b.capture.index;
    default: return true;
  }
}

// Used only while rebuilding the index: ids are distinct, so nothing is compared. The first empty
// slot on the probe path takes id + 1, keeping 0 for empty. There is always an empty slot because
// growth keeps the load below one.
void placeId(std::vector<std::uint32_t>& slots, std::uint64_t h1, std::uint32_t id) {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = h1 & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = id + 1;
}

// Optional, and any value outside the three named ones, gives Optional.
RegexNodeKind repetitionKind(Repetition r) {
  switch (r) {
    case Repetition::Star: return RegexNodeKind::Star;
    case Repetition::Plus: return RegexNodeKind::Plus;
    case Repetition::Optional: break;
  }
  return RegexNodeKind::Optional;
}

}  // namespace

RegexNode bareRecord(RegexNodeKind kind) {
  RegexNode record;
  // Zeroing the whole record, padding included, leaves the payload of payload-free kinds at zero,
  // as the table's records require.
  std::memset(&record, 0, sizeof record);
  record.kind_byte = static_cast<std::uint8_t>(kind);
  return record;
}

// Only the field the kind uses is copied. The look code is cut to 4 bits and the lazy flag to 1
// bit. A class copies its range reference, not the ranges.
RegexNode nodeRecord(RegexNodeKind kind, const RegexNode& source) {
  RegexNode record = bareRecord(kind);
  switch (kind) {
    case RegexNodeKind::ByteSet: record.set = source.set; break;
    case RegexNodeKind::CodePointClass: record.code_points = source.code_points; break;
    case RegexNodeKind::Look: record.look = source.look & 0x0F; break;
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional: record.repeat.lazy = source.repeat.lazy & 1; break;
    case RegexNodeKind::CaptureGroup: record.capture.index = source.capture.index; break;
    default: break;
  }
  return record;
}

Result<std::uint32_t> internNode(NodeTable& table, const RegexNode& record, std::uint64_t children) {
  const NodeHash hash = hashNode(record, children);
  const std::size_t count = table.node_records.size();
  // The index grows before probing, so the probe below always ends on an empty slot. Example: with
  // 64 slots, count 45 gives 640 < 644 and the index doubles to 128; count 44 gives 640 < 630,
  // which is false, so it does not grow.
  if (table.slots.size() * 10 < (count + 1) * 14) {
    std::vector<std::uint32_t> grown;
    try {
      // 64 first, then doubling, keeps the size a power of two, so `& mask` is a modulo.
      grown.assign(table.slots.empty() ? kMinSlots : 2 * table.slots.size(), 0);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    // The stored h1 of each node places it again without rehashing any record.
    for (std::size_t id = 0; id < count; ++id) placeId(grown, table.node_hashes[id].h1, static_cast<std::uint32_t>(id));
    // The swap happens only after every step that can fail, so on OutOfMemory the old index
    // stands.
    table.slots.swap(grown);
  }
  const std::size_t mask = table.slots.size() - 1;
  std::size_t at = hash.h1 & mask;
  for (; table.slots[at] != 0; at = (at + 1) & mask) {
    const std::uint32_t id = table.slots[at] - 1;
    const NodeHash& other = table.node_hashes[id];
    if (other.h1 == hash.h1 && other.h2 == hash.h2 && table.child_ids[id] == children &&
        samePayload(table.node_records[id], record)) {
      return id;
    }
  }
  // Ids stay below kNoNode - 1, so no id equals kNoNode and id + 1 never wraps to the empty marker
  // 0.
  if (count >= kNoNode - 1) return Error::OutOfMemory;
  try {
    // Room in all three lists first, so the appends below cannot fail
    // half-way and leave the lists of different lengths. They double, so
    // appends stay amortised constant.
    const std::size_t room = count < 32 ? 64 : 2 * count;
    if (table.node_records.capacity() == count) table.node_records.reserve(room);
    if (table.child_ids.capacity() == count) table.child_ids.reserve(room);
    if (table.node_hashes.capacity() == count) table.node_hashes.reserve(room);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  table.node_records.push_back(record);
  table.child_ids.push_back(children);
  table.node_hashes.push_back(hash);
  const auto id = static_cast<std::uint32_t>(count);
  // `at` is still the empty slot where the probe stopped; nothing has touched the index since.
  table.slots[at] = id + 1;
  return id;
}

// `child` must be an id already in the table. Example: greedy (a?)* folds because the kinds
// differ, giving Star over a; greedy (a+)+ gives Plus over a; a lazy star over a greedy star stays
// nested.
Result<std::uint32_t> makeRepetition(NodeTable& table, Repetition repetition, bool lazy, std::uint32_t child) {
  const RegexNode& inner = table.node_records[child];
  const RegexNodeKind inner_kind = inner.kind();
  if (inner_kind == RegexNodeKind::Empty) return child;
  RegexNodeKind kind = repetitionKind(repetition);
  const bool inner_repeats = inner_kind == RegexNodeKind::Star || inner_kind == RegexNodeKind::Plus ||
                             inner_kind == RegexNodeKind::Optional;
  if (inner_repeats && (inner.repeat.lazy & 1) == (lazy ? 1 : 0)) {
    // Two repetitions of one laziness are one: the same kind twice stays
    // that kind, any other pair can match any count and becomes a star.
    if (kind != inner_kind) kind = RegexNodeKind::Star;
    // The inner repetition is dropped and its own child is repeated instead.
    child = firstChild(table.child_ids[child]);
  }
  RegexNode record = bareRecord(kind);
  record.repeat.lazy = lazy ? 1 : 0;
  return internNode(table, record, nodeChildren(child));
}

void deinitNodeTable(NodeTable& table) {
  // Move-assigning a default table swaps every list and the index for empty ones, so their storage
  // goes with the temporary.
  table = NodeTable{};
}

}  // namespace sorvik
