/*
 * Turns a fixed string into a pattern that matches exactly that string, with a backslash before
 * each byte listed in kSyntaxBytes.
 */
#include "regex/literals/escape_fixed_string.h"

#include <new>

namespace sorvik {

namespace {

constexpr std::string_view kSyntaxBytes = ".^$*+?()[\\]{|}";

}  // namespace

Result<std::string> escapeFixedString(std::string_view text) {
  try {
    std::size_t escapes = 0;
    // Counting the escapes first lets one reserve size the output exactly, so the copy loop never
    // reallocates.
    for (char c : text) escapes += kSyntaxBytes.find(c) != std::string_view::npos;
    std::string escaped;
    escaped.reserve(text.size() + escapes);
    for (char c : text) {
      if (kSyntaxBytes.find(c) != std::string_view::npos) escaped.push_back('\\');
      escaped.push_back(c);
    }
    return escaped;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
