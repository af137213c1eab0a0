// The corpus walk of the warm corpus: every admitted file under the roots,
// with the corpus's walk options, and the files the walk met but left out.
// The kiln load and the scope check's rebuild of the excluded list share it,
// so both spell paths as the root collector does ("src/", "./src" and "src"
// give "src/a.c"; "." and no root give "a.c").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/root_collector.h"
#include "platform/result.h"
#include "service/kiln/corpus_project.h"

namespace sorvik {

// A file the walk met in a walked directory but did not admit: `by_rule`
// when an ignore rule dropped it, else its hidden name did.
using ExcludedFile = IgnoredFile;

struct CorpusWalk {
  std::vector<std::string> paths;  // admitted files, in walk order
  std::vector<ExcludedFile> excluded;
  bool had_error = false;  // something unreadable was skipped (and warned about)
};

// Walks `roots` (the current directory when there are none), keeping out
// of the directories on the project's skip list. Exhausted memory throws
// std::bad_alloc.
Result<CorpusWalk> walkCorpusRoots(std::span<const std::string_view> roots, const CorpusProject& project,
                                   bool want_excluded);

}  // namespace sorvik
