/*
 * Cuts code points into alphabet items by sweeping class boundaries. Each class range gives a
 * start event and an end event, and between events the set of active classes names an item,
 * interned on first sight. buildCodePointNfa compiles the tree before partitioning, because
 * compiling fills the class table that partitionCodePoints reads. treeHasCodePointClass is a
 * separate depth-first search of the tree.
 */
#include "regex/dfa/code_point_alphabet.h"

#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>

namespace sorvik {
namespace {

constexpr std::uint32_t kPastLastCodePoint = kMaxCodePoint + 1;

using ClassSet = std::array<std::uint64_t, kMaxNfaClasses / 64>;

struct ClassSetHash {
  // Mixes each 64-bit word of the class bitset into the running hash, then folds the high bits
  // down.
  std::size_t operator()(const ClassSet& set) const {
    std::uint64_t h = 0;
    for (std::uint64_t word : set) h = (h ^ word) * 0x9E3779B97F4A7C15;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Start events sort before end events at one code point, so a class that
// ends where another begins never leaves a gap between them.
struct ClassEvent {
  std::uint32_t code_point;
  std::uint16_t class_id;
  std::uint8_t is_start;

  bool operator<(const ClassEvent& other) const {
    if (code_point != other.code_point) return code_point < other.code_point;
    return is_start > other.is_start;
  }
};

}  // namespace

bool treeHasCodePointClass(const RegexNode& root) {
  // An explicit stack walks the tree without recursion. Right is pushed before left, so left
  // children are visited first, and the search stops at the first class found. Kinds not listed
  // have no child searched.
  std::vector<const RegexNode*> pending{&root};
  while (!pending.empty()) {
    const RegexNode* node = pending.back();
    pending.pop_back();
    switch (node->kind()) {
      case RegexNodeKind::CodePointClass:
        return true;
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
      case RegexNodeKind::Optional:
        pending.push_back(node->repeat.child);
        break;
      case RegexNodeKind::CaptureGroup:
        pending.push_back(node->capture.child);
        break;
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation:
        pending.push_back(node->pair.right);
        pending.push_back(node->pair.left);
        break;
      default:
        break;
    }
  }
  return false;
}

Result<CodePointAlphabet> partitionCodePoints(std::span<const std::vector<CodePointRange>> classes) {
  if (classes.size() > kMaxNfaClasses) return Error::Oversized;
  try {
    std::vector<ClassEvent> events;
    for (std::size_t k = 0; k < classes.size(); ++k) {
      for (const CodePointRange& range : classes[k]) {
        if (range.empty()) continue;
        const auto id = static_cast<std::uint16_t>(k);
        events.push_back({range.lo, id, 1});
        // The end event lies one past the range, and hi is clamped first, so no end lies beyond
        // kPastLastCodePoint.
        events.push_back({std::min(range.hi, kMaxCodePoint) + 1, id, 0});
      }
    }
    std::sort(events.begin(), events.end());

    CodePointAlphabet alphabet;
    alphabet.class_count = static_cast<std::uint16_t>(classes.size());
    std::unordered_map<ClassSet, std::uint16_t, ClassSetHash> item_of_set;
    std::vector<ClassSet> item_sets;
    ClassSet active{};
    std::uint32_t cur = 0;
    std::size_t e = 0;
    // Example with one class [0x61,0x7A]. The sweep emits [0,0x60] as item 0 (no class), then
    // [0x61,0x7A] as item 1, then [0x7B,0x10FFFF] as item 0 again, because the equal empty set
    // finds the same item.
    while (cur <= kMaxCodePoint) {
      const std::uint32_t next = e < events.size() ? events[e].code_point : kPastLastCodePoint;
      // Several events may share a code point. An interval is emitted only when the next event
      // lies beyond cur, and then every event at that point updates the active set before the
      // sweep goes on.
      if (next > cur) {
        auto [found, added] = item_of_set.try_emplace(active, static_cast<std::uint16_t>(item_sets.size()));
        if (added) {
          // Items are numbered from 0 in order of first appearance. Ids are 16-bit, so a 65536th
          // distinct set stops with Oversized.
          if (item_sets.size() >= kMaxAlphabetItems) return Error::Oversized;
          item_sets.push_back(active);
        }
        const std::uint32_t last = std::min(next - 1, kMaxCodePoint);
        alphabet.ranges.push_back({cur, last});
        alphabet.item_of_range.push_back(found->second);
        cur = last + 1;
      }
      for (; e < events.size() && events[e].code_point == next; ++e) {
        const std::uint64_t bit = std::uint64_t{1} << (events[e].class_id % 64);
        if (events[e].is_start) {
          active[events[e].class_id / 64] |= bit;
        } else {
          active[events[e].class_id / 64] &= ~bit;
        }
      }
    }

    alphabet.item_count = static_cast<std::uint16_t>(item_sets.size());
    alphabet.membership.assign(classes.size() * item_sets.size(), 0);
    for (std::size_t item = 0; item < item_sets.size(); ++item) {
      for (std::size_t k = 0; k < classes.size(); ++k) {
        if ((item_sets[item][k / 64] >> (k % 64)) & 1) alphabet.membership[k * item_sets.size() + item] = 1;
      }
    }
    return alphabet;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<CodePointNfa> buildCodePointNfa(const RegexNode& root) {
  try {
    NfaBuilder builder;
    // The match state is pushed first so it gets id 0, the value passed to compileNodeToNfa.
    builder.states.push_back({0, 0, static_cast<std::uint8_t>(NfaStateKind::Match)});
    Result<std::uint32_t> start = compileNodeToNfa(builder, root, 0);
    if (!start) return start.error();
    Result<CodePointAlphabet> alphabet = partitionCodePoints(builder.class_table.classes);
    if (!alphabet) return alphabet.error();
    CodePointNfa nfa;
    nfa.states = std::move(builder.states);
    nfa.alphabet = std::move(*alphabet);
    nfa.start_state = *start;
    return nfa;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
