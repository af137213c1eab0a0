// The ignore state of a walk. A single-threaded walker builds one
// IgnoreMatcher, sets `root_depth` for each root, calls loadDirIgnoreFiles for
// every directory it enters (the root first) and asks isIgnored for every
// entry. Parallel walkers share a read-only matcher and keep, per directory
// they list, a chain of IgnoreFrame records (pushIgnoreFrame) whose rules
// outrank the matcher's levels (isIgnoredInStack).
//
// Precedence: the deeper directory wins, within a directory the later rule,
// and a '!' rule re-includes. Git sources count only inside a repository and
// not above the innermost repository top. Hidden names are skipped unless a
// rule re-includes them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/skip_list.h"
#include "corpus/ignore_rules.h"
#include "corpus/walk_warnings.h"

namespace sorvik {

// The builder's switches. Every walk of the program passes the default.
struct WalkOptions {
  std::vector<std::string> ignore_files;  // explicit ignore files
  bool hidden = false;             // hidden names are walked
  bool no_ignore = false;          // no ignore file of any kind (explicit ones aside)
  bool no_ignore_vcs = false;      // no .gitignore, global excludes, info/exclude
  bool no_ignore_dot = false;      // no .ignore, .vokaignore
  bool no_ignore_parent = false;   // no ignore files above the current directory
  bool no_ignore_exclude = false;  // no info/exclude
  bool no_ignore_global = false;   // no global excludes file
  bool no_ignore_files = false;    // `ignore_files` not read
  bool no_require_git = false;     // git sources count outside a repository too
  bool ignore_case = false;        // rules match ASCII case-insensitively
  // The directory names no walk enters; nullptr: the process's skip list.
  const SkipList* skip_list = nullptr;
};

struct IgnoreMatcher {
  IgnoreMatcher() = default;
  IgnoreMatcher(IgnoreMatcher&&) = default;  // map nodes, and so the level sets' rules, stay put
  IgnoreMatcher& operator=(IgnoreMatcher&&) = default;
  IgnoreMatcher(const IgnoreMatcher&) = delete;
  IgnoreMatcher& operator=(const IgnoreMatcher&) = delete;

  WalkOptions options;
  // Directory key (relative, no "./"; "" = current directory) -> its rules in order.
  std::unordered_map<std::string, std::vector<IgnoreRule>, StringKeyHash, std::equal_to<>>
      rules_by_dir;
  std::unordered_set<std::string, StringKeyHash, std::equal_to<>> loaded_dirs;
  std::unordered_set<std::string, StringKeyHash, std::equal_to<>> repo_tops;  // keys holding .git
  std::uint64_t root_depth = 0;  // components of the root being walked
  IgnoreRuleSet level_set_all;   // the "" level, all rules
  IgnoreRuleSet level_set_plain; // the "" level without git_only rules
  bool git_enabled = false;
  bool dot_ignore_enabled = false;
  // Ignore files present but not read (too large, unreadable), for the walk
  // to report: their rules are missing from its answer.
  std::vector<WalkSkip> unread_files;
};

// How much of a path lies at or above its innermost repository top.
struct RepoTop {
  std::uint64_t prefix_len = 0;
  bool found = false;
};

// Builds the matcher for a walk over `roots` from the current directory:
// explicit files, the git context (repository, global excludes, parents'
// ignore files, info/exclude), the current directory's and the roots'
// intermediate directories' ignore files. Unreadable sources contribute
// nothing: a missing or unreadable explicit file is warned about, any other
// source present but unread is noted in `unread_files`.
IgnoreMatcher buildIgnoreMatcher(const WalkOptions& options,
                                 std::span<const std::string_view> roots);

// Reads a directory's ignore files once (and notes a .git there). `dir` is
// where to read, `key` the level the rules belong to.
void loadDirIgnoreFiles(IgnoreMatcher& matcher, std::string_view dir, std::string_view key);
// The same through an open directory, at any depth.
void loadDirIgnoreFiles(IgnoreMatcher& matcher, const Directory& dir, std::string_view key);

// A repository's info/exclude, through a worktree's .git file and commondir.
void loadRepoExclude(IgnoreMatcher& matcher, std::string_view top, std::string_view key);

// Appends the rules of an ignore text under the directory's key.
void parseIgnoreText(IgnoreMatcher& matcher, std::string_view text, std::string_view directory,
                     std::string_view rebase_prefix, bool git_only);

RepoTop repoTopPrefix(const IgnoreMatcher& matcher, std::string_view path);

// The rules of one level keyed `key`, each match overwriting `decision`.
void matchDirIgnoreRules(const IgnoreMatcher& matcher, std::string_view key,
                         std::string_view path, bool is_dir, std::uint64_t min_depth,
                         IgnoreDecision& decision, bool skip_git);

// Every level from the current directory down to the path's parent.
IgnoreDecision ignoreDecision(const IgnoreMatcher& matcher, std::string_view path, bool is_dir,
                              std::uint64_t min_depth, RepoTop top);

// The walk's question for one entry (`name` its last component), with the
// matcher's root_depth as minimum depth. `force_include` overrides an ignore
// rule; `hidden_ok` admits hidden names the rules leave undecided.
bool isIgnored(const IgnoreMatcher& matcher, std::string_view path, bool is_dir,
               std::string_view name, bool force_include = false, bool hidden_ok = false);

// One directory of a parallel walker's ignore stack; immutable once made.
struct IgnoreFrame {
  IgnoreFrame() = default;
  IgnoreFrame(const IgnoreFrame&) = delete;  // the sets borrow `rules`
  IgnoreFrame& operator=(const IgnoreFrame&) = delete;

