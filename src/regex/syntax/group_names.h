// The names of a pattern's named capture groups, (?<name>...) and
// (?P<name>...), each with its group's number, in the order of their
// opening parentheses. Names are any bytes and are not checked, so two
// groups may share one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvik {

struct NamedGroup {
  std::string name;
  std::uint32_t index = 0;  // the group's number, counted from 1 like every capture
};

using GroupNames = std::vector<NamedGroup>;

}  // namespace sorvik
