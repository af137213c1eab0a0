// The working state of one pattern parse, shared by the parser, its escape
// readers and the bracket classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/result.h"
#include "regex/syntax/class_ranges.h"
#include "regex/syntax/group_names.h"
#include "regex/syntax/regex_arena.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// Groups and bracket classes nest by recursion; deeper nesting than this
// is refused, so no pattern can run the parser off its stack.
inline constexpr std::uint32_t kMaxRegexNesting = 1000;

// Bracket class items and set operations cost the sizes of the lists they
// touch; a class (nested ones included) whose work passes this many ranges
// is refused, so a long chain of `~~` cannot take quadratic time. A pattern
// of many classes pays for each on its own, linearly in its text.
inline constexpr std::uint64_t kMaxClassWork = std::uint64_t{1} << 22;

struct ParseState {
  std::string_view text;
  std::size_t position = 0;
  RegexArena* arena = nullptr;
  GroupNames* names = nullptr;  // named groups are recorded only when given
  std::uint32_t captures = 0;
  std::uint32_t depth = 0;  // open groups and bracket classes
  std::uint64_t class_work = 0;  // of the outermost open bracket class
  // The scoped flags; whole_buffer never changes during a parse.
  bool dot_all = false;
  bool whole_buffer = false;
  bool ignore_case = false;
  bool unicode = false;
  bool extended = false;

  bool atEnd() const { return position >= text.size(); }
  std::size_t remaining() const { return text.size() - position; }
  // The byte at the position plus `ahead`, or 0 past the end: callers test
  // remaining() first wherever a NUL in the text could mean something.
  unsigned char peek(std::size_t ahead = 0) const {
    return position + ahead < text.size() ? static_cast<unsigned char>(text[position + ahead]) : 0;
  }
  bool startsWith(std::string_view prefix) const { return text.substr(position).starts_with(prefix); }
  ClassFlags classFlags() const { return {ignore_case, whole_buffer}; }

};

// Enters one level of group or class nesting; BadPattern past the bound.
inline Error enterNesting(ParseState& state) {
  if (state.depth >= kMaxRegexNesting) return Error::BadPattern;
  ++state.depth;
  return Error::None;
}

}  // namespace sorvik
