// Whether a compiled pattern matches a buffer. The drivers own the order
// in which a pattern's engines are tried: cheap exact answers first (an
// empty-free match-all, the literal searcher), the NFA last. An engine
// answers match, no match or cannot tell, and only the last always
// answers. Engines the compiler does not build yet have no step here.
// Nothing allocates: the working memory is the caller's scratch, built
// for the same pattern. A line is a maximal run of bytes without '\n';
// the '\n' belongs to no line. Once the scratch's stop is reached every
// test answers no match; scanStopped() tells that from a real answer.
#pragma once

#include <span>

#include "match/drivers/search_scratch.h"
#include "match/nfa/engine_scratch.h"
#include "regex/compiled_pattern.h"
#include "regex/compiled_regex.h"

namespace sorvik {

// Whether some line of the buffer matches. With `final_empty_line` an
// empty buffer is one empty line, and so is the text after a final '\n';
// without it neither exists.
bool matchDocument(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> buffer,
                   bool final_empty_line);

// Whether the window, taken as one text, matches.
bool matchWindow(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> window);

// Whether some line of the buffer matches (no line after a final '\n').
bool testPatternLines(const CompiledPattern& pattern, SearchScratch& scratch, std::span<const std::uint8_t> buffer);

// Whether the pattern matches anywhere in the buffer: line by line for a
// line-oriented regex (the text after a final '\n' is a line here), else
// over the buffer as one text.
bool isMatch(const CompiledPattern& pattern, SearchScratch& scratch, std::span<const std::uint8_t> buffer);

}  // namespace sorvik
