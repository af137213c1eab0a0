/*
 * Turns pattern text into an owned Pcre2Pattern. Options become PCRE2 flags. A word-bounded
 * request compiles the bare text first, then the text wrapped in lookarounds. The code is
 * JIT-compiled where possible and tagged with whether it may match empty. A failed compile leaves
 * PCRE2's message in a thread-local buffer that pcre2CompileMessage reads. The move operations
 * null the source's pointer, so only one record frees the code.
 */
#include "regex/pcre/pcre2_pattern.h"

// Must precede the include so the unsuffixed PCRE2 names select the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace sorvik {
namespace {

constexpr std::size_t kMessageBytes = 256;
// Per thread, so compiles on different threads do not overwrite each other's message; zero-filled,
// so it reads empty before any failure.
thread_local char compile_message[kMessageBytes] = {};

constexpr char kUnknownError[] = "unknown PCRE2 error";

void keepMessage(int error_code) {
  int written = pcre2_get_error_message(
      error_code, reinterpret_cast<PCRE2_UCHAR*>(compile_message), kMessageBytes);
  // A negative return (unknown code or too small a buffer) is replaced by the fixed text; sizeof
  // includes its terminator.
  if (written <= 0) std::memcpy(compile_message, kUnknownError, sizeof kUnknownError);
}

// The code, or null with the message kept.
pcre2_code* compileText(std::string_view text, std::uint32_t options) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // A null compile context means PCRE2's default settings; the error offset is not used further.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options,
                                   &error_code, &error_offset, nullptr);
  if (!code) keepMessage(error_code);
  return code;
}

// Scans raw characters without tracking escapes or classes, and "(?<" also matches named groups,
// so it can answer true where no lookaround exists.
bool holdsZeroWidthLook(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && (text[i + 1] == 'b' || text[i + 1] == 'B')) return true;
    if (text[i] == '(' && text[i + 1] == '?' && i + 2 < text.size() &&
        (text[i + 2] == '=' || text[i + 2] == '!' || text[i + 2] == '<'))
      return true;
  }
  return false;
}

bool matchesEmptySubject(const pcre2_code* code) {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  // Without match data the answer falls back to "may match empty".
  if (!data) return true;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(""), 0, 0, 0, data, nullptr);
  pcre2_match_data_free(data);
  // Zero-length subject at offset 0; any non-negative code is a match.
  return rc >= 0;
}

}  // namespace

// pcre2_code_free does nothing on null, so default-built and moved-from records destruct without
// effect.
Pcre2Pattern::~Pcre2Pattern() { pcre2_code_free(code_); }

Pcre2Pattern::Pcre2Pattern(Pcre2Pattern&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)),
      jit_ready_(other.jit_ready_),
      may_match_empty_(other.may_match_empty_) {}

Pcre2Pattern& Pcre2Pattern::operator=(Pcre2Pattern&& other) noexcept {
  if (this != &other) {
    pcre2_code_free(code_);
    code_ = std::exchange(other.code_, nullptr);
    jit_ready_ = other.jit_ready_;
    may_match_empty_ = other.may_match_empty_;
  }
  return *this;
}

Result<Pcre2Pattern> compilePcre2Pattern(std::string_view text, const Pcre2PatternOptions& options) {
  std::uint32_t flags = 0;
  if (options.ignore_case & 1) flags |= PCRE2_CASELESS;
  // PCRE2_MATCH_INVALID_UTF lets matching go on over invalid UTF-8 instead of failing.
  if (options.unicode & 1) flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;

  pcre2_code* code = nullptr;
  if (options.word & 1) {
    // Wrapping must not turn an invalid text into a different valid one.
    pcre2_code* bare = compileText(text, flags);
    // The bare text's error message is the one kept.
    if (!bare) return Error::Unsupported;
    pcre2_code_free(bare);
    std::string wrapped;
    try {
      wrapped.reserve(text.size() + 20);
      // Example: "ab" becomes "(?<!\w)(?:ab)(?!\w)"; the 17 added characters fit in the 20
      // reserved.
      wrapped.append("(?<!\\w)(?:").append(text).append(")(?!\\w)");
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    code = compileText(wrapped, flags);
  } else {
    code = compileText(text, flags);
  }
  if (!code) return Error::Unsupported;

  Pcre2Pattern pattern;
  pattern.code_ = code;
  // A JIT failure is not an error; matching can still run without it.
  pattern.jit_ready_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0 ? 1 : 0;
  // The look scan reads the unwrapped text, so the wrapper's own lookarounds do not count.
  pattern.may_match_empty_ = matchesEmptySubject(code) || holdsZeroWidthLook(text) ? 1 : 0;
  return pattern;
}

// A view into this thread's buffer, valid until the next failed compile on the thread.
std::string_view pcre2CompileMessage() { return std::string_view(compile_message); }

}  // namespace sorvik
