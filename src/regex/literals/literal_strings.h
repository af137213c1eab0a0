// A list of owned byte strings, as compiled records keep their literals.
#pragma once

#include <string>
#include <vector>

namespace sorvik {

using LiteralStrings = std::vector<std::string>;

}  // namespace sorvik
