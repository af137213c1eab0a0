#include "match/nfa/nfa_simulation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "match/nfa_test_support.h"

namespace sorvik {
namespace {

// One answer when every run the pattern can take agrees, else all of them.
std::string answerOf(std::string_view pattern, std::string_view flags, std::string_view window,
                     bool anchored = false) {
  std::unique_ptr<NfaPattern> compiled = nfaPattern(pattern, flags);
  if (!compiled) return "?";
  const std::string runs = everyRun(*compiled, window, anchored);
  const char chosen = compiled->run(window) ? '1' : '0';
  for (char c : runs)
    if (c != '-' && c != chosen) return runs + " nfaRun " + chosen;
  return std::string(1, chosen);
}

TEST(NfaSimulation, AnswersOnSmallWindows) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* window;
    const char* answer;
  };
  const Case cases[] = {
      // The empty window: the closure at 0, where every edge holds.
      {"", "", "", "1"},
      {"$", "", "", "1"},
      {"^$", "", "", "1"},
      {"\\A\\z", "", "", "1"},
      {"a", "", "", "0"},
      {"\\b", "", "", "0"},
      {"\\B", "", "", "1"},
      {"a*", "", "", "1"},
      // Ordinary matching.
      {"abc", "", "xxabcxx", "1"},
      {"abc", "", "xxabxcx", "0"},
      {"a[bc]+d", "", "abcbcbd", "1"},
      {"a[bc]+d", "", "ad", "0"},
      {"(?:ab|ac)*d", "", "ababacd", "1"},
      {"x(ab)*?c", "", "xababc", "1"},
      {"^ab", "", "ab", "1"},
      {"^ab", "", "cab", "0"},
      {"ab$", "", "cab", "1"},
      {"ab$", "", "abc", "0"},
      // Without line anchors a newline is just a byte.
      {"^b", "", "a\nb", "0"},
      {"a$", "", "a\nb", "0"},
      {"^b", "m", "a\nb", "1"},
      {"a$", "m", "a\nb", "1"},
      {"^$", "m", "a\n\nb", "1"},
      {"^$", "m", "a\nb", "0"},
      // The position after a final newline: a line of its own or not.
      {"^$", "m", "a\n", "1"},
      {"^$", "mn", "a\n", "0"},
      {"^", "mn", "\n", "1"},
      {"\\n^", "mn", "a\n", "0"},
      {"\\n^", "m", "a\n", "1"},
      // Buffer edges are the window's.
      {"\\Aab", "m", "ab\nab", "1"},
      {"\\Ab", "m", "ab\nb", "0"},
      {"a\\z", "m", "a\nb", "0"},
      // Code points, valid and not.
      {"é+x", "u", "aééx", "1"},
      {"é", "u", "e\xcc\x81", "0"},
      {".", "u", "\xff\x80\xc3", "0"},
      {"a.b", "u", "a\xe4\xb8\xad" "b", "1"},
      {"a.b", "u", "a\xe4\xb8" "b", "0"},
      {"a.b", "", "a\xff" "b", "1"},
      {"[^a]", "u", "a\xed\xa0\x80", "0"},
      // Word looks.
      {"\\bab\\b", "", "x ab y", "1"},
      {"\\bab\\b", "", "xab y", "0"},
      {"\\bé", "u", " é", "1"},
      {"a\\b", "u", "aé", "0"},
      {"a\\b", "", "aé", "1"},
      {"\\B", "u", "\x80", "0"},
      {"\\B", "", "\x80", "1"},
      {"\\ba", "u", "\x80" "a", "1"},
      {"\\<a", "u", "\x80" "a", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answerOf(c.pattern, c.flags, c.window), c.answer)
        << "/" << c.pattern << "/" << c.flags << " on \"" << c.window << "\"";
  }
}

TEST(NfaSimulation, AnchoredStartRunOnlyTriesTheStart) {
  struct Case {
    const char* pattern;
    const char* window;
    const char* answer;
  };
  const Case cases[] = {{"^ab", "abc", "1"}, {"^ab", "cab", "0"}, {"\\Aa*b", "aaab", "1"},
                        {"\\Aa*b", "aaa", "0"}, {"^", "", "1"},   {"^a|^b", "bx", "1"}};
  for (const Case& c : cases) EXPECT_EQ(answerOf(c.pattern, "", c.window, true), c.answer) << c.pattern;
}

