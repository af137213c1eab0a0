/*
 * Spells out the single string a tree matches. literalOfNode pops nodes off an explicit stack and
 * appends each one-byte set or one-code-point class as it meets it. It returns none on any other
 * node, or once the string passes kMaxNodeLiteral.
 */
#include "regex/analysis/literal_of_node.h"

#include <bit>
#include <new>
#include <vector>

#include "platform/utf8.h"

namespace sorvik {
namespace {

// The one byte of a set holding exactly one; none otherwise.
std::optional<std::uint8_t> singleByte(const ByteSet& set) {
  int members = 0;
  // Four 64-bit words cover bytes 0 to 255, and their total popcount must be exactly one.
  for (std::uint64_t word : set) members += std::popcount(word);
  if (members != 1) return std::nullopt;
  for (unsigned w = 0; w < 4; ++w)
    if (set[w] != 0) return static_cast<std::uint8_t>(64 * w + static_cast<unsigned>(std::countr_zero(set[w])));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> codePointLiteral(std::span<const CodePointRange> ranges) {
  // Only a single range of one code point qualifies, such as [a-a].
  if (ranges.size() != 1 || ranges[0].lo != ranges[0].hi) return std::nullopt;
  const std::uint32_t c = ranges[0].lo;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > kMaxCodePoint) return std::nullopt;
  std::string out;
  appendUtf8(out, c);
  return out;
}

// Left to right over the leaves with an explicit stack: a chain of x{1000}
// nested a few deep is far deeper than the thread's stack would allow.
Result<std::optional<std::string>> literalOfNode(const RegexNode& node) {
  try {
    std::string out;
    std::vector<const RegexNode*> pending{&node};
    while (!pending.empty()) {
      const RegexNode* at = pending.back();
      pending.pop_back();
      switch (at->kind()) {
        case RegexNodeKind::ByteSet: {
          std::optional<std::uint8_t> byte = singleByte(at->set);
          if (!byte) return std::optional<std::string>{};
          out.push_back(static_cast<char>(*byte));
          break;
        }
        case RegexNodeKind::CodePointClass: {
          std::optional<std::string> bytes = codePointLiteral(at->classRanges());
          if (!bytes) return std::optional<std::string>{};
          out += *bytes;
          break;
        }
        case RegexNodeKind::Concatenation:
          // The right side is pushed first, so the left is popped first and the bytes come out in
          // order.
          pending.push_back(at->pair.right);
          pending.push_back(at->pair.left);
          break;
        case RegexNodeKind::CaptureGroup:
          pending.push_back(at->capture.child);
          break;
        default:
          return std::optional<std::string>{};
      }
      // The cap is checked after every leaf, so a huge repetition chain stops near the cap instead
      // of being spelled out in full.
      if (out.size() > kMaxNodeLiteral) return std::optional<std::string>{};
    }
    return std::optional<std::string>{std::move(out)};
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
