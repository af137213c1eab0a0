// The code-point DFA of a Unicode pattern as a scan-ready full DFA.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/result.h"
#include "regex/dfa/full_dfa.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// Null when the pattern holds no code-point class or its DFA is left out
// for any reason but memory. Errors: OutOfMemory.
Result<std::unique_ptr<FullDfa>> codePointFullDfa(const RegexNode& root, bool line_anchored,
                                                  std::span<const std::uint16_t, 256> frequency);

}  // namespace sorvik
