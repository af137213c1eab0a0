// The NFA the code-point DFA is built from: its steps consume one whole
// code point of a class rather than one byte, so the DFA's alphabet can be
// made from the few classes a pattern uses. It keeps line anchors and
// nothing else: word looks, buffer anchors and non-ASCII byte sets are
// refused, and the caller then goes without this DFA.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/result.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

enum class NfaStateKind : std::uint8_t {
  ClassStep = 0,  // one code point of class `second`, then `next`
  Split = 1,      // `next` and `second`, `next` preferred
  LineStart = 2,  // `next`, only at the start of the text
  LineEnd = 3,    // `next`, only at the end of the text
  Match = 4,
};

struct NfaState {
  std::uint32_t next = 0;
  std::uint32_t second = 0;
  std::uint8_t kind = 0;  // readers take the low three bits

  NfaStateKind stateKind() const { return static_cast<NfaStateKind>(kind & 7); }
};

inline constexpr std::size_t kMaxNfaClasses = 512;
// Bounded repetitions share their atom in the tree, so a short pattern can
// unfold into very many states; past this the DFA is not worth building.
inline constexpr std::size_t kMaxClassNfaStates = std::size_t{1} << 20;

// Each distinct range list once, ids in order of first appearance.
struct NfaClassTable {
  std::vector<std::vector<CodePointRange>> classes;
  std::map<std::vector<std::uint64_t>, std::uint16_t> ids;
  std::vector<std::uint64_t> key_scratch;
};

struct NfaBuilder {
  std::vector<NfaState> states;
  NfaClassTable class_table;
};

// The class id of `ranges`, interned on first sight. Oversized for a 513th
// distinct class, which leaves the table as it was.
Result<std::uint16_t> internClass(NfaClassTable& table, std::span<const CodePointRange> ranges);

// Appends the states of `node` continuing at `next` and returns the state
// the node is entered at. HighByteClass, BufferAnchor, WordContext,
// Oversized (classes), TooLarge (more than kMaxClassNfaStates states) or
// OutOfMemory; states appended before an error stay.
Result<std::uint32_t> compileNodeToNfa(NfaBuilder& builder, const RegexNode& node, std::uint32_t next);

}  // namespace sorvik
