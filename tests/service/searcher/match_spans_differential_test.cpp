// Whole-buffer match spans of the own engine against PCRE2 (dollar only at
// the very end, as ours without line anchors) on random patterns that can
// match line feeds, over random ASCII buffers of short lines, with and
// without the word switch and a maximum count. PCRE2's successive matches
// go through the same keeping rules (empty matches, word bounds, the cap),
// so every difference is one of the engines'.
//
// Left out, as the two read them apart: negated classes and \s (ours keep
// to a line unless the pattern sees a whole buffer), and repeated groups
// (PCRE2 ends a loop on an empty iteration where ours tries the group's
// next alternative).
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "match/compile_pattern.h"
#include "match/drivers/word_boundary.h"
#include "regex/pattern_sampling.h"
#include "service/printers/accepted_matches.h"
#include "service/searcher/match_spans.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

class Pcre2Reference {
 public:
  explicit Pcre2Reference(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_DOLLAR_ENDONLY,
                          &error, &offset, nullptr);
    if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pcre2Reference() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Pcre2Reference(const Pcre2Reference&) = delete;
  Pcre2Reference& operator=(const Pcre2Reference&) = delete;

  bool compiled() const { return data_ != nullptr; }

  // The spans kept from PCRE2's successive matches; none when PCRE2 gave
  // up on a limit.
  std::optional<std::vector<MatchSpan>> spans(std::string_view text, bool word, std::uint64_t cap) {
    std::vector<MatchSpan> kept;
    if (text.empty()) return kept;
    const std::uint64_t n = text.size();
    const bool ends_with_line_feed = text.back() == '\n';
    std::optional<std::uint64_t> last_end;
    std::uint64_t from = 0;
    while (from <= n) {
      const int rc =
          pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data_, nullptr);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) return std::nullopt;
      const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data_);
      const std::uint64_t s = vector[0];
      const std::uint64_t e = vector[1];
      if (word && !isWordBoundedSpan(false, byteSpan(text), s, e)) {
        from = s + 1;
        continue;
      }
      if (s == e && (last_end == s || (s == n && ends_with_line_feed))) {
        from = s + 1;
        continue;
      }
      kept.push_back({s, e});
      last_end = e;
      if (cap != 0 && kept.size() == cap) break;
      from = std::max(s + 1, e);
      if (from >= n) break;
    }
    return kept;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

std::string spansText(const std::vector<MatchSpan>& spans) {
  std::string text;
  for (const MatchSpan& span : spans) text += "[" + std::to_string(span.start) + "," + std::to_string(span.end) + ")";
  return text;
}

bool repeatsGroup(std::string_view pattern) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == ')' && (pattern[i + 1] == '*' || pattern[i + 1] == '+' || pattern[i + 1] == '{')) return true;
  return false;
}

TEST(MatchSpansDifferential, AgreesWithPcre2OnWholeBuffers) {
  const std::vector<std::string> atoms = {"a",  "b",     "ab", "\\n", "[a\\n]", "[ab]", "x",  ".",
                                          "\\w", "a\\nb", "^",  "$",   "\\b",    " ",    "\\n\\n"};
  const std::vector<std::string> pieces = {"a", "b", "x", " ", "\n", "ab", "\n\n", "_"};
  const std::size_t patterns = testing::caseCount(200, 20000);
  std::mt19937 random(53);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t compared = 0;
  std::size_t with_line_feed = 0;
  for (std::uint32_t seed = 1; seed <= patterns; ++seed) {
    const std::string text = PatternMaker(seed, atoms).make(3);
    if (repeatsGroup(text)) continue;
    PatternSpec spec;
    spec.text = text;
    Result<CompiledPattern> ours = compilePattern(spec);
    Pcre2Reference theirs(text);
    ASSERT_TRUE(ours && theirs.compiled()) << text;
    for (int b = 0; b < 10; ++b) {
      std::string buffer;
      for (std::size_t n = pick(30); n > 0; --n) buffer += pieces[pick(pieces.size())];
      PrinterSettings settings;
      settings.word = pick(4) == 0;
      settings.unicode_word = false;
      settings.max_count = pick(3) == 0 ? 1 + pick(3) : 0;
      const std::optional<std::vector<MatchSpan>> expected = theirs.spans(buffer, settings.word, settings.max_count);
      if (!expected) continue;
      ++compared;
      const std::vector<MatchSpan> found = collectMatchSpans(*ours, settings, buffer);
      for (const MatchSpan& span : found)
        with_line_feed += buffer.substr(span.start, span.end - span.start).find('\n') != std::string::npos;
      ASSERT_EQ(spansText(found), spansText(*expected))
          << "/" << text << "/" << (settings.word ? " -w" : "") << " max " << settings.max_count << " on \""
          << buffer << "\"";
    }
  }
  EXPECT_GT(compared, patterns * 5);
  EXPECT_GT(with_line_feed, compared / 4);
}

}  // namespace
}  // namespace sorvik
