#include "service/searcher/literal_pretests.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/finder_test_support.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::bytesOf;
using testing::naiveFind;

std::vector<Literal> literalsOf(const std::vector<std::string>& texts) {
  std::vector<Literal> literals;
  for (const std::string& text : texts) literals.push_back(bytesOf(text));
  return literals;
}

TEST(LiteralPretests, ThreadsFollowTheBufferSize) {
  struct Case {
    std::uint64_t length;
    unsigned processors;
    std::size_t threads;
  };
  const Case cases[] = {
      {16'777'215, 8, 1},        // one byte short: the caller alone
      {16'777'216, 2, 2},        // one step: up to two threads
      {16'777'216, 1, 1},        // one processor
      {40u << 20, 2, 2},         // capped by the processors
      {40u << 20, 8, 3},         // 40 MiB / 16 MiB + 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(pretestThreadCount(c.length, c.processors), c.threads) << c.length << " " << c.processors;
}

// Two threads split 40 MiB at 20 MiB; the literal spans that border and
// only the overlap of the first chunk holds it whole.
TEST(LiteralPretests, LiteralAcrossTheChunkBorderIsFound) {
  std::string data(40u << 20, 'a');
  const std::size_t middle = data.size() / 2;
  data.replace(middle - 3, 7, "needle!");
  const std::vector<std::string> hit = {"needle!"};
  const std::vector<std::string> miss = {"needle?"};
  EXPECT_TRUE(anyLiteralParallel(bytesOf(data), literalsOf(hit), false, std::nullopt, 2));
  EXPECT_FALSE(anyLiteralParallel(bytesOf(data), literalsOf(miss), false, std::nullopt, 2));
  // The same by its plan and without case, and at the very end.
  const std::vector<std::string> lower = {"needle!"};
  data.replace(middle - 3, 7, "NeEdLe!");
  EXPECT_TRUE(anyLiteralParallel(bytesOf(data), literalsOf(lower), true, std::nullopt, 2));
  data.replace(data.size() - 7, 7, "needle!");
  EXPECT_TRUE(anyLiteralParallel(bytesOf(data), literalsOf(hit), false, LiteralPlan{0, 6, false}, 3));
}

TEST(LiteralPretests, AnEmptyLiteralPassesEveryBuffer) {
  const std::vector<std::string> list = {"zzz", "", "qqq"};
  const std::string big(16u << 20, 'a');
  for (const std::string& data : {std::string(), std::string("abc"), big})
    EXPECT_TRUE(anyLiteralParallel(bytesOf(data), literalsOf(list), false, std::nullopt, 4)) << data.size();
}

// Nine literals are searched one by one, eight of two or more bytes
// together, mixed lengths one by one: every road answers as a naive scan.
TEST(LiteralPretests, ListsAnswerAsANaiveScan) {
  std::mt19937 random(51);
  const auto text = [&](std::size_t length) {
    std::string s(length, 'a');
    for (char& c : s) c = static_cast<char>('a' + random() % 4);
    return s;
  };
  const std::size_t rounds = testing::caseCount(300, 5000);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t count = round % 3 == 0 ? 9 : round % 3 == 1 ? 8 : 2 + random() % 6;
    const std::size_t shortest = round % 3 == 2 ? 1 : 2;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back(text(shortest + random() % 5));
    const std::string data = text(random() % 200);
    bool expected = false;
    for (const std::string& literal : texts) expected = expected || naiveFind(bytesOf(data), 0, bytesOf(literal));
    const std::vector<Literal> literals = literalsOf(texts);
    EXPECT_EQ(multiLiteralFind(bytesOf(data), literals), expected) << round;
    EXPECT_EQ(anyLiteralParallel(bytesOf(data), literals, false, std::nullopt), expected) << round;
  }
}

TEST(LiteralPretests, ProbeRoads) {
  struct Case {
    LiteralProbe probe;
    std::string data;
    std::optional<std::uint64_t> at;
  };
  LiteralProbe plain{"lock", std::nullopt, std::nullopt, false, true};
  LiteralProbe planned{"lock", LiteralPlan{3, 0, false}, std::nullopt, false, true};
  LiteralProbe caseless{"lock", std::nullopt, std::nullopt, true, true};
  const Case cases[] = {
      {plain, "a Lock, a lock", 10},
      {planned, "a Lock, a lock", 10},
      {caseless, "a Lock, a lock", 2},
      {plain, "no such", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findProbeLiteral(c.probe, bytesOf(c.data), 0), c.at) << c.data;
}

}  // namespace
}  // namespace sorvik
