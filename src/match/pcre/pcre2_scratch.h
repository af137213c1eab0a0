// One thread's working memory for one PCRE2 pattern: match data, a match
// context carrying the limits, and a JIT stack when the code was
// JIT-compiled. Built once per worker and reused for every subject; the
// compiled code itself stays shared and read-only. Matches run through
// runPcre2Match, which counts every error other than "no match" (a limit
// reached, a JIT stack too small...) so that a caller can tell a line
// PCRE2 gave up on from a line that does not match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.h"
#include "regex/pcre/pcre2_limits.h"
#include "regex/pcre/pcre2_pattern.h"

struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace sorvik {

inline constexpr std::uint32_t kDefaultPcre2MatchLimit = 10'000'000;
inline constexpr std::uint32_t kDefaultPcre2DepthLimit = 10'000;
inline constexpr std::size_t kPcre2JitStackStart = 32 * 1024;
inline constexpr std::size_t kPcre2JitStackMax = 10 * 1024 * 1024;

// What the limits block asks of PCRE2: the match and depth limits always,
// the heap limit (in KiB, as PCRE2 counts it) only when configured.
struct Pcre2LimitValues {
  std::uint32_t match_limit = kDefaultPcre2MatchLimit;
  std::uint32_t depth_limit = kDefaultPcre2DepthLimit;
  std::optional<std::uint32_t> heap_limit_kib;
};
Pcre2LimitValues pcre2LimitValues(const Pcre2Limits& limits);

class Pcre2Scratch {
 public:
  Pcre2Scratch() = default;
  ~Pcre2Scratch();
  Pcre2Scratch(Pcre2Scratch&& other) noexcept;
  Pcre2Scratch& operator=(Pcre2Scratch&& other) noexcept;
  Pcre2Scratch(const Pcre2Scratch&) = delete;
  Pcre2Scratch& operator=(const Pcre2Scratch&) = delete;

  pcre2_real_match_data_8* matchData() const { return match_data_; }
  pcre2_real_match_context_8* matchContext() const { return match_context_; }
  bool hasJitStack() const { return jit_stack_ != nullptr; }
  const Pcre2Limits& limits() const { return limits_; }

  // Matches that ended in an error rather than a match or no match.
  std::uint64_t matchErrors() const { return match_errors_; }
  void countMatchError() { ++match_errors_; }

 private:
  friend Result<Pcre2Scratch> makePcre2Scratch(const Pcre2Pattern&, const Pcre2Limits&);
  void release();

  pcre2_real_match_data_8* match_data_ = nullptr;
  pcre2_real_match_context_8* match_context_ = nullptr;
  pcre2_real_jit_stack_8* jit_stack_ = nullptr;
  Pcre2Limits limits_;
  std::uint64_t match_errors_ = 0;
};

// OutOfMemory when the match data or context cannot be made; a JIT stack
// that cannot be made leaves PCRE2 its own.
Result<Pcre2Scratch> makePcre2Scratch(const Pcre2Pattern& pattern, const Pcre2Limits& limits);

// pcre2_match over the whole subject from `start` (options 0) with the
// scratch's match data and context: the library's result, an error also
// counted in the scratch.
int runPcre2Match(Pcre2Scratch& scratch, const Pcre2Pattern& pattern, std::string_view subject,
                  std::size_t start);

}  // namespace sorvik
