/*
 * Names each Error through a table built from the same member list as the enum, so a member's
 * index equals its value. Maps a thrown standard exception onto an Error.
 */
#include "platform/error.h"

#include <new>

#include <array>

namespace sorvik {

std::string_view errorName(Error error) {
  static constexpr std::array names = {
      std::string_view("None"),
#define SORVIK_ERROR_NAME(name) std::string_view(#name),
      SORVIK_ERRORS(SORVIK_ERROR_NAME)
#undef SORVIK_ERROR_NAME
  };
  auto index = static_cast<std::size_t>(error);
  return index < names.size() ? names[index] : std::string_view("Unexpected");
}

Error errorOfException(const std::exception& thrown) {
  return dynamic_cast<const std::bad_alloc*>(&thrown) != nullptr ? Error::OutOfMemory : Error::Unexpected;
}

}  // namespace sorvik
