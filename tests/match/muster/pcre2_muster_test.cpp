// PCRE2 patterns in a pattern set: the literals they hand the tier never
// turn away a text PCRE2 matches, options set inside the text included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/muster/attribute_patterns.h"
#include "match/muster/muster.h"
#include "support/pattern_specs.h"

namespace sorvik {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Pcre2Muster, InlineOptionsAndQuotesAreFound) {
  // Enough literal patterns beside them for the set to build a tier.
  std::vector<std::string> texts = {"(?i)hello", "(?x)a b c", "\\Qx.y\\E", "word(?=!)"};
  for (int i = 0; i < 20; ++i) texts.push_back("filler" + std::to_string(100 + i));
  std::vector<PatternSpec> specs = testing::specsOf(texts);
  for (PatternSpec& spec : specs) spec.use_pcre2 = 1;
  Result<Muster> muster = buildMuster(specs);
  ASSERT_TRUE(muster) << errorName(muster.error());
  ASSERT_TRUE(muster->tier.present);
  Result<MusterScratch> scratch = makeMusterScratch(*muster);
  ASSERT_TRUE(scratch);

  struct Case {
    const char* line;
    std::vector<std::uint32_t> ids;
  };
  const Case cases[] = {{"say HELLO", {0}}, {"abc", {1}}, {"x.y", {2}}, {"word!", {3}}, {"word?", {}},
                        {"filler107 hello", {0, 11}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(musterAdmits(*muster, bytesOf(c.line), *scratch), !c.ids.empty());
    std::vector<std::uint32_t> ids;
    ASSERT_EQ(attributePatterns(*muster, bytesOf(c.line), *scratch, ids), Error::None);
    EXPECT_EQ(ids, c.ids);
  }
}

}  // namespace
}  // namespace sorvik