TEST(NfaSimulation, MatchesAnyAnswersWithoutTheScratch) {
  std::unique_ptr<NfaPattern> pattern = nfaPattern("x*$");
  pattern->regex.matches_any = 1;
  EngineScratch untouched;
  EXPECT_TRUE(nfaRun(pattern->regex, untouched, bytesOf("abc")));
}

// Chains of a million epsilon instructions: the closure keeps its own
// stack, so this runs on the ordinary 8 MiB main-thread stack.
TEST(NfaSimulation, LongEpsilonChainsNeedNoCallStack) {
  for (const char* pattern : {"((a?){1000}){100}bc", "(?:(?:|a){1000}){100}bc"}) {
    std::unique_ptr<NfaPattern> compiled = nfaPattern(pattern);
    ASSERT_TRUE(compiled);
    EXPECT_GT(compiled->regex.program.size(), 200000u);
    EXPECT_TRUE(compiled->run("xxbc")) << pattern;
    EXPECT_TRUE(compiled->run("aaaabc")) << pattern;
    EXPECT_FALSE(compiled->run("aaab")) << pattern;
  }
}

// Stale marks from before the generation counter wrapped must not pass
// for marks of the new round.
TEST(NfaSimulation, GenerationWrapClearsTheMarks) {
  std::unique_ptr<NfaPattern> compiled = nfaPattern("ab");
  EngineScratch& scratch = *compiled->scratch;
  for (std::uint32_t stale = 1; stale < 6; ++stale) {
    scratch.generation = 0xFFFFFFFF - 2;
    for (std::uint32_t i = 0; i < scratch.instruction_count; ++i) scratch.visited[i] = stale;
    EXPECT_TRUE(compiled->run("xxxxxxab")) << stale;
    EXPECT_LT(scratch.generation, 100u);
  }
}

// A byte window held in its own allocation of exactly its size, so a read
// past either end is caught by the address sanitizer.
struct ExactWindow {
  explicit ExactWindow(std::string_view text) : bytes(new std::uint8_t[text.size() + (text.empty() ? 1 : 0)]),
                                                length(text.size()) {
    std::copy(text.begin(), text.end(), bytes.get());
  }
  std::span<const std::uint8_t> span() const { return {bytes.get(), length}; }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t length;
};

TEST(NfaSimulation, WindowsOfEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::mt19937 random(5);
  std::vector<std::string> windows = {all, std::string(all.rbegin(), all.rend()), "\xc3", "\xe4\xb8", "\x80"};
  for (int i = 0; i < 40; ++i) {
    std::string window;
    for (std::size_t n = random() % 40; n > 0; --n) window.push_back(static_cast<char>(random()));
    windows.push_back(window);
  }
  for (const char* pattern : {"\\b\\w+\\b", "\\B.\\B", "[^a]$", "^.", "\\<\\w", "\\w\\>", "a|\\x{10FFFF}",
                              ".{3}\\z", "\\b{start-half}.", ".\\b{end-half}"}) {
    for (const char* flags : {"", "u", "m", "um", "umn"}) {
      std::unique_ptr<NfaPattern> compiled = nfaPattern(pattern, flags);
      ASSERT_TRUE(compiled);
      for (const std::string& text : windows) {
        const ExactWindow window(text);
        const bool chosen = nfaRun(compiled->regex, *compiled->scratch, window.span());
        if (!compiled->regex.multi_line) {
          EXPECT_EQ(nfaRunUnanchored(compiled->regex, *compiled->scratch, window.span()), chosen) << pattern;
        }
        EXPECT_EQ(nfaRunAnchored(compiled->regex, *compiled->scratch, window.span()), chosen) << pattern;
      }
    }
  }
}

