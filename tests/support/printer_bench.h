// A searcher state over a test-owned buffer and pattern, as the searcher
// builds one for a file, so the line writers can be driven one call at a
// time; and a capture searcher that reports scripted matches.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "match/compile_pattern.h"
#include "match/drivers/search_scratch.h"
#include "output/hyperlinks.h"
#include "service/searcher/searcher_state.h"

namespace sorvik::testing {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kPathColour = "\x1b[1;35m";
constexpr std::string_view kMatchColour = "\x1b[1;4;91m";
constexpr std::string_view kLinkEnd = "\x1b]8;;\x1b\\";

inline std::string red(std::string_view text) {
  return std::string(kMatchColour) + std::string(text) + std::string(kReset);
}

// The bytes of colour (ESC [ ... m) and link (ESC ] ... ESC \) sequences in
// the text: what the writers must have counted as decoration.
inline std::uint64_t escapeBytes(std::string_view text) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\x1b') continue;
    std::size_t end = text[i + 1] == '[' ? text.find('m', i) : text.find("\x1b\\", i + 1);
    if (text[i + 1] == ']' && end != std::string_view::npos) ++end;
    if (end == std::string_view::npos) break;
    total += end + 1 - i;
    i = end;
  }
  return total;
}

// What a terminal shows of the output.
inline std::uint64_t visibleBytes(const SearcherState& state) { return state.out.size() - state.decoration; }

class PrinterBench {
 public:
  explicit PrinterBench(std::string pattern, std::string data = {}, bool pcre2 = false)
      : pattern_text_(std::move(pattern)), data_(std::move(data)) {
    PatternSpec spec;
    spec.text = pattern_text_;
    spec.unicode = 1;
    spec.use_pcre2 = pcre2;
    Result<CompiledPattern> compiled = compilePattern(spec);
    EXPECT_TRUE(compiled) << pattern_text_;
    pattern_ = std::make_unique<CompiledPattern>(std::move(*compiled));
    Result<SearchScratch> made = makeSearchScratch(*pattern_);
    EXPECT_TRUE(made);
    scratch = std::move(*made);
    state.pattern = pattern_.get();
    state.data = data_;
    state.scratch = &scratch;
  }
  PrinterBench(const PrinterBench&) = delete;
  PrinterBench& operator=(const PrinterBench&) = delete;

  // The line with this index (0-based), without its terminator.
  std::string_view line(std::size_t index) const {
    const char terminator = state.printer.nul_data ? '\0' : '\n';
    std::string_view rest = state.data;
    for (std::size_t i = 0; i < index; ++i) rest.remove_prefix(rest.find(terminator) + 1);
    return rest.substr(0, rest.find(terminator));
  }

  const CompiledPattern& pattern() const { return *pattern_; }

  SearcherState state;
  SearchScratch scratch;

 private:
  std::string pattern_text_;
  std::string data_;
  std::unique_ptr<CompiledPattern> pattern_;
};

// Reports, for a search from `start`, the first scripted match that starts
// at or after it. Group names resolve through `names`.
class ScriptedCapture : public CaptureSearcher {
 public:
  ScriptedCapture(std::size_t slot_count, std::vector<std::vector<std::uint64_t>> matches,
                  std::vector<std::pair<std::string, std::uint32_t>> names = {})
      : slot_count_(slot_count), matches_(std::move(matches)), names_(std::move(names)) {}

  std::size_t slotCount() const override { return slot_count_; }
  bool search(std::string_view bytes, std::uint64_t start, std::span<std::uint64_t> slots) override {
    ++searches;
    if (start > bytes.size()) return false;
    for (const std::vector<std::uint64_t>& match : matches_) {
      if (match[0] < start) continue;
      for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i < match.size() ? match[i] : ~std::uint64_t{0};
      return true;
    }
    return false;
  }
  std::optional<std::uint32_t> groupIndex(std::string_view name) const override {
    for (const auto& [known, index] : names_)
      if (known == name) return index;
    return std::nullopt;
  }

  std::size_t searches = 0;

 private:
  std::size_t slot_count_;
  std::vector<std::vector<std::uint64_t>> matches_;
  std::vector<std::pair<std::string, std::uint32_t>> names_;
};

// Links on, in the given format and scope, for one test; off again after.
class ScopedLinks {
 public:
  ScopedLinks(std::string_view format, HyperlinkScope scope) {
    HyperlinkPosture posture;
    posture.pieces = parseLinkFormat(format).pieces;
    posture.base_dir = "/w";
    posture.scope = scope;
    posture.enabled = true;
    setHyperlinkPostureForTest(std::move(posture));
  }
  ~ScopedLinks() { setHyperlinkPostureForTest({}); }
  ScopedLinks(const ScopedLinks&) = delete;
  ScopedLinks& operator=(const ScopedLinks&) = delete;
};

}  // namespace sorvik::testing
