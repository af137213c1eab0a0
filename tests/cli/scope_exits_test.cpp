#include "cli/scope_exits.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(ScopeExits, MatchUnitsWithoutPatternsAreAUsageError) {
  ScopeRequest request;
  request.unit = UnitKind::Match;
  EXPECT_EXIT(exitIfScopeRefused(request), ::testing::ExitedWithCode(2),
              "^--unit match needs --matching PATTERN \\(a window is a window around a hit\\)\n$");
}

TEST(ScopeExits, MatchUnitsWithPatternsGoOn) {
  ScopeRequest request;
  request.unit = UnitKind::Match;
  request.matching.emplace().patterns = {"foo"};
  exitIfScopeRefused(request);
}

}  // namespace
}  // namespace sorvik
