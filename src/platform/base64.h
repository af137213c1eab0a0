// Base64 with the standard alphabet and "=" padding, no line breaks: how
// bytes that are not text travel inside a JSON string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik {

// The length of the encoding of `length` bytes: four characters for every
// three bytes begun.
constexpr std::uint64_t base64Length(std::uint64_t length) { return (length + 2) / 3 * 4; }

// Appends the encoding of the bytes.
void appendBase64(std::string& out, std::string_view bytes);

}  // namespace sorvik
