// The root collector: every file under a set of roots, as paths only, for
// the walks that read files themselves. Only the skip list, the ignore rules
// and hidden names decide; no pruning list, size cap or content test.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct IgnoreMatcher;

struct CollectedFile {
  std::string rule_path;     // normalised root, '/', path below it
  std::string display_path;  // the root made relative to the current directory, '/', path
  std::string open_path;     // the root, '/', path; the path alone under "."
  std::uint32_t root_index = 0;
  bool is_explicit = false;  // the root itself is this file
};

struct IgnoredFile {
  std::string path;      // its rule_path
  bool by_rule = false;  // an ignore rule dropped it; else its hidden name
};

// The path filter of the search service's walker; the collector passes the
// empty one. Class masks hold fileClassBit values.
struct GlobFilter {
  std::vector<std::string> type_globs;          // the globs of the selected file types
  std::vector<std::string> type_exclude_globs;  // the globs of the rejected file types
  std::vector<std::string> include_globs;
  std::vector<std::string> include_globs_folded;  // matched case-insensitively
  std::vector<std::string> exclude_globs;
  bool any_known_type = false;     // admit any path of a known file type
  bool exclude_all_types = false;  // reject any path of a known file type
  std::uint8_t class_include = 0;  // 0: every class
  std::uint8_t class_exclude = 0;

  // Nothing to test: every path passes.
  bool empty() const {
    return type_globs.empty() && type_exclude_globs.empty() && include_globs.empty() &&
           include_globs_folded.empty() && exclude_globs.empty() && !any_known_type &&
           !exclude_all_types && class_include == 0 && class_exclude == 0;
  }
};

struct CollectFlags {
  bool walked_dir = false;  // a root was a directory, or no root was given
  bool had_error = false;   // something unreadable was skipped (and warned about)
  // Why the listing stopped: the charter refused the run, or descriptors or
  // memory ran out (isWalkShortage), which would have left files out.
  Error refusal = Error::None;
};

// Lists the files under `roots` (the current directory when there are none)
// with a matcher the caller built for them. Roots that are files are listed
// as themselves. Unreadable roots, directories, listings and ignore files
// are warned about and skipped; a refused skip list (see loadSkipList) or a
// shortage of descriptors or memory stops the listing.
CollectFlags collectRootFiles(std::span<const std::string_view> roots, IgnoreMatcher& matcher,
                              std::vector<CollectedFile>& out,
                              std::vector<IgnoredFile>* ignored = nullptr);

// Receives each listed file as the walk meets it.
using CollectedFileSink = std::function<void(CollectedFile&&)>;

// collectRootFiles handing the files over one at a time, in the same order.
CollectFlags collectRootFiles(std::span<const std::string_view> roots, IgnoreMatcher& matcher,
                              const CollectedFileSink& out, std::vector<IgnoredFile>* ignored = nullptr);

// One directory root: `root` as given (normalised), `key` the path rules use.
// The skip list's error, a shortage of descriptors or memory, or None.
Error collectDirFiles(std::string_view root, std::string_view key, std::uint32_t root_index,
                     IgnoreMatcher& matcher, std::vector<CollectedFile>& out,
                     std::vector<IgnoredFile>* ignored, bool& had_error);

// An include glob matches (and no exclude glob does).
bool passesGlobFilters(const GlobFilter& filter, std::string_view path);
// passesGlobFilters, or a selected type's glob, or with any_known_type any
// type's glob.
bool pathSelected(const GlobFilter& filter, std::string_view path);
// Some glob of some file type matches.
bool matchesKnownFileType(std::string_view path);

// The walker's verdict on a file path (leading "./" pairs dropped): exclude
// globs reject; include globs, when given, decide alone; then type
// excludes, the class-exclude mask and the exclude-all-types switch reject;
// with no type, class or any-type selection everything else passes;
// otherwise a selected type's glob, the path's class in the class-include
// mask, or, with any_known_type, any type's glob admits it.
bool admitWalkPath(const GlobFilter& filter, std::string_view path);

}  // namespace sorvik
