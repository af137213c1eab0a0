// The indented label line of text answers: a family member in `echoes`, an
// exemplar in `quote`.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// Appends two blanks, the label's display form and a newline.
void writeLabelLine(std::string& out, std::string_view label);

}  // namespace sorvik
