// Random patterns with groups, in the syntax the own engines and PCRE2 read
// alike, over random lines of ASCII, UTF-8 and invalid bytes: the thread
// machine, the one-pass tables where they are built, and PCRE2 report the
// same group offsets for every match of a line.
//
// Left out, because the two readings differ there: loops over a body that
// can match empty (PCRE2 keeps an empty iteration's groups), non-ASCII
// literals in byte mode (PCRE2 repeats their last byte), word looks in
// Unicode mode, `$` before a final line feed (the lines hold none), and
// PCRE2's answers where its backtracking ran into a match or depth limit.
// In Unicode mode PCRE2 is asked only about well-formed lines: with
// invalid UTF-8 its own JIT and interpreter disagree (`.*$` on 0xFF 0xFF
// 0x20).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "service/capture/capture_test_support.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing_capture::search;

class SharedPatterns {
 public:
  SharedPatterns(std::uint32_t seed, bool unicode) : random_(seed), unicode_(unicode) {}

  std::string make() {
    groups_ = 0;
    return alternation(0).text;
  }

 private:
  struct Piece {
    std::string text;
    bool nullable;
  };

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  Piece alternation(int depth) {
    Piece result = sequence(depth);
    while (pick(4) == 0) {
      Piece next = sequence(depth);
      result.text += "|" + next.text;
      result.nullable = result.nullable || next.nullable;
    }
    return result;
  }

  Piece sequence(int depth) {
    Piece result{"", true};
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      Piece item = quantified(depth);
      result.text += item.text;
      result.nullable = result.nullable && item.nullable;
    }
    return result;
  }

  Piece quantified(int depth) {
    Piece atom = this->atom(depth);
    if (atom.nullable || pick(3) != 0) return atom;
    static const char* const kQuantifiers[] = {"*", "+", "?", "{1,2}", "{2}", "{0,2}", "{1,}"};
    const std::string quantifier = kQuantifiers[pick(std::size(kQuantifiers))];
    atom.nullable = quantifier == "*" || quantifier == "?" || quantifier == "{0,2}";
    atom.text += quantifier;
    if (pick(3) == 0) atom.text += "?";
    return atom;
  }

  Piece atom(int depth) {
    const std::size_t choice = pick(depth >= 3 ? 10 : 14);
    if (choice < 8) {
      static const char* const kBytes[] = {"a", "b", "c", "ab", "[ab]", "[^a]", "[a-c_]", ".", "\\d", "\\w",
                                          "\\W", " ", "\\.", "_", "1"};
      static const char* const kCharacters[] = {"é", "[éa]", "ω", "日", "[^é]", "😀", "[ω-ϑ]"};
      if (unicode_ && pick(3) == 0) return {kCharacters[pick(std::size(kCharacters))], false};
      return {kBytes[pick(std::size(kBytes))], false};
    }
    if (choice < 10) {
      static const char* const kAnchors[] = {"^", "$", "\\b", "\\B"};
      return {kAnchors[pick(unicode_ ? 2 : 4)], true};
    }
    Piece body = alternation(depth + 1);
    switch (choice) {
      case 10: return {"(?:" + body.text + ")", body.nullable};
      case 11: {
        const std::string name = "n" + std::to_string(++groups_);
        return {"(?<" + name + ">" + body.text + ")", body.nullable};
      }
      default: ++groups_; return {"(" + body.text + ")", body.nullable};
    }
  }

  std::mt19937 random_;
  bool unicode_;
  int groups_ = 0;
};

// Byte mode reads the same bytes one at a time.
std::string randomLine(std::mt19937& random) {
  static const char* const kPieces[] = {"a", "b", "c", "ab", " ", "_", "1", ".", "é", "ω", "日", "😀",
                                        "\xFF", "\x80", "\xC3", "ϑ"};
  const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 10)(random);
  std::string line;
  for (std::size_t i = 0; i < count; ++i)
    line += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
  return line;
}

bool wellFormed(const std::string& line) {
  for (std::size_t at = 0; at < line.size();) {
    const std::optional<Utf8Char> c = decodeUtf8(line, at);
    if (!c) return false;
    at += c->length;
  }
  return true;
}

// A start the engines read alike: in Unicode mode not inside a character.
bool sharedStart(const std::string& line, std::size_t start, bool unicode) {
  return !unicode || start >= line.size() || (static_cast<unsigned char>(line[start]) & 0xC0) != 0x80;
}

// `quick` patterns by default: Unicode classes make larger programs, so
// that mode runs fewer.
void runDifferential(bool unicode, std::uint32_t seed, std::size_t quick) {
  std::mt19937 random(seed);
  SharedPatterns patterns(seed, unicode);
  RegexFlags flags;
  flags.unicode = unicode;
  const std::size_t pattern_count = testing::caseCount(quick, 40000);
  std::size_t one_pass = 0;
  std::size_t matches = 0;
  for (std::size_t n = 0; n < pattern_count; ++n) {
    const std::string pattern = patterns.make();
    SCOPED_TRACE("pattern " + pattern);
    std::unique_ptr<CaptureProgram> own = testing_capture::ownProgram(pattern, flags);
    testing_capture::Pcre2Program pcre2 = testing_capture::pcre2Program(pattern, unicode);
    if (own == nullptr || pcre2.program == nullptr) return;
    const bool has_one_pass = own->engine == CaptureEngine::OnePass;
    one_pass += has_one_pass;
    for (int l = 0; l < 6; ++l) {
      const std::string line = randomLine(random);
      const bool ask_pcre2 = !unicode || wellFormed(line);
      for (std::size_t start = 0, found = 0; start <= line.size() && found < 4; ++found) {
        if (!sharedStart(line, start, unicode)) {
          ++start;
          continue;
        }
        own->engine = CaptureEngine::ThreadMachine;
        const std::string expected = search(*own, line, start);
        if (ask_pcre2) {
          const std::uint64_t errors = pcre2.program->pcre2.scratch.matchErrors();
          const std::string answer = search(*pcre2.program, line, start);
          // Backtracking that ran into PCRE2's limits answers nothing.
          if (pcre2.program->pcre2.scratch.matchErrors() == errors) {
            ASSERT_EQ(answer, expected) << "PCRE2 on \"" << line << "\" from " << start;
          }
        }
        if (has_one_pass) {
          own->engine = CaptureEngine::OnePass;
          ASSERT_EQ(search(*own, line, start), expected) << "one-pass on \"" << line << "\" from " << start;
        }
        if (expected == "none") break;
        ++matches;
        std::vector<std::uint64_t> slots(own->slot_count);
        own->engine = CaptureEngine::ThreadMachine;
        ASSERT_TRUE(captureSearch(*own, testing_capture::bytesOf(line), start, slots));
        start = slots[1] > slots[0] ? slots[1] : slots[0] + 1;
      }
    }
  }
  // The run means something only when both kinds of own program and
  // matches occur in numbers.
  EXPECT_GT(one_pass, pattern_count / 10);
  EXPECT_LT(one_pass, pattern_count);
  EXPECT_GT(matches, pattern_count);
}

TEST(CaptureDifferential, ByteMode) { runDifferential(false, 52, 1500); }

TEST(CaptureDifferential, UnicodeMode) { runDifferential(true, 520, 500); }

}  // namespace
}  // namespace sorvik
