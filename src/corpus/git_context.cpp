/*
 * Reads just enough of git's own files to locate a repository and its excludes, without running
 * git. hasDotGit looks for a ".git" entry. repoExcludeGitDir follows a ".git" pointer file through
 * its "gitdir:" line and then the git directory's "commondir". globalExcludesPath looks for an
 * excludesfile line in ~/.gitconfig, then in the XDG (or ~/.config) git config, and otherwise
 * falls back to git/ignore there. Each file is read under a size bound and scanned line by line,
 * paths inside git files resolve against the directory holding them, and "~" expands from HOME.
 */
#include "corpus/git_context.h"

#include "corpus/glob.h"
#include "corpus/ignore_rules.h"
#include "platform/paths.h"
#include "platform/environment.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

std::string_view firstLine(std::string_view text) {
  // Without a newline the whole text is the line; trailing '\r' bytes are dropped so CRLF files
  // read the same.
  std::string_view line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A path written in a git file is relative to the directory that holds it.
std::string resolveFrom(std::string_view dir, std::string_view path) {
  return isAbsolutePath(path) ? std::string(path) : joinDirName(dir, path);
}

std::optional<std::string_view> excludesValueOfLine(std::string_view line) {
  constexpr std::string_view kKey = "excludesfile";
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  // The key is compared case-folded, so "ExcludesFile" counts, and at least one byte must follow
  // it, so a bare key line is refused.
  if (line.size() <= kKey.size() || !equalsFoldedAscii(line.substr(0, kKey.size()), kKey))
    return std::nullopt;
  line.remove_prefix(kKey.size());
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() != '=') return std::nullopt;
  std::string_view value = trimBlanks(line.substr(1));
  if (value.empty()) return std::nullopt;
  // One quote is stripped from each end on its own, with the blanks inside it: excludesfile = "
  // ~/x " gives ~/x.
  if (value.front() == '"') value = trimBlanks(value.substr(1));
  if (!value.empty() && value.back() == '"') value = trimBlanks(value.substr(0, value.size() - 1));
  if (value.empty()) return std::nullopt;
  // A value with an inner blank is refused rather than cut at the blank.
  for (char c : value)
    if (isBlank(c)) return std::nullopt;
  return value;
}

std::optional<std::string> excludesFromConfig(const std::string& config_path,
                                              std::optional<std::string_view> home) {
  auto text = readBoundedFile(config_path, kIgnoreFileLimit);
  if (!text) return std::nullopt;
  auto value = findExcludesFile(*text);
  if (!value) return std::nullopt;
  // The value views into *text, so the expansion must copy it into a new string before text dies
  // at return.
  return expandHomePath(home, *value);
}

}  // namespace

bool hasDotGit(std::string_view dir) {
  const std::string path = joinDirName(dir, ".git");
  auto st = statPath(path);
  if (!st) return false;
  if (st->kind == FileKind::Directory) return true;
  // A ".git" that is not a directory marks a repository only if it reads within
  // kGitPointerFileLimit.
  return readBoundedFile(path, kGitPointerFileLimit).ok();
}

std::optional<std::string> repoExcludeGitDir(std::string_view top) {
  const std::string dot_git = joinDirName(top, ".git");
  if (isDirectory(dot_git)) return dot_git;
  auto pointer = readBoundedFile(dot_git, kGitPointerFileLimit);
  if (!pointer) return std::nullopt;
  std::string_view line = firstLine(*pointer);
  constexpr std::string_view kGitdir = "gitdir: ";
  // Any other first line, including one with leading blanks, means the pointer cannot be followed.
  if (!line.starts_with(kGitdir)) return std::nullopt;
  std::string_view value = line.substr(kGitdir.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  const std::string git_dir = resolveFrom(top, value);
  // Only a linked worktree names a common directory; a submodule's git
  // directory has none and gets no excludes.
  auto common = readBoundedFile(joinDirName(git_dir, "commondir"), kGitPointerFileLimit);
  if (!common) return std::nullopt;
  std::string_view common_line = firstLine(*common);
  // An empty commondir line names nothing; a relative one such as "../.." is resolved against the
  // linked git directory.
  if (common_line.empty()) return std::nullopt;
  return resolveFrom(git_dir, common_line);
}

std::optional<std::string_view> findExcludesFile(std::string_view config_text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = config_text.find('\n', start);
    std::string_view line = config_text.substr(
        start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line that parses wins, and later excludesfile lines in the same text are never
    // seen.
    if (auto value = excludesValueOfLine(line)) return value;
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
}

std::string expandHomePath(std::optional<std::string_view> home, std::string_view path) {
  if (!home || path.empty() || path.front() != '~') return std::string(path);
  if (path.size() == 1) return std::string(*home);
  if (path[1] != '/') return std::string(path);  // "~user/..." is not ours to expand
  const std::string_view rest = path.substr(2);
  // When HOME already ends in '/', the rest is appended directly: HOME "/h/" and "~/a" give
  // "/h/a".
  if (!home->empty() && home->back() == '/') return std::string(*home) + std::string(rest);
  return joinDirName(*home, rest);
}

std::optional<std::string> globalExcludesPath() {
  const std::optional<std::string_view> home = getEnv("HOME");
  std::optional<std::string_view> xdg = getEnv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, so the ~/.config fallback applies.
  if (xdg && xdg->empty()) xdg.reset();
  if (home) {
    // ~/.gitconfig is tried first; the XDG config gets a turn only when it is missing or names no
    // excludesfile.
    if (auto found = excludesFromConfig(joinDirName(*home, ".gitconfig"), home)) return found;
  }
  std::string config_dir;
  if (xdg)
    config_dir = std::string(*xdg);
  else if (home)
    config_dir = joinDirName(*home, ".config");
  else
    return std::nullopt;
  if (auto found = excludesFromConfig(joinDirName(config_dir, "git/config"), home)) return found;
  // The default path is returned whether or not the file exists; the caller's read decides.
  return joinDirName(config_dir, "git/ignore");
}

}  // namespace sorvik
