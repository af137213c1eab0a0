// What a warm corpus answers from besides its files: its project's place
// (state directory, project root, the corpus directory's place below it,
// whether the state directory's files describe this tree), the skip list of
// that project, the paths of the state files the kiln reads, and the
// environment's switches its searches use. Resolved once, where the corpus
// is anchored, when it is opened, and kept with it: two corpora in one
// process each answer from their own project, and a search reads nothing
// of the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/skip_list.h"
#include "config/state_dir.h"
#include "corpus/ignore_matcher.h"

namespace sorvik {

// Walkers of the reconcile walk at most, whatever VOKA_WORKERS asks for:
// each is a thread started on every search.
inline constexpr std::uint32_t kMaxReconcileWorkers = 1'024;

struct CorpusSettings {
  // VOKA_WORKERS, the reconcile walk's walkers, read untrimmed (digits, an
  // optional leading '+', '_' between digits; 0 counts as 1), at most
  // kMaxReconcileWorkers.
  std::optional<std::uint32_t> workers;
  bool one_pass_postings = false;        // VOKA_NO_KILN set (empty counts)
  bool no_cover = false;                 // VOKA_NO_COVER
  bool no_crest = false;                 // VOKA_NO_CREST
};

struct CorpusProject {
  ProjectPlace place;
  SkipList skip_list;
  std::string shard_path;     // the content shard in the state directory
  std::string pair_gen_path;  // the generation pointer "pair.gen" there
  CorpusSettings settings;
};

// The switches as the environment holds them now.
CorpusSettings readCorpusSettings();

// The project of the directory the calling thread's relative paths start
// from, and the environment's switches, as they are now. Allocation
// failures throw std::bad_alloc.
CorpusProject resolveCorpusProject();

// The walk options of every walk of the corpus: the defaults, with the
// project's skip list (which must outlive the walk).
WalkOptions corpusWalkOptions(const CorpusProject& project);

}  // namespace sorvik
