// What a verb's front end receives and returns.
#pragma once

#include <span>
#include <string_view>

#include "platform/error.h"

namespace sorvik {

// A verb's entry point: the arguments after the verb name, every
// "--no-config" removed. Returns Error::None or the error main prints.
using VerbArgs = std::span<const std::string_view>;
using VerbHandler = Error (*)(VerbArgs args);

}  // namespace sorvik
