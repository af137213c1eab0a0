// What every match of a pattern, or of one node of its tree, is sure to
// contain, on the 48 lanes of the file crest: per lane, the runs of the
// lane's class a match holds. Only `longest_run` reaches the crest sieve;
// the other fields keep sequences precise (runs at the edges join their
// neighbours') and drive the pruning and merging of alternatives.
//
// Lanes 0-29 count bytes and 30-47 characters, as the file crest counts
// them. Every number is a lower bound and every flag a property that holds
// for every match; all arithmetic saturates at 0xFFFF. Nothing here
// allocates or fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "regex/syntax/byte_set.h"
#include "service/kiln/file_crest.h"

namespace sorvik {

inline constexpr std::size_t kInnerRunRanks = 4;
inline constexpr std::size_t kMaxProfileAlternatives = 8;
// The first lane whose length is counted in characters rather than bytes.
inline constexpr std::size_t kFirstCharacterLane = 30;

using LaneRuns = std::array<std::uint16_t, kCrestLanes>;
using LaneFlags = std::array<std::uint8_t, kCrestLanes>;

// A plain record without initialisers, so that sets can be made in bulk
// without clearing 6 KiB each; write `RequirementProfile p{}` for zeros.
struct RequirementProfile {
  LaneRuns longest_run;  // a run at least this long lies inside every match
  // The four longest runs known to be separate (a breaking character on
  // both sides inside the match), rank-major: rank 1 for lanes 0-47, then
  // rank 2, ...; per lane descending, 0 where there is none.
  std::array<std::uint16_t, kInnerRunRanks * kCrestLanes> inner_runs;
  LaneRuns head_run;  // every match begins with a run at least this long
  LaneRuns tail_run;  // every match ends with one
  std::uint16_t min_bytes;  // the length unit of lanes 0-29
  std::uint16_t min_chars;  // the length unit of lanes 30-47
  LaneFlags all_in_class;  // 0 or 1: the whole match is one run of the lane
  LaneFlags has_break;     // 0 or 1: every match breaks the lane's runs

  bool operator==(const RequirementProfile&) const = default;
};

// A disjunction: every match has at least one alternative's properties.
// Sets built by addProfileAlternative hold no alternative that is no
// stronger than another.
struct RequirementSet {
  std::array<RequirementProfile, kMaxProfileAlternatives> alternatives;
  std::uint8_t count;
};

// Bit l of entry b is set when byte b extends a run of lane l (l < 45). A
// clear bit breaks the run, except for a continuation byte on lanes 30-44,
// which neither extends nor breaks a run of characters.
const std::array<std::uint64_t, 256>& byteLaneMasks();

// The profile of an empty-width node: the identity of concatenation.
void emptyWidthProfile(RequirementProfile& out);

// The profile of one character. `byte_set` holds every byte that can occur
// in its encoding and judges lanes 0-29; `min_bytes` is the fewest bytes it
// takes; `char_set` judges lanes 30-44. Lanes 45-47 are left at zero.
void classProfile(RequirementProfile& out, const ByteSet& byte_set, std::uint16_t min_bytes,
                  const ByteSet& char_set);

// A match of `a` followed at once by a match of `b`. `out` may be either.
void concatProfiles(RequirementProfile& out, const RequirementProfile& a, const RequirementProfile& b);

// The strongest profile no stronger than both. `out` may be either.
void meetProfiles(RequirementProfile& out, const RequirementProfile& a, const RequirementProfile& b);

// p is no stronger than q: every number of p is at most q's and every flag
// set in p is set in q.
bool profileImplies(const RequirementProfile& p, const RequirementProfile& q);

// How much requirement is lost when a and b give way to their meet: the
// sum of the differences of their numbers and the count of unequal flags.
std::uint64_t profileMergeCost(const RequirementProfile& a, const RequirementProfile& b);

// Adds p to the set (p must not lie inside it): p is dropped when an
// alternative is no stronger than p, the alternatives p is no stronger
// than go, and a ninth alternative merges the cheapest pair.
void addProfileAlternative(RequirementSet& set, const RequirementProfile& p);

}  // namespace sorvik
