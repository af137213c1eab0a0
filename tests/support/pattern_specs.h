// Pattern specs over test-owned texts, as the `patterns` verb builds them
// (Unicode on, the same -F and -i for every pattern).
#pragma once

#include <string>
#include <vector>

#include "regex/pattern_spec.h"

namespace sorvik::testing {

struct SetOptions {
  bool fixed = false;
  bool ignore_case = false;
};

// The specs borrow `texts`, which the caller keeps alive.
inline std::vector<PatternSpec> specsOf(const std::vector<std::string>& texts, SetOptions options = {}) {
  std::vector<PatternSpec> specs(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    specs[i].text = texts[i];
    specs[i].fixed_string = options.fixed;
    specs[i].ignore_case = options.ignore_case;
    specs[i].unicode = 1;
  }
  return specs;
}

}  // namespace sorvik::testing
