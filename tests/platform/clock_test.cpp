#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

TEST(Clock, CoarseClockTrailsThePreciseOne) {
  const std::int64_t tick = coarseWallClockResolutionNs();
  EXPECT_GT(tick, 0);
  EXPECT_LT(tick, 1'000'000'000);
  const std::int64_t coarse = coarseWallClockNs();
  const std::int64_t precise = wallClockNs();
  EXPECT_LE(coarse, precise + tick);
  EXPECT_GT(coarse, precise - 2 * tick - 1'000'000'000);
}

// A file written after the floor was read never carries an earlier time, so
// it can never pass for unchanged since that reading.
TEST(Clock, FilesWrittenAfterTheFloorAreNotOlder) {
  testing::TempDir dir;
  const std::string path = dir.join("f");
  for (std::size_t round = 0; round < testing::caseCount(200, 5000); ++round) {
    const std::int64_t floor = fileTimeFloorNs();
    dir.write("f", std::to_string(round));
    auto st = statPath(path);
    ASSERT_TRUE(st.ok());
    ASSERT_GE(st->mtime_ns, floor) << round;
    ASSERT_GE(st->ctime_ns, floor) << round;
  }
}

}  // namespace
}  // namespace sorvik
