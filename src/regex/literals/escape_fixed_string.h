// A fixed string as a pattern of the engine's syntax that matches exactly
// that string: every byte the syntax gives a meaning gets a backslash.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace sorvik {

// A backslash before each of . ^ $ * + ? ( ) [ \ ] { | } and nothing else
// ('-' and '/' mean nothing outside a class). OutOfMemory is the one error.
Result<std::string> escapeFixedString(std::string_view text);

}  // namespace sorvik
