// A pattern set given as one literal list per pattern (an empty list: the
// pattern is always tested), turned into the tier builder's input, with
// naive marking to check the tier's scans against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regex/literals/muster_tier.h"
#include "support/finder_test_support.h"

namespace sorvik::testing {

class PatternLiterals {
 public:
  PatternLiterals() = default;
  explicit PatternLiterals(std::vector<std::vector<std::string>> patterns) : patterns(std::move(patterns)) {}

  std::vector<std::vector<std::string>> patterns;

  // Views into `patterns`: valid until they change.
  TierLiterals input() {
    literals_.clear();
    owners_.clear();
    always_tested_.assign((patterns.size() + 63) / 64, 0);
    conclusive_.assign(always_tested_.size(), 0);
    for (std::uint32_t p = 0; p < patterns.size(); ++p) {
      if (patterns[p].empty()) always_tested_[p / 64] |= std::uint64_t{1} << (p % 64);
      for (const std::string& text : patterns[p]) {
        literals_.push_back(bytesOf(text));
        owners_.push_back(p);
      }
    }
    return TierLiterals{literals_, owners_, always_tested_, conclusive_, patterns.size()};
  }

  MusterTier build(TierForm form) { return buildMusterTier(input(), form); }

  std::vector<std::uint64_t> naiveMarks(std::span<const std::uint8_t> haystack) const {
    std::vector<std::uint64_t> out((patterns.size() + 63) / 64, 0);
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      bool hit = patterns[p].empty();
      for (const std::string& text : patterns[p]) hit = hit || naiveFind(haystack, 0, bytesOf(text)).has_value();
      if (hit) out[p / 64] |= std::uint64_t{1} << (p % 64);
    }
    return out;
  }

 private:
  std::vector<Literal> literals_;
  std::vector<std::uint32_t> owners_;
  std::vector<std::uint64_t> always_tested_, conclusive_;
};

}  // namespace sorvik::testing
