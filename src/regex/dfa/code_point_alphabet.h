// The alphabet of the code-point DFA: code points 0..0x10FFFF cut into
// items, each the largest set of code points that lie in exactly the same
// classes of the pattern, so the DFA reads one symbol per item instead of
// one per code point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/nfa/class_nfa.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline constexpr std::size_t kMaxAlphabetItems = 65535;

struct CodePointAlphabet {
  // Ascending, consecutive, covering 0..0x10FFFF once; never merged, so an
  // item (the one of no class, say) may own many intervals.
  std::vector<CodePointRange> ranges;
  std::vector<std::uint16_t> item_of_range;
  // Class-major: membership[class * item_count + item] is 1 when the
  // item's code points lie in the class.
  std::vector<std::uint8_t> membership;
  std::uint16_t item_count = 0;
  std::uint16_t class_count = 0;

  bool inClass(std::uint16_t class_id, std::uint16_t item) const {
    return membership[std::size_t{class_id} * item_count + item] != 0;
  }
};

struct CodePointNfa {
  std::vector<NfaState> states;  // state 0 is the match state
  CodePointAlphabet alphabet;
  std::uint32_t start_state = 0;
};

// True when the tree holds a code-point class anywhere.
bool treeHasCodePointClass(const RegexNode& root);

// Items numbered in order of first appearance sweeping upwards from 0.
// Oversized at a 65536th distinct item.
Result<CodePointAlphabet> partitionCodePoints(std::span<const std::vector<CodePointRange>> classes);

// The class NFA of the tree and its alphabet: the errors of
// compileNodeToNfa and partitionCodePoints.
Result<CodePointNfa> buildCodePointNfa(const RegexNode& root);

}  // namespace sorvik
