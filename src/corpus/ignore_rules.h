// Ignore-file lines: parsing, the compiled per-level rule sets, and the test
// of one rule against a walked path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corpus/glob.h"
#include "platform/dir_listing.h"
#include "platform/result.h"

namespace sorvik {

// Every ignore source is read whole only when smaller than this.
inline constexpr std::uint64_t kIgnoreFileLimit = 1'048'576;

// Hash for maps keyed by std::string that are probed with string_views.
struct StringKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct IgnoreRule {
  std::string pattern;   // the glob after compileIgnorePattern
  std::string base_dir;  // key of the ignore file's directory ("" = current)
  bool negated = false;  // '!': a match re-includes
  bool anchored = false; // matched against the path below base_dir, not the basename
  bool dir_only = false; // trailing '/': directories only
  bool git_only = false; // from a git source; dropped above the innermost repository
  // `pattern` compiled, when it holds a glob byte; a plain text matches
  // itself only, and every walk parses its ignore files again.
  std::optional<GlobPattern> glob;

  // Sets `pattern` and compiles it.
  void setPattern(std::string pattern_text);
  bool patternMatches(std::string_view text) const { return glob ? glob->matches(text) : text == pattern; }
};

// The decision on a path: every matching rule overwrites it with
// (not negated, decided).
struct IgnoreDecision {
  bool ignore = false;
  bool decided = false;
};

// One line without its line break. Nothing for blank lines, comments, a lone
// "!" or "/", and anchored lines that do not lie under a non-empty
// `rebase_prefix` (which is then dropped from the pattern). The pattern is
// returned as written, before compileIgnorePattern.
std::optional<IgnoreRule> parseIgnoreLine(std::string_view line, std::string_view base_dir,
                                          std::string_view rebase_prefix);

// Runs of two or more '*' that are not a whole path component become one '*'.
std::string compileIgnorePattern(std::string_view pattern);

// Splits an ignore text at '\n' (dropping trailing '\r'), parses each line and
// appends the compiled rules in file order with `git_only` set as given.
void appendIgnoreRules(std::vector<IgnoreRule>& rules, std::string_view text,
                       std::string_view base_dir, std::string_view rebase_prefix, bool git_only);

// A regular file read whole when it is smaller than `limit` bytes. Anything
// else (missing, a directory, a pipe or device, too large) is an error:
// StreamTooLong for a file of `limit` bytes or more.
Result<std::string> readBoundedFile(std::string_view path, std::uint64_t limit);

// The same for the entry `name` of an open directory (a link is followed), so
// that a walk reads ignore files however deep it is.
Result<std::string> readBoundedFile(const Directory& dir, std::string_view name,
                                    std::uint64_t limit);

// Why an ignore source was not read, as a walk reports it: None when there
// is no such file (missing, or a directory); else the read's error
// (StreamTooLong for 1 MiB or more, AccessDenied, ...).
Error unreadIgnoreFile(Error read_error);

// Appends the rules of the ignore file `name` in `dir` (base_dir as given, no
// re-base); a file that cannot be read, or of 1 MiB or more, adds nothing.
// Answers unreadIgnoreFile of the read.
Error readIgnoreFileRules(std::vector<IgnoreRule>& rules, const Directory& dir,
                          std::string_view name, std::string_view base_dir, bool git_only);

// One rule against a path. Below a non-empty base the path must continue
// under it; otherwise the path needs at least `min_depth` '/' bytes.
bool matchIgnoreRule(bool fold, std::uint64_t min_depth, const IgnoreRule& rule,
                     std::string_view path, bool is_dir);

// The latest index of a rule under one key, split by dir_only.
struct RuleSlot {
  std::optional<std::uint32_t> last_any;
  std::optional<std::uint32_t> last_dir;
};

// Rule slots by literal key. Every path of a walk is probed, and most match
// no key: a bit per class of key (length, first and last byte) turns most of
// them away before any hashing.
class RuleKeys {
 public:
  RuleSlot& slot(std::string_view key);
  // Keeps the latest rule of `key` in `best` (dir_only ones for directories).
  void lookUp(std::string_view key, bool is_dir, std::optional<std::uint32_t>& best) const;
  bool empty() const { return slots_.empty(); }

 private:
  static std::size_t classOf(std::string_view key);
  std::unordered_map<std::string, RuleSlot, StringKeyHash, std::equal_to<>> slots_;
  std::array<std::uint64_t, 64> classes_{};
};

// The rules of one level compiled for matching many paths: literal names,
// literal anchored paths and "*.ext" rules by key, the rest as globs tried
// from the latest down. Borrows `rules`: the list must outlive the set and
// stay unchanged.
struct IgnoreRuleSet {
  std::span<const IgnoreRule> rules;
  RuleKeys by_basename;
  RuleKeys by_path;
  RuleKeys by_extension;
  // A glob rule with the bytes its target may begin and end with.
  struct GlobRule {
    std::uint32_t index = 0;
    GlobPattern::ByteBits first;
    GlobPattern::ByteBits last;
  };
  std::vector<GlobRule> glob_rules;  // ascending
  bool valid = false;
};

// Indices stay those of the full list; `skip_git` leaves git_only rules out.
IgnoreRuleSet compileIgnoreRuleSet(std::span<const IgnoreRule> rules, bool skip_git);

// The highest index of a rule matching `path` (relative to the level, no
// leading "./"), or nothing. No depth test and no case folding.
std::optional<std::uint32_t> matchIgnoreRuleSet(const IgnoreRuleSet& set, std::string_view path,
                                                 bool is_dir);

}  // namespace sorvik
