/*
 * Appends numbers as text to a string: unsigned integers digit by digit without a locale,
 * fixed-point doubles through snprintf.
 */
#include "platform/number_text.h"

#include <algorithm>
#include <cstdio>

namespace sorvik {

void appendUnsignedDecimal(std::string& out, std::uint64_t value) {
  // Twenty places hold the largest 64-bit value; digits come out least significant first and are
  // appended in reverse, and the do-while gives "0" for zero.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

void appendFixed(std::string& out, double value, int decimals) {
  char text[400];  // room for any double in fixed notation
  int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // n is the length snprintf wanted, so it is clamped to what the buffer actually holds.
  if (n > 0) out.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

}  // namespace sorvik
