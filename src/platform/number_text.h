// Numbers as text, appended to a buffer without a locale and, for the
// decimal, without allocating beyond the buffer's own growth.
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {

void appendUnsignedDecimal(std::string& out, std::uint64_t value);
// The value with exactly `decimals` digits after the point ("%.*f").
void appendFixed(std::string& out, double value, int decimals);

}  // namespace sorvik
