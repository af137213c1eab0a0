/*
 * Checks the stdout sink and its output budget. The fixture clears the budget variables, resets
 * the module's shared state and sends stdout and diagnostics into g_stdout and g_stderr, so each
 * test starts from the default budget and can read exactly what was written. configureOutputBudget
 * reads the variables, so it must run after they are set and before any write. writeWithinBudget
 * and writeBudgeted count bytes against the budget, and finishOutput prints the truncation note
 * built from the TruncationHints in force.
 */
#include "output/output.h"

#include <gtest/gtest.h>

#include "config/diagnostics.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

using testing::ScopedEnv;

std::string g_stdout;
std::string g_stderr;
// When set, captureStdout refuses the bytes, which stands for a failed stdout write.
bool g_stdout_fails = false;

bool captureStdout(std::string_view bytes) {
  if (g_stdout_fails) return false;
  g_stdout.append(bytes);
  return true;
}
void captureStderr(std::string_view bytes) { g_stderr.append(bytes); }

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unsetting these keeps the host environment from changing the default budget each test
    // expects.
    env_.unset("VOKA_UNCAP").unset("VOKA_MAX_OUTPUT_TOKENS").unset("VOKA_MAX_OUTPUT_BYTES").unset("VOKA_HINTS");
    g_stdout.clear();
    g_stderr.clear();
    g_stdout_fails = false;
    resetOutputForTest();
    setOutputTargetForTest(captureStdout);
    setDiagnosticTargetForTest(captureStderr);
  }
  void TearDown() override {
    // Null targets return output and diagnostics to their normal sinks before the state is reset.
    setOutputTargetForTest(nullptr);
    setDiagnosticTargetForTest(nullptr);
    resetOutputForTest();
  }
  ScopedEnv env_;
};

// 25600 tokens at 4 bytes each give the 102400-byte default budget; the two hint lines come from
// kKinshipHints.
constexpr std::string_view kBudgetNote =
    "sorvik: output truncated at ~25600 tokens (102400 bytes)\n"
    "sorvik: try --top N / --min-grade G — fewer rows instead of every row\n"
    "sorvik: try VOKA_UNCAP=1 — stream the full result (or scope with ROOT args)\n";

// The three budget variables; a null value leaves one unset.
void setBudgetEnv(ScopedEnv& env, const char* uncap, const char* tokens, const char* bytes) {
  if (uncap) env.set("VOKA_UNCAP", uncap);
  if (tokens) env.set("VOKA_MAX_OUTPUT_TOKENS", tokens);
  if (bytes) env.set("VOKA_MAX_OUTPUT_BYTES", bytes);
}

