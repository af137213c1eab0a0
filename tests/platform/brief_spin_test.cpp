#include "platform/brief_spin.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

// A waiter's spin comes to an end by itself, stays ended until the waiter
// has slept, and starts afresh after.
TEST(BriefSpin, EndsAndStartsAgainAfterAReset) {
  BriefSpin spin;
  for (int wait = 0; wait < 2; ++wait) {
    std::uint64_t pauses = 0;
    while (spin.pause()) ++pauses;
    EXPECT_GT(pauses, 0u) << wait;
    EXPECT_FALSE(spin.pause()) << wait;
    spin.reset();
  }
}

}  // namespace
}  // namespace sorvik
