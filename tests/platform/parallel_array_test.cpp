#include "platform/parallel_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace sorvik {
namespace {

struct Record {
  std::array<std::uint64_t, 15> values{};
  std::uint16_t count = 7;
};

// Small arrays stay on the caller; one of tens of megabytes is initialised
// in shares. Either way every record starts as a value-initialised one.
TEST(ParallelArray, EveryRecordStartsValueInitialised) {
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{300'001}}) {
    ParallelArray<Record> array(count);
    std::span<Record> records = array.span();
    ASSERT_EQ(records.size(), count);
    EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](const Record& r) {
      return r.count == 7 && std::all_of(r.values.begin(), r.values.end(), [](std::uint64_t v) { return v == 0; });
    })) << count;
  }
}

}  // namespace
}  // namespace sorvik
