/*
 * Checks how envFlag and envInteger read environment variables. Each case sets its own variable in
 * a ScopedEnv that restores it afterwards.
 */
#include "config/env_readers.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace sorvik {
namespace {

using testing::ScopedEnv;

// Only an empty value, "0", or "no" or "false" in any case count as false. Anything else is true,
// including "off", "n" and "0 ". An unset variable is false.
TEST(EnvReaders, Flag) {
  const std::pair<const char*, bool> cases[] = {
      {"", false}, {"0", false}, {"No", false}, {"FALSE", false}, {"no", false},
      {"0 ", true}, {"00", true}, {"off", true}, {"n", true}, {"nope!!", true}, {"1", true}, {"yes", true},
  };
  for (auto [value, on] : cases) {
    ScopedEnv env;
    env.set("SORVIK_TEST_FLAG", value);
    EXPECT_EQ(envFlag("SORVIK_TEST_FLAG"), on) << '"' << value << '"';
  }
  ScopedEnv env;
  env.unset("SORVIK_TEST_FLAG");
  EXPECT_FALSE(envFlag("SORVIK_TEST_FLAG"));
}

// Spaces and tabs around the number are trimmed, but a newline is not. Underscores are allowed
// only between digits. A leading + is accepted, and - only on zero. The range ends at 2^64 - 1,
// and one more gives nullopt.
TEST(EnvReaders, Integer) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {" 25600\t", 25600}, {"1_000", 1000}, {"+7", 7}, {"-0", 0}, {"-000", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"-1", std::nullopt}, {"0x10", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt}, {"18446744073709551616", std::nullopt}, {"_1", std::nullopt},
      {"1_", std::nullopt}, {"+", std::nullopt}, {"1 2", std::nullopt}, {"\n5", std::nullopt},
  };
  for (auto [value, expected] : cases) {
    ScopedEnv env;
    env.set("SORVIK_TEST_INT", value);
    EXPECT_EQ(envInteger("SORVIK_TEST_INT"), expected) << '"' << value << '"';
  }
}

}  // namespace
}  // namespace sorvik
