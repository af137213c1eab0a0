#include "service/capture/program_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "service/printers/replacement.h"
#include "service/capture/capture_builder.h"
#include "support/printer_bench.h"

namespace sorvik {
namespace {

using testing::PrinterBench;

// Replacement texts expanded from the capture engine's groups, on both
// roads a pattern can take, through the line replacer and the
// only-matching writer alike.
TEST(ProgramCapture, ReplacementsExpandTheEnginesGroups) {
  const std::pair<std::string, std::string> cases[] = {
      {"$2 $1", "world hello"},
      {"${first}!", "hello!"},
      {"[${9}]", "[]"},  // beyond the groups: nothing
  };
  for (bool pcre2 : {false, true}) {
    PrinterBench bench("(?<first>\\w+) (\\w+)", "hello world\n", pcre2);
    Result<std::unique_ptr<CaptureProgram>> program = buildCaptureProgram(bench.pattern());
    ASSERT_TRUE(program) << pcre2;
    ProgramCapture capture(std::move(*program));
    bench.state.capture = &capture;
    for (const auto& [replacement, expected] : cases) {
      EXPECT_EQ(replaceMatches(bench.state, replacement, bench.line(0)).text, expected) << replacement << pcre2;
      bench.state.out.clear();
      bench.state.printer.replacement = replacement;
      EXPECT_EQ(writeReplacedMatches(bench.state, "f", 1, bench.line(0), true), 1u) << replacement << pcre2;
      EXPECT_EQ(bench.state.out, expected + "\n") << replacement << pcre2;
    }
  }
}

}  // namespace
}  // namespace sorvik
