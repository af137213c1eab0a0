// The test binary's entry. CTest runs a whole suite in one start and can
// only tell a skip from a pass by the exit status: a run in which every test
// skipped ends with a status of its own.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
    return SORVIK_TESTS_SKIPPED_STATUS;
  return status;
}