TEST(NfaSimulation, LongLinesAnswerWithinTheirBound) {
  std::string line;
  std::mt19937 random(9);
  for (int i = 0; i < 200000; ++i) line.push_back("abc xy"[random() % 6]);
  line += "x\xc3\xa9\xc3\xa9y";
  const ExactWindow window(line);
  const struct {
    const char* pattern;
    bool answer;
  } cases[] = {{"(?:a|b)*c\\w{20}q", false}, {"\\bzzz\\b|q", false}, {"x\\x{e9}{2}y$", true},
               {"^(?:[abcxy ]|\\x{e9})*$", true}, {"^(?:[abcxy ]|\\x{e9})*z", false}};
  for (const auto& c : cases) {
    std::unique_ptr<NfaPattern> compiled = nfaPattern(c.pattern, "u");
    EXPECT_EQ(nfaRun(compiled->regex, *compiled->scratch, window.span()), c.answer) << c.pattern;
    EXPECT_EQ(nfaRunUnanchored(compiled->regex, *compiled->scratch, window.span()), c.answer) << c.pattern;
  }
}

// The closure's order is the span search's priority: first targets before
// second ones, and nothing after a reached match.
TEST(NfaSimulation, ClosureOrderAndStopAtMatch) {
  struct Case {
    const char* pattern;
    const char* threads;  // the first byte of each thread's set, '!' for the match
  };
  const Case cases[] = {{"ab|cd|ef", "ace"},    {"(?:ab|cd)|ef", "ace"},  {"ab|(?:)|cd", "a!"},
                        {"(?:xy)*zw", "xz"},    {"(?:xy)*?zw", "zx"},     {"(?:xy)*?zw|q", "zxq"},
                        {"x?y??z", "xzy"},      {"$|ab", "!"},            {"\\bab|cd", "ac"},
                        {"\\Bab|cd", "c"}};
  for (const Case& c : cases) {
    std::unique_ptr<NfaPattern> compiled = nfaPattern(c.pattern);
    ASSERT_TRUE(compiled);
    EngineScratch& scratch = *compiled->scratch;
    std::vector<std::uint64_t> starts(compiled->regex.program.size(), 0);
    NfaClosure closure;
    closure.program = compiled->regex.program.instructions.data();
    closure.target = &scratch.current;
    closure.visited = scratch.visited.get();
    closure.stack = scratch.closure_stack.get();
    closure.starts = starts.data();
    closure.start_value = 7;
    closure.generation = advanceGeneration(scratch);
    closure.flags = {false, true, false, true};  // at a line end, as at a window's end
    closure.context = wordContextAt(false, bytesOf("a"), 1);
    scratch.current.length = 0;
    const bool matched = nfaAddState(closure, compiled->regex.program.start);
    std::string threads;
    for (std::uint32_t i = 0; i < scratch.current.length; ++i) {
      const NfaInstruction& in = closure.program[scratch.current.ids[i]];
      EXPECT_EQ(starts[scratch.current.ids[i]], 7u);
      if (in.kind() == InstructionKind::Match) {
        threads += '!';
        continue;
      }
      for (unsigned b = 0; b < 256; ++b) {
        if (hasByte(in.set, static_cast<std::uint8_t>(b))) {
          threads += static_cast<char>(b);
          break;
        }
      }
    }
    EXPECT_EQ(threads, c.threads) << c.pattern;
    EXPECT_EQ(matched, threads.find('!') != std::string::npos) << c.pattern;
  }
}

// A program near the size cap on a long window: work stays within program
// size × window length, and the scratch holds every thread.
TEST(NfaSimulation, LargeProgramOnALongWindow) {
  std::unique_ptr<NfaPattern> compiled = nfaPattern("\\w{145}", "u");
  ASSERT_TRUE(compiled);
  EXPECT_GT(compiled->regex.program.size(), 260000u);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i % 2 ? "\xcf\x89\xc3\xa9 " : "ab\x80";
  const ExactWindow window(text);
  EXPECT_FALSE(nfaRun(compiled->regex, *compiled->scratch, window.span()));
  EXPECT_FALSE(nfaRunUnanchored(compiled->regex, *compiled->scratch, window.span()));
}

}  // namespace
}  // namespace sorvik
