// libFuzzer target for the pattern parser. The first input byte chooses the
// eight parser flag bytes (bit k sets byte k), the rest is the pattern. A
// parse must end in a tree or an error; a tree must keep the invariants
// every later compile step relies on, or the target traps.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "regex/syntax/class_ranges.h"
#include "regex/syntax/parse_regex.h"

namespace {

using sorvik::RegexNode;
using sorvik::RegexNodeKind;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

// After the passes: under ignore_case every byte set is closed under
// ASCII case pairs, under strip_cr no class holds U+000D.
void checkNode(const RegexNode& node, const sorvik::RegexFlags& flags) {
  require((node.kind_byte & 0xF0) == 0);
  switch (node.kind()) {
    case RegexNodeKind::ByteSet: {
      sorvik::ByteSet folded = node.set;
      sorvik::foldAsciiLetters(folded);
      require(!flags.ignore_case || folded == node.set);
      require(!flags.strip_cr || !sorvik::hasByte(node.set, '\r'));
      break;
    }
    case RegexNodeKind::CodePointClass: {
      std::span<const sorvik::CodePointRange> ranges = node.classRanges();
      require(!ranges.empty() && sorvik::isCanonicalRanges(ranges) && ranges.back().hi >= 0x80);
      for (const sorvik::CodePointRange& range : ranges) require(!flags.strip_cr || !range.contains('\r'));
      break;
    }
    case RegexNodeKind::Look: {
      const std::uint8_t code = node.look;
      require(code == 2 || code == 3 || code == 4 || code == 5 || code == 6 || code == 9);
      break;
    }
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional:
      require(node.repeat.lazy <= 1 && node.repeat.child != nullptr);
      break;
    case RegexNodeKind::CaptureGroup:
      require(node.capture.index >= 1 && node.capture.child != nullptr);
      break;
    case RegexNodeKind::Concatenation:
    case RegexNodeKind::Alternation:
      require(node.pair.left != nullptr && node.pair.right != nullptr);
      break;
    default:
      require(static_cast<unsigned>(node.kind()) <= 13);
      break;
  }
}

void checkTree(const RegexNode* root, const sorvik::RegexFlags& flags) {
  std::unordered_set<const RegexNode*> seen;
  std::vector<const RegexNode*> stack{root};
  while (!stack.empty()) {
    const RegexNode* node = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) continue;
    checkNode(*node, flags);
    switch (node->kind()) {
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation:
        stack.push_back(node->pair.left);
        stack.push_back(node->pair.right);
        break;
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
      case RegexNodeKind::Optional:
        stack.push_back(node->repeat.child);
        break;
      case RegexNodeKind::CaptureGroup:
        stack.push_back(node->capture.child);
        break;
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  sorvik::RegexFlags flags;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&flags);
  for (int k = 0; k < 8; ++k) bytes[k] = (data[0] >> k) & 1;
  std::string_view pattern(reinterpret_cast<const char*>(data + 1), size - 1);
  // A smaller budget than a compile's keeps each run quick; the refusal
  // past it is the same path.
  sorvik::RegexArena arena(std::size_t{8} << 20);
  sorvik::Result<RegexNode*> root = sorvik::parseRegex(arena, pattern, flags);
  if (root) {
    checkTree(*root, flags);
  } else {
    require(root.error() == sorvik::Error::BadPattern || root.error() == sorvik::Error::OutOfMemory);
  }
  return 0;
}
