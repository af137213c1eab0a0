// ECMAScript regular expressions of the standard library, for tests that
// check text with varying parts (times, sizes). <regex> is costly to compile
// under the sanitizers, so it is compiled once, here, rather than in every
// test that reads a line this way.
#pragma once

#include <string>

namespace sorvik::testing {

// Whether `pattern` matches the whole of `text`.
bool regexMatches(const std::string& text, const std::string& pattern);
// Whether `pattern` matches somewhere in `text`.
bool regexFinds(const std::string& text, const std::string& pattern);
// `text` with every match of `pattern` replaced by `with`.
std::string regexReplaced(const std::string& text, const std::string& pattern, const std::string& with);

}  // namespace sorvik::testing
