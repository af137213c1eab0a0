/*
 * Tests scorePair, which judges one pair of units using byte sketches, silhouettes, an admission
 * mask and a channel, and appends at most one EdgeRow to the context. A table runs each channel
 * with one or both fingerprint kinds absent. For each case it asserts whether an edge appears and,
 * if it does, the row's score, both distances and ordered unit ids. A distance with no fingerprint
 * behind it is NaN and is compared with sameDistance. A second test shows that rows are appended
 * in call order, with the smaller unit stored as lo.
 */
#include "fingerprint/pair_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "fingerprint/grade.h"

namespace sorvik {
namespace {

template <class Record>
Record recordOf(std::initializer_list<std::uint64_t> values) {
  Record record;
  // Values are written in the order given and count advances per value. There is no capacity
  // check, so each list must fit the record.
  for (std::uint64_t v : values) record.values[record.count++] = v;
  return record;
}

// Units 3 (A), 7 (B) and 5 (C) carry fingerprints; unit 6 is not admitted.
// Byte distances: A-B 0.25, A-C 1. Shape distances: A-B 0, A-C 0.5.
constexpr std::uint32_t A = 3, B = 7, C = 5, Out = 6;

struct Survey {
  std::vector<ByteSketch> sketches = std::vector<ByteSketch>(8);
  std::vector<Silhouette> silhouettes = std::vector<Silhouette>(8);
  // Eight slots, so every id up to 7 indexes the vectors; only unit 6 is 0.
  std::vector<std::uint8_t> admitted = {1, 1, 1, 1, 1, 1, 0, 1};
  Survey() {
    sketches[A] = recordOf<ByteSketch>({1, 2, 3, 4});
    sketches[B] = recordOf<ByteSketch>({1, 2, 3, 5});
    sketches[C] = recordOf<ByteSketch>({10, 11, 12, 13});
    // Out carries A's fingerprints, so only its admission flag can keep it from an edge.
    sketches[Out] = sketches[A];
    silhouettes[A] = recordOf<Silhouette>({1, 2, 3, 4});
    silhouettes[B] = recordOf<Silhouette>({1, 2, 3, 4});
    silhouettes[C] = recordOf<Silhouette>({1, 2, 5, 6});
    silhouettes[Out] = silhouettes[A];
  }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN never equals itself, so missing distances need this explicit check.
bool sameDistance(double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; }

TEST(ScorePair, ChannelsAndGates) {
  struct Case {
    const char* name;
    std::uint8_t channel;
    double max_distance, min_echo;
    bool bytes, shapes;
    std::uint32_t i, j;
    bool edge;
    // The zero defaults are never read in rows that expect no edge.
    double score = 0, byte_distance = 0, shape_distance = 0;
  };
  // As the rows show, copies scores the byte distance. Twins scores byte minus shape distance
  // (A-C: 1 − 0.5 = 0.5) and needs that gap to be at least min_echo. Shapes scores the shape
  // distance. Any scores the smaller available distance (A-B: min(0.25, 0) = 0). max_distance is
  // inclusive: A-B at 0.25 passes 0.25 and fails 0.2.
  const Case cases[] = {
      {"copies within", channel::kCopies, 0.25, 0, true, true, A, B, true, 0.25, 0.25, 0},
      {"copies beyond", channel::kCopies, 0.2, 0, true, true, A, B, false},
      {"copies without sketches", channel::kCopies, 1, 0, false, true, A, B, false},
      {"copies without silhouettes", channel::kCopies, 1, 0, true, false, A, C, true, 1, 1, kNaN},
      {"twins echo equal to minimum", channel::kTwins, 0, 0.25, true, true, A, B, true, 0.25, 0.25, 0},
      {"twins echo below minimum", channel::kTwins, 0, 0.3, true, true, A, B, false},
      {"twins wider gap", channel::kTwins, 0, 0.25, true, true, A, C, true, 0.5, 1, 0.5},
      {"twins shape gate", channel::kTwins, 0, 0.6, true, true, A, C, false},
      {"twins without sketches", channel::kTwins, 0, 0, false, true, A, B, false},
      {"twins without silhouettes", channel::kTwins, 0, 0, true, false, A, B, false},
      {"shapes within", channel::kShapes, 0.5, 0, true, true, A, C, true, 0.5, 1, 0.5},
      {"shapes beyond", channel::kShapes, 0.4, 0, true, true, A, C, false},
      {"shapes without sketches", channel::kShapes, 0.5, 0, false, true, A, C, true, 0.5, kNaN, 0.5},
      {"shapes without silhouettes", channel::kShapes, 1, 0, true, false, A, B, false},
      {"any by bytes scores the closer shape", channel::kAny, 0.3, 0, true, true, A, B, true, 0, 0.25, 0},
      {"any by structure", channel::kAny, 0.5, 0, true, true, A, C, true, 0.5, 1, 0.5},
      {"any neither", channel::kAny, 0.4, 0, true, true, A, C, false},
      {"any without sketches", channel::kAny, 0.5, 0, false, true, A, C, true, 0.5, kNaN, 0.5},
      {"any without silhouettes", channel::kAny, 0.3, 0, true, false, A, B, true, 0.25, 0.25, kNaN},
      {"any without silhouettes beyond", channel::kAny, 0.5, 0, true, false, A, C, false},
      {"any without fingerprints", channel::kAny, 1, 0, false, false, A, B, false},
      {"unadmitted unit", channel::kCopies, 1, 0, true, true, A, Out, false},
      {"unit beyond the mask", channel::kCopies, 1, 0, true, true, A, 40, false},
      {"recall makes no edge", channel::kRecall, 1, 0, true, true, A, B, false},
      {"unknown channel", 9, 1, 0, true, true, A, B, false},
  };
  for (const Case& c : cases) {
    Survey survey;
    // Each case gets a fresh context because scorePair appends to edges.
    EchoesPairContext context;
    if (c.bytes) context.sketches = survey.sketches;
    if (c.shapes) context.silhouettes = survey.silhouettes;
    context.admitted = survey.admitted;
    context.channel = c.channel;
    context.max_distance = c.max_distance;
    context.min_echo = c.min_echo;
    // A rejected pair, an unknown channel and an id outside the mask all still return Error::None.
    // The missing edge is the only sign.
    ASSERT_EQ(scorePair(context, c.i, c.j), Error::None) << c.name;
    ASSERT_EQ(context.edges.size(), c.edge ? 1u : 0u) << c.name;
    if (!c.edge) continue;
    const EdgeRow& row = context.edges[0];
    EXPECT_TRUE(sameDistance(row.score, c.score)) << c.name << " score " << row.score;
    EXPECT_TRUE(sameDistance(row.byte_distance, c.byte_distance)) << c.name;
    EXPECT_TRUE(sameDistance(row.shape_distance, c.shape_distance)) << c.name;
    EXPECT_EQ(row.lo, std::min(c.i, c.j)) << c.name;
    EXPECT_EQ(row.hi, std::max(c.i, c.j)) << c.name;
  }
}

TEST(ScorePair, OrdersUnitsAndAppends) {
  Survey survey;
  EchoesPairContext context;
  context.sketches = survey.sketches;
  context.admitted = survey.admitted;
  context.channel = channel::kCopies;
  context.max_distance = 1;
  // Passing B before A still stores lo 3 and hi 7.
  ASSERT_EQ(scorePair(context, B, A), Error::None);
  // A-C, at byte distance 1, passes max_distance 1 and lands after the first row.
  ASSERT_EQ(scorePair(context, A, C), Error::None);
  ASSERT_EQ(context.edges.size(), 2u);
  EXPECT_EQ(context.edges[0].lo, 3u);
  EXPECT_EQ(context.edges[0].hi, 7u);
  EXPECT_EQ(context.edges[1].lo, 3u);
  EXPECT_EQ(context.edges[1].hi, 5u);
}

}  // namespace
}  // namespace sorvik
