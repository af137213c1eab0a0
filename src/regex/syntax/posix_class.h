// The POSIX class names of bracket classes ([:alpha:] and friends) as byte
// sets. Names are matched exactly, case included.
#pragma once

#include <optional>
#include <string_view>

#include "regex/syntax/byte_set.h"

namespace sorvik {

// The bytes of a POSIX class, or none for an unknown name.
std::optional<ByteSet> posixClassBytes(std::string_view name);

}  // namespace sorvik
