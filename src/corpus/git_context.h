// What the walks need to know of git without running it: where a repository
// is (a ".git" directory or file), its git directory through a worktree's
// indirection, and the user's global excludes file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

// Limit on a ".git" file and a "commondir" file.
inline constexpr std::uint64_t kGitPointerFileLimit = 4'096;
// The repository search climbs the current directory and this many parents less one.
inline constexpr int kRepoClimbLevels = 64;

// `dir` (empty = current directory) holds a ".git" directory, or a ".git"
// file under 4 KiB (a worktree or submodule).
bool hasDotGit(std::string_view dir);

// The git directory whose info/exclude serves the repository at `top`: its
// ".git" directory, or for a ".git" file the common directory named by the
// git directory's "commondir". Nothing when it cannot be told.
std::optional<std::string> repoExcludeGitDir(std::string_view top);

// The value of the first "excludesfile = value" line of a git config text
// (key case-insensitive, any section); quotes and blanks around it dropped,
// no blank inside.
std::optional<std::string_view> findExcludesFile(std::string_view config_text);

// A leading "~" (alone or before '/') becomes HOME when HOME is set; any
// other '~' is kept.
std::string expandHomePath(std::optional<std::string_view> home, std::string_view path);

// The global excludes file from HOME and XDG_CONFIG_HOME, or nothing.
std::optional<std::string> globalExcludesPath();

}  // namespace sorvik
