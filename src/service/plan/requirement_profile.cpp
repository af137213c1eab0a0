/*
 * Builds and combines per-lane requirement profiles using GCC/Clang vector extensions, eight u16
 * lanes at a time with saturating adds. classProfile and emptyWidthProfile make leaf profiles, and
 * concatProfiles and meetProfiles combine them. runVector lets meet, implication and merge cost
 * treat longest_run, inner_runs, head_run and tail_run as one list of vectors. profileImplies and
 * profileMergeCost serve addProfileAlternative, which keeps a bounded disjunction free of
 * alternatives that are weaker than another. When a ninth alternative arrives, it merges the
 * cheapest pair into their meet.
 */
#include "service/plan/requirement_profile.h"

#include <algorithm>
#include <cstring>

#include "warm/warm_formats.h"

namespace sorvik {
namespace {

// Lane-wise steps run on vectors of eight u16 lanes; 48 lanes are six.
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
// U32x8 widens the eight u16 differences in profileMergeCost so that sums over every run vector
// stay exact. U8x8 holds eight 0/1 flag bytes.
typedef std::uint32_t U32x8 __attribute__((vector_size(32)));
typedef std::uint8_t U8x8 __attribute__((vector_size(8)));

constexpr std::size_t kLaneVectors = kCrestLanes / 8;
// The u16 run arrays seen as one list of vectors: longest_run, the four
// ranks of inner_runs, head_run, tail_run.
constexpr std::size_t kRunVectors = kLaneVectors * (3 + kInnerRunRanks);
constexpr std::uint16_t kSaturated = 0xFFFF;
// Bits 0-44 are the lanes that byteLaneMasks describes. Lanes 45-47 are never judged from a byte
// set.
constexpr std::uint64_t kByteLaneBits = (std::uint64_t{1} << 45) - 1;

// Uses memcpy rather than a cast, because the u16 arrays carry only 2-byte alignment while the
// vector type asks for 16.
U16x8 load(const std::uint16_t* at) {
  U16x8 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void store(std::uint16_t* at, U16x8 v) { std::memcpy(at, &v, sizeof v); }

U16x8 maxOf(U16x8 a, U16x8 b) { return a > b ? a : b; }
U16x8 minOf(U16x8 a, U16x8 b) { return a < b ? a : b; }

// The wrapped sum is below a exactly when the lane overflowed. The comparison yields all ones
// there, so the OR forces 0xFFFF. Example: 0xFFF0 + 0x0020 wraps to 0x0010, which is below 0xFFF0,
// giving 0xFFFF.
U16x8 addSaturated(U16x8 a, U16x8 b) {
  const U16x8 sum = a + b;
  return sum | (U16x8)(sum < a);
}

// True if any of the 16 bytes is nonzero, that is, if any lane of a comparison mask is set.
bool anyLane(U16x8 mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// All ones in the lanes whose flag is set.
U16x8 flagMask(const std::uint8_t* flags) {
  // Reads the eight consecutive flag bytes starting at flags. Widening them and comparing with
  // zero turns any nonzero flag into 0xFFFF.
  U8x8 bytes;
  std::memcpy(&bytes, flags, sizeof bytes);
  return (U16x8)(__builtin_convertvector(bytes, U16x8) != 0);
}

// A bitwise blend. Each mask lane must be all ones or all zeros, as the comparison masks here are.
U16x8 select(U16x8 mask, U16x8 when_set, U16x8 otherwise) { return (mask & when_set) | (~mask & otherwise); }

// The lane's length of vector k: min_bytes on lanes 0-29, min_chars after.
U16x8 laneLengths(const RequirementProfile& p, std::size_t k) {
  const U16x8 bytes = U16x8{} + p.min_bytes;
  const U16x8 chars = U16x8{} + p.min_chars;
  const std::size_t first = 8 * k;
  // Vectors 0-2 lie wholly below lane 30 and vectors 4-5 wholly above it. Only vector 3 (lanes
  // 24-31) is mixed, and its last two lanes, 30 and 31, take min_chars.
  if (first + 8 <= kFirstCharacterLane) return bytes;
  if (first >= kFirstCharacterLane) return chars;
  static_assert(kFirstCharacterLane == 30, "the mixed vector holds lanes 24-31");
  constexpr U16x8 kCharacterLanes = {0, 0, 0, 0, 0, 0, kSaturated, kSaturated};
  return select(kCharacterLanes, chars, bytes);
}

// Maps a vector index over the run arrays in their listed order, six vectors per lane array: 0-5
// are longest_run, 6-29 are inner_runs (rank-major, so contiguous), 30-35 are head_run and 36-41
// are tail_run. The return type follows Profile's constness.
template <class Profile>
auto runVector(Profile& p, std::size_t v) -> decltype(p.longest_run.data()) {
  if (v < kLaneVectors) return p.longest_run.data() + 8 * v;
  v -= kLaneVectors;
  if (v < kInnerRunRanks * kLaneVectors) return p.inner_runs.data() + 8 * v;
  v -= kInnerRunRanks * kLaneVectors;
  if (v < kLaneVectors) return p.head_run.data() + 8 * v;
  return p.tail_run.data() + 8 * (v - kLaneVectors);
}

// The scalar counterpart, used for min_bytes and min_chars. The sum is taken in unsigned so it
// cannot wrap before the clamp.
std::uint16_t addSaturated(std::uint16_t a, std::uint16_t b) {
  const unsigned sum = unsigned{a} + b;
  return static_cast<std::uint16_t>(sum > kSaturated ? kSaturated : sum);
}

// AND and OR of the masks of the set's bytes; a continuation byte adds the
// character lanes to the OR when `continuation_neutral`.
void foldMasks(const ByteSet& set, bool continuation_neutral, std::uint64_t& all, std::uint64_t& any) {
  const auto& masks = byteLaneMasks();
  constexpr std::uint64_t kCharacterLaneBits = kByteLaneBits & ~((std::uint64_t{1} << 30) - 1);
  // all starts full so that the first byte's mask narrows it. With no byte it would stay full,
  // which is why callers skip empty sets.
  all = kByteLaneBits;
  any = 0;
  for (unsigned word = 0; word < 4; ++word) {
    // The ByteSet is read as four 64-bit words. Clearing the lowest set bit on each pass visits
    // every member byte once, at 64*word plus its bit index.
    for (std::uint64_t bits = set[word]; bits != 0; bits &= bits - 1) {
      const unsigned byte = 64 * word + static_cast<unsigned>(__builtin_ctzll(bits));
      all &= masks[byte];
      any |= masks[byte];
      // Continuation bytes 0x80-0xBF mark the character lanes as touched, so a set of continuation
      // bytes alone never sets has_break on lanes 30-44.
      if (continuation_neutral && byte >= 0x80 && byte <= 0xBF) any |= kCharacterLaneBits;
    }
  }
}

bool isEmpty(const ByteSet& set) { return (set[0] | set[1] | set[2] | set[3]) == 0; }

// Lanes [first, last) from the folded masks: a run of `length` where every
// byte extends the lane, a break where none does.
void judgeLanes(RequirementProfile& out, std::size_t first, std::size_t last, std::uint64_t all, std::uint64_t any,
                std::uint16_t length) {
  // A lane where some bytes extend the run and others do not gets neither flag and keeps zero
  // runs.
  for (std::size_t lane = first; lane < last; ++lane) {
    if ((all >> lane) & 1) {
      out.longest_run[lane] = out.head_run[lane] = out.tail_run[lane] = length;
      out.all_in_class[lane] = 1;
    } else if (((any >> lane) & 1) == 0) {
      out.has_break[lane] = 1;
    }
  }
}

}  // namespace

const std::array<std::uint64_t, 256>& byteLaneMasks() { return crestMembership(); }

// Zero lengths and runs, with every lane all_in_class. In concatProfiles the head then becomes 0
// plus b's head, the flags pass through AND and OR unchanged, and the carry stays 0 because
// has_break is clear. The other side therefore comes through as it was.
void emptyWidthProfile(RequirementProfile& out) {
  out = RequirementProfile{};
  out.all_in_class.fill(1);
}

void classProfile(RequirementProfile& out, const ByteSet& byte_set, std::uint16_t min_bytes,
                  const ByteSet& char_set) {
  // Zeroing first leaves lanes 45-47, and all lanes of a set that is skipped as empty, with no run
  // and no flag.
  out = RequirementProfile{};
  out.min_bytes = min_bytes;
  // One character always counts as one on the character lanes, so those lanes judge with length 1,
  // while the byte lanes use min_bytes.
  out.min_chars = 1;
  std::uint64_t all = 0;
  std::uint64_t any = 0;
  if (!isEmpty(byte_set)) {
    foldMasks(byte_set, false, all, any);
    judgeLanes(out, 0, kFirstCharacterLane, all, any, min_bytes);
  }
  if (!isEmpty(char_set)) {
    // foldMasks resets all and any, so nothing from the byte-set fold leaks into the character
    // lanes.
    foldMasks(char_set, true, all, any);
    judgeLanes(out, kFirstCharacterLane, 45, all, any, 1);
  }
}

void concatProfiles(RequirementProfile& out, const RequirementProfile& a, const RequirementProfile& b) {
  // Writing straight into a or b would change inputs that later vectors and the flag loop still
  // read. The recursive call gets a fresh target, so it recurses only once.
  if (&out == &a || &out == &b) {
    RequirementProfile r;
    concatProfiles(r, a, b);
    out = r;
    return;
  }
  RequirementProfile& r = out;
  for (std::size_t k = 0; k < kLaneVectors; ++k) {
    const std::size_t at = 8 * k;
    const U16x8 a_tail = load(&a.tail_run[at]);
    const U16x8 b_head = load(&b.head_run[at]);
    // join is the run across the seam: a's tail followed at once by b's head.
    const U16x8 join = addSaturated(a_tail, b_head);
    store(&r.longest_run[at], maxOf(maxOf(load(&a.longest_run[at]), load(&b.longest_run[at])), join));
    // When all of a is one run, the head reaches through a into b's head, with a's length in the
    // lane's unit (bytes or characters) as the run. Example: min_bytes 3 and a b.head of 2 give a
    // head of 5.
    store(&r.head_run[at], select(flagMask(&a.all_in_class[at]), addSaturated(laneLengths(a, k), b_head),
                                  load(&a.head_run[at])));
    store(&r.tail_run[at], select(flagMask(&b.all_in_class[at]), addSaturated(a_tail, laneLengths(b, k)),
                                  load(&b.tail_run[at])));

    // The four largest of both sides' ranks: the k-th largest of two
    // descending lists is the largest min(x_i, y_j) over i + j = k, with
    // x_0 = y_0 taken as infinite. The join is a separate run only when a
    // break bounds it on both sides.
    U16x8 x[kInnerRunRanks];
    U16x8 y[kInnerRunRanks];
    for (std::size_t rank = 0; rank < kInnerRunRanks; ++rank) {
      x[rank] = load(&a.inner_runs[rank * kCrestLanes + at]);
      y[rank] = load(&b.inner_runs[rank * kCrestLanes + at]);
    }
    U16x8 merged[kInnerRunRanks];
    for (std::size_t rank = 0; rank < kInnerRunRanks; ++rank) {
      // Example with x = {9,5,0,0} and y = {7,6,0,0}: rank 0 is 9, rank 1 is max(5,6,min(9,7)) =
      // 7, rank 2 is max(0,0,min(9,6),min(5,7)) = 6, and rank 3 is 5. These are the union's 9, 7,
      // 6, 5.
      U16x8 best = maxOf(x[rank], y[rank]);
      for (std::size_t i = 0; i < rank; ++i) best = maxOf(best, minOf(x[i], y[rank - 1 - i]));
      merged[rank] = best;
    }
    // The two break masks clear join unless both sides break the lane. The carry is then inserted
    // into the descending list: the smaller value moves down each step and the fourth rank's loser
    // drops off. Example: {9,7,6,5} with a join of 8 becomes {9,8,7,6}.
    U16x8 carry = join & flagMask(&a.has_break[at]) & flagMask(&b.has_break[at]);
    for (std::size_t rank = 0; rank < kInnerRunRanks; ++rank) {
      const U16x8 kept = maxOf(merged[rank], carry);
      carry = minOf(merged[rank], carry);
      store(&r.inner_runs[rank * kCrestLanes + at], kept);
    }
  }
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
    // The whole is one run only if both parts are, while a break in either part breaks the whole.
    r.all_in_class[lane] = a.all_in_class[lane] & b.all_in_class[lane];
    r.has_break[lane] = a.has_break[lane] | b.has_break[lane];
  }
  r.min_bytes = addSaturated(a.min_bytes, b.min_bytes);
  r.min_chars = addSaturated(a.min_chars, b.min_chars);
}

void meetProfiles(RequirementProfile& out, const RequirementProfile& a, const RequirementProfile& b) {
  // Takes the lane-wise minimum over every run vector. Each vector is read before its own slot is
  // written, so out may alias a or b.
  for (std::size_t v = 0; v < kRunVectors; ++v) store(runVector(out, v), minOf(load(runVector(a, v)), load(runVector(b, v))));
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
    out.all_in_class[lane] = a.all_in_class[lane] & b.all_in_class[lane];
    // A break must hold in every match of both alternatives, so this is an AND, unlike the OR in
    // concatProfiles.
    out.has_break[lane] = a.has_break[lane] & b.has_break[lane];
  }
  out.min_bytes = std::min(a.min_bytes, b.min_bytes);
  out.min_chars = std::min(a.min_chars, b.min_chars);
}

bool profileImplies(const RequirementProfile& p, const RequirementProfile& q) {
  for (std::size_t v = 0; v < kRunVectors; ++v) {
    // One lane where p exceeds q is enough to fail. Each vector's comparison mask is tested whole
    // with anyLane.
    if (anyLane((U16x8)(load(runVector(p, v)) > load(runVector(q, v))))) return false;
  }
  if (p.min_bytes > q.min_bytes || p.min_chars > q.min_chars) return false;
  std::uint8_t extra = 0;
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
    // Collects the flags that p sets and q lacks. The ~ trick is exact only because flags hold 0
    // or 1.
    extra |= (p.all_in_class[lane] & ~q.all_in_class[lane]) | (p.has_break[lane] & ~q.has_break[lane]);
  }
  return extra == 0;
}