TEST_F(OutputTest, BudgetFromEnvironment) {
  struct Case {
    const char* uncap;
    const char* tokens;
    const char* bytes;
    std::uint64_t budget;
  };
  // Tokens are multiplied by 4, and the smaller of that and a non-zero byte cap wins ('100' and
  // '300' give 300). Unparsable tokens fall back to the default; surrounding whitespace and '_'
  // between digits are accepted. Bytes 0 means no byte cap, and tokens 0 means no budget at all.
  // VOKA_UNCAP=1 lifts the token budget to the fixed ceiling shown, while a value like 'no' leaves
  // it in force.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 102'400},
      {"1", nullptr, nullptr, 268'435'456},
      {nullptr, "10", nullptr, 40},
      {nullptr, "abc", nullptr, 102'400},
      {nullptr, " 1_000\t", nullptr, 4'000},
      {nullptr, nullptr, "0", 102'400},       // bytes 0 leaves the token budget alone
      {"1", nullptr, "0", 0},                 // uncapped and no byte limit: no budget
      {nullptr, "0", "500", 0},               // tokens 0: no budget at all
      {nullptr, "100", "300", 300},
      {"1", "18446744073709551615", "0", 0},
      {nullptr, "18446744073709551615", "0", 18446744073709551615ull},  // tokens times 4 saturates
      {"no", "10", "5000", 40},
  };
  for (const Case& c : cases) {
    // A ScopedEnv per case undoes that case's variables before the next one.
    ScopedEnv env;
    setBudgetEnv(env, c.uncap, c.tokens, c.bytes);
    configureOutputBudget();
    EXPECT_EQ(outputBudgetState().budget, c.budget) << (c.tokens ? c.tokens : "-") << " " << (c.bytes ? c.bytes : "-");
  }
}

// The hints of a verb that takes ROOT args, --top and --min-grade.
const TruncationHints kKinshipHints{"--top N / --min-grade G", "ROOT args / --top N", true};

TEST_F(OutputTest, RowsPastTheBudgetAreDroppedAndNotedOnce) {
  setTruncationHints(kKinshipHints);
  configureOutputBudget();
  std::string row(999, 'r');
  row += '\n';
  // Each row is 1000 bytes. After 102 rows, 102000 bytes are written, still under 102400, so the
  // 103rd row goes out whole and each later row is refused.
  for (int i = 0; i < 200; ++i) writeWithinBudget(row);
  EXPECT_EQ(g_stdout.size(), 103u * 1000u);  // the 103rd row starts under the budget
  EXPECT_TRUE(outputBudgetState().truncated);
  // The note is printed only once, however often finishOutput is called.
  finishOutput();
  finishOutput();
  finishOutput();
  EXPECT_EQ(g_stderr, kBudgetNote);
}

TEST_F(OutputTest, HintsFollowVokaHints) {
  struct Case {
    const char* hints;
    bool shown;
  };
  // 'no', 'FALSE' and '0' hide the hint lines after the note; an empty value or 'yes' shows them.
  for (Case c : {Case{"no", false}, Case{"FALSE", false}, Case{"0", false}, Case{"", true}, Case{"yes", true}}) {
    ScopedEnv env;
    env.set("VOKA_HINTS", c.hints).set("VOKA_MAX_OUTPUT_TOKENS", "10");
    g_stderr.clear();
    resetOutputForTest();
    configureOutputBudget();
    EXPECT_EQ(writeWithinBudget(std::string(100, 'x')), BudgetedWrite::Written);  // whole though past 40
    EXPECT_EQ(writeWithinBudget("dropped"), BudgetedWrite::Refused);
    // g_stdout is not cleared between cases, so only whole 100-byte writes may have added to it.
    EXPECT_EQ(g_stdout.size() % 100, 0u);
    finishOutput();
    std::string note = "sorvik: output truncated at ~10 tokens (40 bytes)\n";
    EXPECT_EQ(g_stderr.substr(0, note.size()), note);
    EXPECT_EQ(g_stderr.size() > note.size(), c.shown) << c.hints;
  }
}

// Decoration bytes below the baseline do not count: the budget test sees
// bytes written less the baseline.
TEST_F(OutputTest, BaselineExemptsDecorationFromTheBudget) {
  env_.set("VOKA_MAX_OUTPUT_BYTES", "40");
  configureOutputBudget();
  // A write is accepted while the counted bytes before it are below the budget. 'z' comes after 39
  // counted bytes and goes through; 'w' comes after 40 and does not.
  EXPECT_EQ(writeWithinBudget(std::string(39, 'x')), BudgetedWrite::Written);
  raiseOutputBaseline(30);  // 9 bytes count
  EXPECT_EQ(writeWithinBudget(std::string(30, 'y')), BudgetedWrite::Written);  // 39 count
  EXPECT_EQ(writeWithinBudget("z"), BudgetedWrite::Written);                   // 40 count
  EXPECT_EQ(writeWithinBudget("w"), BudgetedWrite::Refused);
  // 39 + 30 + 1 bytes reached stdout; the baseline changes only what is counted.
  EXPECT_EQ(g_stdout.size(), 70u);
  EXPECT_TRUE(outputTruncated());
}

TEST_F(OutputTest, UncappedNoteNamesTheCeiling) {
  setTruncationHints(kKinshipHints);
  env_.set("VOKA_UNCAP", "1").set("VOKA_MAX_OUTPUT_BYTES", "8");
  // With VOKA_UNCAP=1 the byte cap is the only limit. The first write starts at 0 and goes out
  // whole, and the note names the ceiling with a single hint line.
  configureOutputBudget();
  writeWithinBudget("0123456789\n");
  writeWithinBudget("x");
  finishOutput();
  EXPECT_EQ(g_stdout, "0123456789\n");
  EXPECT_EQ(g_stderr,
            "sorvik: output truncated at the hard 8-byte OOM ceiling\n"
            "sorvik: try ROOT args / --top N to scope the query, or raise VOKA_MAX_OUTPUT_BYTES\n");
}

// The hints say only what the running verb takes, and name the limit that
// cut: VOKA_UNCAP lifts the token budget, but an explicit byte cap holds
// under it, so that cap can only be raised.
TEST_F(OutputTest, TruncationHintsFollowTheVerbAndTheLimit) {
  struct Case {
    const char* uncap;
    const char* tokens;
    const char* bytes;
    TruncationHints hints;
    std::string_view after_note;
  };
  const TruncationHints patterns{"--top N", "ROOT args / --top N", true};
  // Empty hints drop the fewer-rows line and the ROOT parenthetical from the notes below.
  const TruncationHints quote{};
  const Case cases[] = {
      {nullptr, "10", nullptr, kKinshipHints,
       "sorvik: try --top N / --min-grade G — fewer rows instead of every row\n"
       "sorvik: try VOKA_UNCAP=1 — stream the full result (or scope with ROOT args)\n"},
      {nullptr, nullptr, "40", kKinshipHints,
       "sorvik: try --top N / --min-grade G — fewer rows instead of every row\n"
       "sorvik: try raising VOKA_MAX_OUTPUT_BYTES — its cap cut this answer (or scope with ROOT args)\n"},
      {nullptr, "10", "41", patterns,  // the tokens cut first
       "sorvik: try --top N — fewer rows instead of every row\n"
       "sorvik: try VOKA_UNCAP=1 — stream the full result (or scope with ROOT args)\n"},
      {nullptr, "10", "40", patterns,  // an equal cap holds under VOKA_UNCAP
       "sorvik: try --top N — fewer rows instead of every row\n"
       "sorvik: try raising VOKA_MAX_OUTPUT_BYTES — its cap cut this answer (or scope with ROOT args)\n"},
      {nullptr, "10", nullptr, quote, "sorvik: try VOKA_UNCAP=1 — stream the full result\n"},
      {nullptr, nullptr, "40", quote, "sorvik: try raising VOKA_MAX_OUTPUT_BYTES — its cap cut this answer\n"},
      {"1", nullptr, "40", patterns,
       "sorvik: try ROOT args / --top N to scope the query, or raise VOKA_MAX_OUTPUT_BYTES\n"},
      {"1", nullptr, "40", quote, "sorvik: try raising VOKA_MAX_OUTPUT_BYTES — the ceiling cut this answer\n"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    setBudgetEnv(env, c.uncap, c.tokens, c.bytes);
    resetOutputForTest();
    g_stderr.clear();
    setTruncationHints(c.hints);
    configureOutputBudget();
    // Each 50-byte write starts at 0 counted and passes the 40- or 41-byte budget, so 'dropped' is
    // refused and a note follows.
    writeWithinBudget(std::string(50, 'x'));
    writeWithinBudget("dropped");
    finishOutput();
    // Skips the first note line and compares only the hints after it.
    const std::size_t note_end = g_stderr.find('\n') + 1;
    EXPECT_EQ(g_stderr.substr(note_end), c.after_note) << g_stderr;
  }
}

TEST_F(OutputTest, ReplayCutsAtALineEnd) {
  env_.set("VOKA_MAX_OUTPUT_BYTES", "50");
  configureOutputBudget();
  std::string answer;
  for (int i = 0; i < 10; ++i) answer += "line " + std::to_string(i) + std::string(13, '.') + "\n";
  ASSERT_EQ(answer.size(), 200u);
  // writeBudgeted takes a whole answer and cuts at the first line end at or past the budget. The
  // lines are 20 bytes each and byte 50 falls in the third line, so 60 bytes go out.
  EXPECT_TRUE(writeBudgeted(answer));
  EXPECT_EQ(g_stdout, answer.substr(0, 60));
  EXPECT_TRUE(outputBudgetState().truncated);

  g_stdout.clear();
  resetOutputForTest();
  configureOutputBudget();
  // The byte cap is still 50.
  std::string one_line(120, 'z');
  one_line += '\n';
  EXPECT_TRUE(writeBudgeted(one_line));  // its only newline is its last byte: written whole
  EXPECT_EQ(g_stdout, one_line);
  EXPECT_FALSE(outputBudgetState().truncated);
}

TEST_F(OutputTest, ZeroLengthAndFailedWrites) {
  configureOutputBudget();
  // Empty writes succeed and add nothing to the written count.
  EXPECT_TRUE(writeOutput(""));
  writeWithinBudget("");
  EXPECT_EQ(outputBudgetState().written, 0u);

  // Capture is armed before the failure, so the failed write must tear it.
  armAnswerCapture();
  writeWithinBudget("kept\n");
  EXPECT_EQ(outputWriteFailure(), Error::None);
  g_stdout_fails = true;
  EXPECT_FALSE(writeOutput("lost\n"));
  // A write the sink refuses reports Failed, distinct from Refused for one the budget stops.
  EXPECT_EQ(writeWithinBudget("lost\n"), BudgetedWrite::Failed);
  EXPECT_EQ(outputBudgetState().written, 5u);  // failed writes are not counted
  EXPECT_FALSE(takeAnswerCapture().has_value());  // torn
  // The failure outlasts later writes that arrive, for the run's end to see.
  g_stdout_fails = false;
  EXPECT_TRUE(writeOutput("late\n"));
  EXPECT_EQ(outputWriteFailure(), Error::InputOutput);
  EXPECT_EQ(g_stderr, "");  // the sink itself says nothing
}

TEST_F(OutputTest, CaptureCopiesWhatReachedStdout) {
  configureOutputBudget();
  // Taking the capture returns the bytes once and then clears it, so a second take finds nothing.
  EXPECT_FALSE(takeAnswerCapture().has_value());  // none armed
  armAnswerCapture();
  writeWithinBudget("a\n");
  writeWithinBudget("b\n");
  auto captured = takeAnswerCapture();
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(*captured, "a\nb\n");
  EXPECT_FALSE(takeAnswerCapture().has_value());  // taken once
}

}  // namespace
}  // namespace sorvik
