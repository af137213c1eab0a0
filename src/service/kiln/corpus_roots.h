// The roots of a warm corpus, resolved once when it is loaded: each root's
// canonical path and the form the walks spell its files with, the roots
// that name a directory another root names already dropped, and whether a
// root lies inside another. When one does, the files under both would be
// walked twice; every walk of the corpus then keeps each file once, under
// the first root (in the order given) that reaches it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct CorpusRoots {
  std::vector<std::string> given;      // the roots kept, as given, in order
  std::vector<std::string> canonical;  // per root: links resolved, absolute; empty when unresolved
  std::vector<std::string> spelled;    // per root: the prefix of its files' paths (normalizeRoot)
  // Some root is a directory that holds another root: the walks keep each
  // file once.
  bool nested = false;
};

// Resolves `roots` relative to the current directory (none: the current
// directory, which nothing else can overlap). A root naming the same file
// or directory as an earlier one is dropped. `strict` (serviceOpen): every
// root must exist and open, as a directory or as a regular file; the first
// that does not is the answer (InvalidArgument for a root that is neither),
// and OutOfMemory. Not strict: a root that cannot be resolved is kept as
// given, for the walk to warn about, and overlaps no other.
Result<CorpusRoots> resolveCorpusRoots(std::span<const std::string_view> roots, bool strict);

// The roots as the walks take them.
std::vector<std::string_view> rootViews(const CorpusRoots& roots);

// Which of `count` walked paths (path(i), as the walks spell them) repeat a
// file an earlier root already reaches: each file reached through nested
// roots is kept once, under the lowest-numbered root that reaches it, so the
// choice is the same whatever order the walk listed in. All false when no
// root is nested. Throws std::bad_alloc.
std::vector<bool> repeatedFiles(const CorpusRoots& roots, std::size_t count,
                                const std::function<std::string_view(std::size_t)>& path);

// Drops from `paths` those repeatedFiles names, keeping the order.
void keepEachFileOnce(const CorpusRoots& roots, std::vector<std::string>& paths);

}  // namespace sorvik