std::uint64_t profileMergeCost(const RequirementProfile& a, const RequirementProfile& b) {
  U32x8 sums{};
  for (std::size_t v = 0; v < kRunVectors; ++v) {
    const U16x8 x = load(runVector(a, v));
    const U16x8 y = load(runVector(b, v));
    // max - min is the absolute difference without unsigned wrap. Widening before the add keeps up
    // to 42 × 0xFFFF per lane exact in u32.
    sums += __builtin_convertvector(maxOf(x, y) - minOf(x, y), U32x8);
  }
  std::uint64_t cost = 0;
  // Folds the eight u32 lane sums into one total.
  for (std::size_t i = 0; i < 8; ++i) cost += sums[i];
  cost += a.min_bytes > b.min_bytes ? a.min_bytes - b.min_bytes : b.min_bytes - a.min_bytes;
  cost += a.min_chars > b.min_chars ? a.min_chars - b.min_chars : b.min_chars - a.min_chars;
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
    // Each flag that differs between a and b adds 1 to the cost.
    cost += (a.all_in_class[lane] != b.all_in_class[lane]) + (a.has_break[lane] != b.has_break[lane]);
  }
  return cost;
}

void addProfileAlternative(RequirementSet& set, const RequirementProfile& p) {
  // An alternative no stronger than p already covers every match p describes, so p is dropped. An
  // alternative stronger than p is removed by moving the last one into its slot, and slot i is
  // then examined again without advancing. Equal profiles imply each other, so a duplicate of p is
  // dropped at the first test.
  for (std::size_t i = 0; i < set.count;) {
    if (profileImplies(set.alternatives[i], p)) return;
    if (profileImplies(p, set.alternatives[i])) {
      --set.count;
      if (i != set.count) set.alternatives[i] = set.alternatives[set.count];
      continue;
    }
    ++i;
  }
  // Requires count to be at most kMaxProfileAlternatives on entry.
  if (set.count < kMaxProfileAlternatives) {
    set.alternatives[set.count++] = p;
    return;
  }

  // Nine alternatives: the pair that loses least merges into its meet, and
  // the eight left are added again so that the meet prunes what it can.
  // Re-adding eight never overflows, so this recurses one level at most.
  constexpr std::size_t kListed = kMaxProfileAlternatives + 1;
  RequirementProfile list[kListed];
  // The set is full here, so all eight slots hold alternatives and p becomes the ninth entry.
  std::copy(set.alternatives.begin(), set.alternatives.end(), list);
  list[kMaxProfileAlternatives] = p;
  std::size_t best_i = 0;
  std::size_t best_j = 1;
  std::uint64_t best_cost = ~std::uint64_t{0};
  for (std::size_t i = 0; i < kListed; ++i) {
    for (std::size_t j = i + 1; j < kListed; ++j) {
      const std::uint64_t cost = profileMergeCost(list[i], list[j]);
      // The strict < keeps the first pair found among equal costs. All 36 pairs of the nine are
      // compared.
      if (cost < best_cost) {
        best_cost = cost;
        best_i = i;
        best_j = j;
      }
    }
  }
  // The meet goes into slot best_i. Since best_j is always greater than best_i, moving the ninth
  // entry into slot best_j, or simply dropping it when it is best_j, cannot overwrite the meet,
  // and slots 0-7 then hold the eight survivors.
  meetProfiles(list[best_i], list[best_i], list[best_j]);
  if (best_j != kMaxProfileAlternatives) list[best_j] = list[kMaxProfileAlternatives];
  set.count = 0;
  for (std::size_t i = 0; i < kMaxProfileAlternatives; ++i) addProfileAlternative(set, list[i]);
}

}  // namespace sorvik
