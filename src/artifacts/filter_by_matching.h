// The --matching file filter: the exact pattern engine runs first and the
// verbs reason only inside what it admits. The patterns are compiled into
// one pattern set, every loaded file is tested against it once, and a file
// is kept when any pattern matches in it (or, with `match_all`, every one),
// with the mask of the patterns that did.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "corpus/corpus_load.h"
#include "match/muster/muster.h"
#include "match/muster/muster_scratch.h"
#include "platform/result.h"

namespace sorvik {

inline constexpr std::size_t kMaxMatchingPatterns = 64;  // one bit each in a mask

struct MatchingSpec {
  std::vector<std::string_view> patterns;  // in command-line order; must outlive the scope
  std::uint64_t context_lines = 3;         // -C: for the callers that cut windows
  bool match_all = false;
  bool fixed_strings = false;
  bool ignore_case = false;
  // The patterns compiled by the caller, which then reports their errors
  // itself; compiled by the filter when absent.
  std::shared_ptr<const Muster> muster;
};

struct MatchingScope {
  std::shared_ptr<const Muster> muster;
  LoadedCorpus corpus;                 // every file searched; an id is an index into it
  std::vector<std::uint32_t> matched;  // kept file ids, ascending
  std::vector<std::uint64_t> masks;    // per kept file: bit i when pattern i matched
  std::uint64_t pattern_count = 0;
};

// The patterns as one pattern set: each a fixed string under -F, caseless
// under -i, Unicode on. TooManyPatterns beyond 64, InvalidArgument for
// none, else the errors of the pattern-set build (Unsupported, BadPattern,
// OutOfMemory, ...).
Result<Muster> compileMatchingPatterns(const MatchingSpec& spec);

// Loads the corpus under the roots (the corpus roots when there is none)
// and keeps the files the patterns admit, testing them on up to
// `processors` threads; the kept files and masks do not depend on it.
// Errors: those of compileMatchingPatterns when the request carries no
// compiled set, of root resolution and of the corpus load, and OutOfMemory.
Result<MatchingScope> filterByMatching(std::span<const std::string_view> roots, const MatchingSpec& spec);
Result<MatchingScope> filterByMatching(std::span<const std::string_view> roots, const MatchingSpec& spec,
                                       unsigned processors);

// The mask of the patterns that match somewhere in the text, one test per
// pattern over the whole text (the literal tier and the union pattern turn
// most files away first).
Result<std::uint64_t> matchingMask(const Muster& muster, std::string_view text, MusterScratch& scratch,
                                   std::vector<std::uint32_t>& ids);

// Per text its mask, the texts shared out in runs among up to `processors`
// threads, each with its own scratch.
Result<std::vector<std::uint64_t>> matchingMasks(const Muster& muster, std::span<const std::string_view> texts,
                                                 unsigned processors);

void deinitMatchingScope(MatchingScope& scope);

}  // namespace sorvik
