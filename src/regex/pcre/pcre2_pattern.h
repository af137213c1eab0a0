// A pattern text compiled by PCRE2 (8-bit, JIT where it can), owned by one
// record that frees the code when it goes. The code is read-only once
// built and may be shared by matcher threads; each thread brings its own
// match data (see match/pcre/pcre2_scratch.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

struct pcre2_real_code_8;

namespace sorvik {

struct Pcre2PatternOptions {
  std::uint8_t ignore_case = 0;
  std::uint8_t unicode = 0;  // UTF, Unicode properties, invalid UTF-8 tolerated
  std::uint8_t word = 0;     // the match must not touch a word character
};

class Pcre2Pattern {
 public:
  Pcre2Pattern() = default;
  ~Pcre2Pattern();
  Pcre2Pattern(Pcre2Pattern&& other) noexcept;
  Pcre2Pattern& operator=(Pcre2Pattern&& other) noexcept;
  Pcre2Pattern(const Pcre2Pattern&) = delete;
  Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

  const pcre2_real_code_8* code() const { return code_; }
  bool jitReady() const { return jit_ready_ != 0; }
  // The pattern can match the empty string, or might: zero-width looks
  // count as "might" even when the empty subject does not match.
  bool mayMatchEmpty() const { return may_match_empty_ != 0; }

 private:
  friend Result<Pcre2Pattern> compilePcre2Pattern(std::string_view, const Pcre2PatternOptions&);

  pcre2_real_code_8* code_ = nullptr;
  std::uint8_t jit_ready_ = 0;
  std::uint8_t may_match_empty_ = 0;
};

// Compiles `text`; with `word` PCRE2 gets "(?<!\w)(?:" + text + ")(?!\w)",
// after the bare text has compiled on its own (a text such as "a)(b" is
// invalid alone but valid once wrapped). A syntax error is Unsupported and
// leaves PCRE2's message in the calling thread's buffer; OutOfMemory when
// the wrapped text cannot be made.
Result<Pcre2Pattern> compilePcre2Pattern(std::string_view text, const Pcre2PatternOptions& options);

// The message of the last failed compile on this thread (empty before any).
std::string_view pcre2CompileMessage();

}  // namespace sorvik
