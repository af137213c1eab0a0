// The switches the NFA runs read, derived from a program the way the
// compile pipeline does, for tests and benchmarks that build a program
// without it: a first-byte set (a superset: every assertion taken as
// holding) and whether the match is in reach without consuming a byte.
#pragma once

#include <vector>

#include "regex/compiled_regex.h"

namespace sorvik {

inline void deriveNfaSwitches(CompiledRegex& regex) {
  const std::vector<NfaInstruction>& code = regex.program.instructions;
  std::vector<bool> seen(code.size());
  std::vector<std::uint32_t> stack{regex.program.start};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (seen[id]) continue;
    seen[id] = true;
    const NfaInstruction& in = code[id];
    if (in.kind() == InstructionKind::Match) {
      regex.empty_match = 1;
    } else if (in.kind() == InstructionKind::ByteSet) {
      for (int w = 0; w < 4; ++w) regex.first_byte_set[w] |= in.set[w];
    } else {
      stack.push_back(in.next);
      if (in.kind() == InstructionKind::Split) stack.push_back(in.second);
    }
  }
}

}  // namespace sorvik