  const IgnoreFrame* parent = nullptr;
  std::vector<IgnoreRule> rules;
  std::string base_dir;
  IgnoreRuleSet set_all;
  IgnoreRuleSet set_plain;  // without git_only rules
  bool has_git = false;     // holds .git and git sources are on
};

// Owns the frames one worker made. Frames stay valid, and may be handed to
// other workers' jobs, until the store is dropped.
class IgnoreFrameStore {
 public:
  IgnoreFrame& make();

  // Ignore files the frames could not read, as IgnoreMatcher::unread_files.
  std::vector<WalkSkip> unread_files;

 private:
  std::vector<std::unique_ptr<IgnoreFrame>> frames_;
};

// Which ignore sources a directory's listing showed.
struct DirIgnorePresence {
  bool gitignore = false;
  bool ignore = false;
  bool vokaignore = false;
  bool git = false;
};

// loadDirIgnoreFiles through an open directory whose listing showed
// `present`: the sources it lacks are not asked for.
void loadDirIgnoreFiles(IgnoreMatcher& matcher, const Directory& dir, std::string_view key,
                        DirIgnorePresence present);

// The frame for a directory: a new one when it yields rules or holds .git
// (with git on), else `parent` itself. `dir` is where to read, `base` the
// rules' directory.
const IgnoreFrame* pushIgnoreFrame(const IgnoreMatcher& matcher, IgnoreFrameStore& store,
                                   const IgnoreFrame* parent, const Directory& dir,
                                   std::string_view base, DirIgnorePresence present);

RepoTop ignoreStackRepoTop(const IgnoreMatcher& matcher, const IgnoreFrame* innermost,
                           std::string_view path);

// Continues `decision` (from ignoreDecision) through the frames, outermost
// first, so frames outrank the matcher's levels.
void ignoreStackDecision(const IgnoreMatcher& matcher, const IgnoreFrame* innermost,
                         std::uint64_t min_depth, std::string_view path, bool is_dir,
                         RepoTop top, IgnoreDecision& decision);

// isIgnored for a parallel walker: matcher levels, then the frames.
bool isIgnoredInStack(const IgnoreMatcher& matcher, const IgnoreFrame* innermost,
                      std::uint64_t min_depth, std::string_view path, bool is_dir,
                      std::string_view name, bool force_include = false,
                      bool hidden_ok = false);

}  // namespace sorvik
