/*
 * Each helper compiles a new std::regex from `pattern` on every call, so a malformed pattern
 * throws std::regex_error at that call and nothing is cached between calls.
 */
#include "support/std_regex.h"

#include <regex>

namespace sorvik::testing {

bool regexMatches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool regexFinds(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

std::string regexReplaced(const std::string& text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

}  // namespace sorvik::testing
