/*
 * Tests how pack results are written: one pick row as plain text or as JSON, and the closing
 * summary for the index road and the live road. Text rows show the marginal bits to one decimal,
 * the coverage to two, the path, and the explained aspects joined by a middle dot. JSON rows give
 * coverages to four decimals and an explains array. Summaries differ by road in their wording,
 * fields and timing split.
 */
#include "codex/pack_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvik {
namespace {

// Wraps each text as a Priced aspect of weight 1; only the text and the order matter to the
// writers.
std::vector<PackAspect> aspectsOf(std::vector<std::string_view> texts) {
  std::vector<PackAspect> aspects;
  for (std::string_view text : texts) aspects.push_back({text, 1, 1, AspectKind::Priced});
  return aspects;
}

TEST(PackRows, TextAndJsonRows) {
  // The third aspect holds a quote, a newline and a control byte to exercise escaping in both
  // outputs.
  const std::vector<PackAspect> aspects = aspectsOf({"Tokenizer lookahead", "Tokenizer", "say \"hi\"\n\x01"});
  struct Case {
    std::uint64_t explains;
    std::string text, json;
  } cases[] = {
      {0b011, "+12.3 bits  0.46  src/parse.c  Tokenizer lookahead \xC2\xB7 Tokenizer\n",
       "{\"rank\":2,\"path\":\"src/parse.c\",\"marginal_bits\":12.3,\"coverage\":0.4568,\"solo_coverage\":0.2500,"
       "\"explains\":[\"Tokenizer lookahead\",\"Tokenizer\"]}\n"},
      {0, "+12.3 bits  0.46  src/parse.c\n",
       "{\"rank\":2,\"path\":\"src/parse.c\",\"marginal_bits\":12.3,\"coverage\":0.4568,\"solo_coverage\":0.2500,"
       "\"explains\":[]}\n"},
      // Escaped in JSON; shown with its control bytes spelt out in text.
      {0b100, "+12.3 bits  0.46  src/parse.c  say \"hi\"\\x0a\\x01\n",
       "{\"rank\":2,\"path\":\"src/parse.c\",\"marginal_bits\":12.3,\"coverage\":0.4568,\"solo_coverage\":0.2500,"
       "\"explains\":[\"say \\\"hi\\\"\\n\\u0001\"]}\n"},
      // Bits beyond the aspects name nothing.
      {0b1000, "+12.3 bits  0.46  src/parse.c\n", ""},
  };
  for (const Case& c : cases) {
    // In order: rank 2, the path, marginal 12.34, coverage 0.456789, solo 0.25, the case's
    // explains mask and an empty last field. The marginal is shown as 12.3, and the coverage as
    // 0.46 in text and 0.4568 in JSON.
    const PackRow row{2, "src/parse.c", 12.34, 0.456789, 0.25, c.explains, {}};
    std::string text;
    writePackPick(text, false, aspects, row);
    EXPECT_EQ(text, c.text);
    // The case with an out-of-range bit has no expected JSON, so only its text is checked.
    if (c.json.empty()) continue;
    std::string json;
    writePackPick(json, true, aspects, row);
    EXPECT_EQ(json, c.json);
  }
}

TEST(PackRows, SummariesOfTheIndexAndLiveRoads) {
  PackSummary index;
  index.road = PackRoad::Index;
  index.files = 120;
  index.candidates = 30;
  index.files_read = 29;
  index.refreshed = 2;
  index.picks = 3;
  index.coverage = 0.456789;
  index.priced_bits = 17.25;
  index.glue = 1;
  index.foreign = 2;
  index.ms = 12.4;
  // ms 12.4 prints as 12 and priced_bits 17.25 as 17.2. JSON reports files_read as "pool".
  EXPECT_EQ(packSummaryText(index),
            "pack: 120 files indexed \xC2\xB7 30 candidate(s) \xC2\xB7 29 read \xC2\xB7 2 refreshed \xC2\xB7 "
            "3 pick(s) explain 45.7% of 17.2 priced bits \xC2\xB7 1 glue \xC2\xB7 2 foreign aspect(s) \xC2\xB7 "
            "12 ms\n");
  EXPECT_EQ(packSummaryJson(index),
            "{\"verb\":\"pack\",\"indexed_files\":120,\"candidates\":30,\"pool\":29,\"refreshed\":2,\"picks\":3,"
            "\"coverage\":0.4568,\"priced_bits\":17.2,\"glue\":1,\"foreign\":2,\"ms\":12}\n");

  // With road left at its default, the summary takes the live form: files are "scanned" and time
  // is split into measure and pack.
  PackSummary live;
  live.files = 10;
  live.priced_bits = 6.6439;
  live.foreign = 1;
  live.measure_ms = 3.6;
  live.ms = 0.2;
  // 3.6 ms rounds to 4 and 0.2 ms to 0. Coverage prints as 0.0% when nothing is picked.
  EXPECT_EQ(packSummaryText(live),
            "pack: 10 files scanned \xC2\xB7 0 pick(s) explain 0.0% of 6.6 priced bits \xC2\xB7 0 glue \xC2\xB7 "
            "1 foreign aspect(s) \xC2\xB7 measure 4 ms \xC2\xB7 pack 0 ms\n");
  EXPECT_EQ(packSummaryJson(live),
            "{\"verb\":\"pack\",\"scanned_files\":10,\"picks\":0,\"coverage\":0.0000,\"priced_bits\":6.6,"
            "\"glue\":0,\"foreign\":1,\"measure_ms\":4,\"pack_ms\":0}\n");
}

}  // namespace
}  // namespace sorvik
