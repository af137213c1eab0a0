#include "platform/error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace sorvik {
namespace {

// Code that must answer with a value tells exhausted memory apart from
// every other failure the standard library throws.
TEST(ErrorOfException, OnlyAnAllocationFailureIsOutOfMemory) {
  EXPECT_EQ(errorOfException(std::bad_alloc()), Error::OutOfMemory);
  EXPECT_EQ(errorOfException(std::bad_array_new_length()), Error::OutOfMemory);
  EXPECT_EQ(errorOfException(std::length_error("too long")), Error::Unexpected);
  EXPECT_EQ(errorOfException(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
            Error::Unexpected);
}

}  // namespace
}  // namespace sorvik
