/*
 * Releases what compiled records own ahead of their destruction. Each container is swapped with an
 * empty one, so its storage is freed and not only cleared. The owned regexes are emptied in depth
 * and then destroyed.
 */
#include "regex/compiled_teardown.h"

#include <utility>

namespace sorvik {

namespace {

// Clearing keeps a container's capacity; a swap with an empty one frees it.
template <class T>
void release(T& owned) {
  // The temporary takes the old storage and frees it when it goes out of scope.
  T().swap(owned);
}

}  // namespace

void deinitCompiledRegex(CompiledRegex& regex) {
  regex.searcher.reset();
  release(regex.searcher_literals);
  regex.required_finder = {};
  regex.line_finder = {};
  release(regex.folded_needle);
  release(regex.line_needle);
  release(regex.program.instructions);
  release(regex.required_literal);
  release(regex.alternatives);
  release(regex.complete_literals);
}

void deinitCompiledPattern(CompiledPattern& pattern) {
  if (pattern.regex) {
    deinitCompiledRegex(*pattern.regex);
    // A null pointer is skipped, so a second call releases nothing more.
    pattern.regex.reset();
  }
  if (pattern.prefilter) {
    deinitCompiledRegex(*pattern.prefilter);
    pattern.prefilter.reset();
  }
  release(pattern.pcre_literal);
  release(pattern.pcre_needles);
  pattern.pcre_code = Pcre2Pattern();
  // Cleared because neither `regex` nor `pcre_code` is set any longer.
  pattern.compiled = 0;
  release(pattern.escaped_text);
  release(pattern.folded_needle);
  release(pattern.case_variants);
}

}  // namespace sorvik
