// Literal texts and the borrowed views a searcher or scan takes, kept
// together so the views never outlive their bytes.
#pragma once

#include <string>
#include <vector>

#include "regex/literals/literal_set_masks.h"
#include "support/finder_test_support.h"

namespace sorvik::testing {

struct LiteralTexts {
  std::vector<std::string> texts;
  std::vector<Literal> views;

  // Views into `texts`: valid until they change.
  LiteralList list() {
    views.clear();
    for (const std::string& text : texts) views.push_back(bytesOf(text));
    return views;
  }
};

}  // namespace sorvik::testing
