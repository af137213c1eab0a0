#include "regex/literals/case_needles.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(CaseNeedles, FoldedNeedleIsTheLongestUsableRun) {
  struct Case {
    const char* literal;
    bool unicode;
    const char* needle;
  };
  const Case cases[] = {
      {"HelloWorld", true, "helloworld"},
      {"ks", true, ""},
      {"ks", false, "ks"},
      {"xKyz", true, "yz"},
      {"ab\xc3\xa9" "cd", true, "ab"},  // the first of two equal runs
      {"a\xc3\xa9xyz", false, "xyz"},
      {"a", true, ""},
      {"", true, ""},
      {"Task_ID", true, "_id"},
      {"Task_ID", false, "task_id"},
  };
  for (const Case& c : cases) {
    Result<std::string> needle = foldedNeedle(c.literal, c.unicode);
    ASSERT_TRUE(needle);
    EXPECT_EQ(*needle, c.needle) << c.literal << (c.unicode ? " unicode" : "");
  }
}

TEST(CaseNeedles, VariantsSpellTheWindowWithFewestLetters) {
  struct Case {
    const char* literal;
    bool unicode;
    const char* variants;  // joined by ','
  };
  const Case cases[] = {
      // Windows Hell ello lloW loWo oWor Worl orld hold four letters each:
      // the first wins.
      {"HelloWorld", true, "hell,Hell,hEll,HEll,heLl,HeLl,hELl,HELl,helL,HelL,hElL,HElL,heLL,HeLL,hELL,HELL"},
      {"ab12cd", true, "ab12,Ab12,aB12,AB12"},
      {"x==y", true, "x==y,X==y,x==Y,X==Y"},
      {"a=b", true, "a=b,A=b,a=B,A=B"},
      {"1234", true, "1234"},
      {"ab", true, ""},
      {"ask", true, ""},
      {"ask", false, "ask,Ask,aSk,ASk,asK,AsK,aSK,ASK"},
      {"ab\xc3\xa9xy", true, ""},
      // Unicode mode passes over the window with K or S for the next best.
      {"ks12ab", true, "12ab,12Ab,12aB,12AB"},
      {"ks12ab", false, "ks12,Ks12,kS12,KS12"},
  };
  for (const Case& c : cases) {
    Result<LiteralStrings> variants = caseVariants(c.literal, c.unicode);
    ASSERT_TRUE(variants);
    std::string text;
    for (const std::string& v : *variants) text += (text.empty() ? "" : ",") + v;
    EXPECT_EQ(text, c.variants) << c.literal;
  }
}

}  // namespace
}  // namespace sorvik
