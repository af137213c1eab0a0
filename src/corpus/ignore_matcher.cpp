/*
 * Decides whether a walked path is ignored, from rules read out of ignore files.
 * buildIgnoreMatcher gathers the rules known before the walk into levels keyed by the directory
 * they came from: explicit files, global excludes, parent directories, info/exclude, the current
 * directory and those between it and each root. It also records which directories are repository
 * tops. pushIgnoreFrame chains the rules met during the walk as frames owned by an
 * IgnoreFrameStore. A decision applies the matcher's levels from shallowest to deepest, then the
 * frames from outermost in, and the last matching rule wins. Git-only rules are skipped at levels
 * above the path's repository top, and force-includes and hidden names are settled last.
 */
#include "corpus/ignore_matcher.h"

#include <algorithm>

#include "corpus/git_context.h"
#include "platform/paths.h"
#include "corpus/walk_warnings.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

std::uint64_t slashCount(std::string_view path) {
  return static_cast<std::uint64_t>(std::count(path.begin(), path.end(), '/'));
}

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// An empty root or "." walks the current directory, which the climb and the current-directory
// loads already cover.
bool isWholeTreeRoot(std::string_view root) { return root.empty() || root == "."; }

// Each matching rule overwrites the previous decision, so callers apply rules in precedence order
// and the last match wins; a negated rule re-includes.
void applyRule(IgnoreDecision& decision, const IgnoreRule& rule) {
  decision.ignore = !rule.negated;
  decision.decided = true;
}

// The part of `path` below `base`, or nothing when the path is not under it.
std::optional<std::string_view> below(std::string_view base, std::string_view path) {
  // Example: base "src" and path "src/a.c" give "a.c"; "srcx/a.c" and "src" itself give nothing.
  if (base.empty()) return path;
  if (path.size() <= base.size() || !path.starts_with(base) || path[base.size()] != '/')
    return std::nullopt;
  return path.substr(base.size() + 1);
}

// Steps 2 to 4 of the entry test, after the rules have spoken.
bool ignoredAfterRules(const IgnoreMatcher& matcher, const IgnoreDecision& decision,
                       std::string_view name, bool force_include, bool hidden_ok) {
  // An ignore from the rules stands unless the entry is force-included. A dot name is hidden
  // unless hidden entries are on, the caller allows it, or a negated rule matched it.
  if (decision.decided && decision.ignore) return !force_include;
  if (!name.empty() && name.front() == '.') {
    const bool reincluded = decision.decided && !decision.ignore;
    return !(matcher.options.hidden || hidden_ok || reincluded);
  }
  return false;
}

void noteUnread(std::vector<WalkSkip>& unread, std::string path, Error read_error) {
  // Only read errors that unreadIgnoreFile still reports as failures are recorded; the rest pass
  // silently.
  if (Error why = unreadIgnoreFile(read_error); failed(why)) unread.push_back(WalkSkip{std::move(path), why});
}

void parseIgnoreFileInto(IgnoreMatcher& matcher, const std::string& file, std::string_view key,
                         std::string_view rebase_prefix, bool git_only) {
  auto text = readBoundedFile(file, kIgnoreFileLimit);
  if (!text) noteUnread(matcher.unread_files, file, text.error());
  // An empty or unreadable file adds no rules.
  if (text && !text->empty()) parseIgnoreText(matcher, *text, key, rebase_prefix, git_only);
}

// These overloads let the same prefix search run over a set of strings and over a map keyed by
// string.
std::string_view keyOf(const std::string& key) { return key; }
template <typename Value>
std::string_view keyOf(const std::pair<const std::string, Value>& entry) {
  return entry.first;
}

// Calls visit(i) for every '/' of `path`, at i, whose prefix path[0, i) is a
// key of `keys`, shortest first. Probing each prefix costs the path's length
// per '/', which a tree thousands deep makes cubic; when the keys are fewer
// than the '/' bytes, each key is compared with the path instead.
template <typename Keys, typename Visit>
void forEachKeyedDirPrefix(const Keys& keys, std::string_view path, Visit visit) {
  if (keys.size() >= slashCount(path)) {
    for (std::size_t i = path.find('/'); i != std::string_view::npos; i = path.find('/', i + 1))
      if (keys.contains(path.substr(0, i))) visit(i);
    return;
  }
  // Example: path "a/b/c" with the single key "a/b". One key against two '/' bytes takes this
  // road; the key's size 3 is below 5 and path[3] is '/', so found holds 3. A key "" matches only
  // a path that begins with '/', giving 0.
  std::vector<std::size_t> found;
  for (const auto& entry : keys) {
    const std::string_view key = keyOf(entry);
    if (key.size() < path.size() && path[key.size()] == '/' && path.starts_with(key))
      found.push_back(key.size());
  }
  // Sorting by length restores the shortest-first order that the probing road gives.
  std::sort(found.begin(), found.end());
  for (std::size_t i : found) visit(i);
}

// The body of loadDirIgnoreFiles over a directory given as `read(name)` for
// its ignore files and `statGit()` for its .git; `shown` names the directory
// in notes.
template <typename Read, typename StatGit>
void loadDirSources(IgnoreMatcher& matcher, std::string_view key, std::string_view shown, Read read,
                    StatGit statGit) {
  if (matcher.options.no_ignore) return;
  const std::string_view k = stripDotSlash(key);
  // Each directory loads once, by whichever road reaches it first, under its key without "./"; a
  // second load would append its rules again.
  if (matcher.loaded_dirs.contains(k)) return;
  matcher.loaded_dirs.emplace(k);
  auto parse = [&](std::string_view name, bool git_only) {
    auto text = read(name);
    if (!text) noteUnread(matcher.unread_files, joinDirName(shown, name), text.error());
    if (text && !text->empty()) parseIgnoreText(matcher, *text, k, "", git_only);
  };
  // Git files and the repository-top mark count only once a repository has been found.
  if (matcher.git_enabled) {
    parse(".gitignore", true);
    auto st = statGit();
    // A .git that is a directory or a plain file makes this directory a repository top. That turns
    // off the git-only rules of higher levels for paths below it.
    if (st && (st->kind == FileKind::Directory || st->kind == FileKind::File))
      matcher.repo_tops.emplace(k);
  }
  if (matcher.dot_ignore_enabled) {
    // The three files are parsed in this order into the same level, so .vokaignore rules come
    // after .ignore rules, which come after .gitignore rules.
    parse(".ignore", false);
    parse(".vokaignore", false);
  }
}

// The ignore files of the directories above the current one, outermost
// first, with their anchored rules re-rooted at the current directory.
void loadParentIgnoreFiles(IgnoreMatcher& matcher, bool repo_by_climbing, int repo_level) {
  auto cwd = realPath(".");
  if (!cwd) return;
  std::vector<std::string_view> components;
  std::string_view rest = *cwd;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Empty parts, from the leading '/' or doubled slashes, are dropped.
    if (!part.empty()) components.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Example: cwd /home/u/p has three components. Level 3 reads "../../.." with prefix "home/u/p"
  // and level 1 reads ".." with prefix "p", so outer files are added first.
  for (std::size_t level = components.size(); level >= 1; --level) {
    std::string dir = "..";
    for (std::size_t i = 1; i < level; ++i) dir += "/..";
    std::string prefix;
    for (std::size_t i = components.size() - level; i < components.size(); ++i) {
      if (!prefix.empty()) prefix += '/';
      prefix += components[i];
    }
    // A parent's .gitignore counts only when the repository was found by climbing and the parent
    // is not above it. With .git found in "../.." (repo_level 2), levels 1 and 2 qualify.
    if (matcher.git_enabled && repo_by_climbing && static_cast<int>(level) <= repo_level)
      parseIgnoreFileInto(matcher, joinDirName(dir, ".gitignore"), "", prefix, true);
    if (matcher.dot_ignore_enabled) {
      // All parent rules land in the top level, re-rooted by prefix so that anchored patterns
      // still aim at the right place.
      parseIgnoreFileInto(matcher, joinDirName(dir, ".ignore"), "", prefix, false);
      parseIgnoreFileInto(matcher, joinDirName(dir, ".vokaignore"), "", prefix, false);
    }
  }
}

// The directories between the current one and each root: their rules apply
// to the root's entries, and the walker only loads from the root down.
void loadIntermediateDirs(IgnoreMatcher& matcher, std::span<const std::string_view> roots) {
  std::optional<std::string> cwd_prefix;
  for (std::string_view root : roots) {
    // Example: root "./a/b/c/" becomes "a/b/c", and the loop below loads "a" and "a/b" but not the
    // root itself.
    const std::string_view r = stripDotSlash(withoutTrailingSlashes(root));
    std::size_t from = 0;
    if (isAbsolutePath(r)) {
      // The real current directory is looked up once, and only when some root is absolute.
      if (!cwd_prefix) {
        auto cwd = realPath(".");
        if (!cwd) continue;
        cwd_prefix = *cwd;
        // The appended '/' keeps a current directory /x/p from claiming the root /x/pq.
        if (cwd_prefix->back() != '/') *cwd_prefix += '/';
      }
      // Absolute roots outside the current directory are skipped. For those inside it, the search
      // starts past the prefix, so only directories below it load, under absolute keys.
      if (!r.starts_with(*cwd_prefix)) continue;
      from = cwd_prefix->size();
    }
    for (std::size_t i = r.find('/', from); i != std::string_view::npos; i = r.find('/', i + 1)) {
      // A '/' at the very start names no directory.
      if (i == 0) continue;
      const std::string_view dir = r.substr(0, i);
      loadDirIgnoreFiles(matcher, dir, dir);
    }
  }
}

}  // namespace

void parseIgnoreText(IgnoreMatcher& matcher, std::string_view text, std::string_view directory,
                     std::string_view rebase_prefix, bool git_only) {
  std::vector<IgnoreRule> rules;
  appendIgnoreRules(rules, text, directory, rebase_prefix, git_only);
  if (rules.empty()) return;  // a level exists only once it has rules
  const std::string_view key = stripDotSlash(directory);
  auto it = matcher.rules_by_dir.find(key);
  if (it == matcher.rules_by_dir.end()) {
    matcher.rules_by_dir.emplace(std::string(key), std::move(rules));
    return;
  }
  // A later file for the same directory is appended after the earlier rules of that level.
  for (IgnoreRule& rule : rules) it->second.push_back(std::move(rule));
}

RepoTop repoTopPrefix(const IgnoreMatcher& matcher, std::string_view path) {
  RepoTop top;
  if (matcher.repo_tops.empty()) return top;
  // A repository at the current directory itself is found with prefix length 0.
  if (matcher.repo_tops.contains(std::string_view())) top.found = true;
  forEachKeyedDirPrefix(matcher.repo_tops, stripDotSlash(path), [&](std::size_t i) {
    // Prefixes arrive shortest first, so the deepest repository top holding the path is kept. Tops
    // {"", "vendor/lib"} with path "vendor/lib/x.c" give found with prefix_len 10.
    top.prefix_len = i;
    top.found = true;
  });
  return top;
}

void matchDirIgnoreRules(const IgnoreMatcher& matcher, std::string_view key,
                         std::string_view path, bool is_dir, std::uint64_t min_depth,
                         IgnoreDecision& decision, bool skip_git) {
  auto it = matcher.rules_by_dir.find(key);
  if (it == matcher.rules_by_dir.end()) return;
  const std::vector<IgnoreRule>& rules = it->second;
  if (key.empty()) {
    // skip_git selects the set compiled without git-only rules.
    const IgnoreRuleSet& set = skip_git ? matcher.level_set_plain : matcher.level_set_all;
    // Usable only while it still describes the whole level.
    if (set.valid && set.rules.data() == rules.data() && set.rules.size() == rules.size()) {
      const std::string_view p = stripDotSlash(path);
      // The depth test of the rule-by-rule road, which is the same for every
      // rule of this level.
      if (p.empty() || slashCount(p) < min_depth) return;
      if (auto hit = matchIgnoreRuleSet(set, p, is_dir)) applyRule(decision, rules[*hit]);
      return;
    }
  }
  // Rules run in list order and each match overwrites the decision, so the last matching rule of
  // the level wins.
  for (const IgnoreRule& rule : rules) {
    if (skip_git && rule.git_only) continue;
    if (matchIgnoreRule(matcher.options.ignore_case, min_depth, rule, path, is_dir))
      applyRule(decision, rule);
  }
}

IgnoreDecision ignoreDecision(const IgnoreMatcher& matcher, std::string_view path, bool is_dir,
                              std::uint64_t min_depth, RepoTop top) {
  IgnoreDecision decision;
  // Top-level git-only rules are skipped for a path inside a repository nested below the current
  // directory.
  matchDirIgnoreRules(matcher, "", path, is_dir, min_depth, decision,
                      top.found && top.prefix_len != 0);
  const bool has_top_level = matcher.rules_by_dir.contains(std::string_view());
  // When only the top level exists, the per-prefix search is skipped.
  if (matcher.rules_by_dir.size() == (has_top_level ? 1u : 0u)) return decision;  // no deeper level
  const std::string_view p = stripDotSlash(path);
  // Levels run from the shallowest prefix to the deepest, so a deeper directory's match overrides
  // a shallower one. Git-only rules are skipped at levels above the repository top: with top
  // "vendor/lib", level "vendor" (i 6) drops them, while "vendor/lib" keeps them.
  forEachKeyedDirPrefix(matcher.rules_by_dir, p, [&](std::size_t i) {
    if (i == 0) return;  // an absolute path's leading '/' names no level
    matchDirIgnoreRules(matcher, p.substr(0, i), path, is_dir, min_depth, decision,
                        top.found && i < top.prefix_len);
  });
  return decision;
}

bool isIgnored(const IgnoreMatcher& matcher, std::string_view path, bool is_dir,
               std::string_view name, bool force_include, bool hidden_ok) {
  const RepoTop top = repoTopPrefix(matcher, path);
  // The matcher's root_depth serves as the minimum depth for every rule.
  const IgnoreDecision decision = ignoreDecision(matcher, path, is_dir, matcher.root_depth, top);
  return ignoredAfterRules(matcher, decision, name, force_include, hidden_ok);
}

IgnoreFrame& IgnoreFrameStore::make() {
  // Each frame sits behind its own pointer, so the addresses handed out, which frames keep as
  // parent links, stay valid while the store grows.
  frames_.push_back(std::make_unique<IgnoreFrame>());
  return *frames_.back();
}

const IgnoreFrame* pushIgnoreFrame(const IgnoreMatcher& matcher, IgnoreFrameStore& store,
                                   const IgnoreFrame* parent, const Directory& dir,
                                   std::string_view base, DirIgnorePresence present) {
  std::vector<IgnoreRule> rules;
  auto read = [&](std::string_view name, bool git_only) {
    if (Error why = readIgnoreFileRules(rules, dir, name, base, git_only); failed(why))
      store.unread_files.push_back(WalkSkip{joinDirName(base, name), why});
  };
  // Files are read in .gitignore, .ignore, .vokaignore order into one list, so a later file's
  // rules follow the earlier ones.
  if (matcher.git_enabled && present.gitignore) read(".gitignore", true);
  if (matcher.dot_ignore_enabled) {
    if (present.ignore) read(".ignore", false);
    if (present.vokaignore) read(".vokaignore", false);
  }
  const bool has_git = present.git && matcher.git_enabled;
  // A directory without rules or a .git adds no frame, and its children share the parent's chain.
  if (rules.empty() && !has_git) return parent;

  IgnoreFrame& frame = store.make();
  frame.parent = parent;
  frame.rules = std::move(rules);
  frame.base_dir = std::string(base);
  frame.has_git = has_git;
  // Both sets are compiled once here; when no rule is git-only, the plain set is just a copy of
  // the full one.
  frame.set_all = compileIgnoreRuleSet(frame.rules, false);
  const bool any_git = std::any_of(frame.rules.begin(), frame.rules.end(),
                                   [](const IgnoreRule& r) { return r.git_only; });
  frame.set_plain = any_git ? compileIgnoreRuleSet(frame.rules, true) : frame.set_all;
  return &frame;
}

RepoTop ignoreStackRepoTop(const IgnoreMatcher& matcher, const IgnoreFrame* innermost,
                           std::string_view path) {
  const RepoTop from_matcher = repoTopPrefix(matcher, path);
  // The innermost frame with a .git gives the repository top; the matcher's top replaces it only
  // when it is deeper.
  for (const IgnoreFrame* f = innermost; f != nullptr; f = f->parent) {
    if (!f->has_git) continue;
    RepoTop top{stripDotSlash(f->base_dir).size(), true};
    if (from_matcher.found) top.prefix_len = std::max(top.prefix_len, from_matcher.prefix_len);
    return top;
  }
  // When no frame marks a repository, the matcher's repository tops decide alone.
  return from_matcher;
}

void ignoreStackDecision(const IgnoreMatcher& matcher, const IgnoreFrame* innermost,
                         std::uint64_t min_depth, std::string_view path, bool is_dir,
                         RepoTop top, IgnoreDecision& decision) {
  if (innermost == nullptr) return;
  // Outer frames first, so that the deeper frame's match has the last word.
  ignoreStackDecision(matcher, innermost->parent, min_depth, path, is_dir, top, decision);
  const IgnoreFrame& frame = *innermost;
  const bool fold = matcher.options.ignore_case;
  const std::string_view base = stripDotSlash(frame.base_dir);
  // Git-only rules are dropped when this frame's directory lies above the path's repository top.
  const bool skip_git = top.found && base.size() < top.prefix_len;
  const IgnoreRuleSet& set = skip_git ? frame.set_plain : frame.set_all;
  // The compiled road has no per-rule depth test. So it is not taken for a frame based at the top
  // when a minimum depth applies, nor when case is folded, nor when the set is not valid.
  if (!fold && !(base.empty() && min_depth != 0) && set.valid) {
    const auto rest = below(base, stripDotSlash(path));
    // A path outside the frame's directory, or the directory itself, meets none of its rules.
    if (!rest || rest->empty()) return;
    if (auto hit = matchIgnoreRuleSet(set, *rest, is_dir)) applyRule(decision, frame.rules[*hit]);
    return;
  }
  for (const IgnoreRule& rule : frame.rules) {
    if (skip_git && rule.git_only) continue;
    if (matchIgnoreRule(fold, min_depth, rule, path, is_dir)) applyRule(decision, rule);
  }
}

bool isIgnoredInStack(const IgnoreMatcher& matcher, const IgnoreFrame* innermost,
                      std::uint64_t min_depth, std::string_view path, bool is_dir,
                      std::string_view name, bool force_include, bool hidden_ok) {
  const RepoTop top = ignoreStackRepoTop(matcher, innermost, path);
  // Matcher levels go first and frames after, so a rule found during the walk overrides one loaded
  // before it.
  IgnoreDecision decision = ignoreDecision(matcher, path, is_dir, min_depth, top);
  ignoreStackDecision(matcher, innermost, min_depth, path, is_dir, top, decision);
  return ignoredAfterRules(matcher, decision, name, force_include, hidden_ok);
}

void loadDirIgnoreFiles(IgnoreMatcher& matcher, std::string_view dir, std::string_view key) {
  loadDirSources(
      matcher, key, dir,
      [&](std::string_view name) {
        return readBoundedFile(joinDirName(dir, name), kIgnoreFileLimit);
      },
      [&] { return statPath(joinDirName(dir, ".git")); });
}

void loadDirIgnoreFiles(IgnoreMatcher& matcher, const Directory& dir, std::string_view key) {
  loadDirSources(
      matcher, key, key,
      [&](std::string_view name) { return readBoundedFile(dir, name, kIgnoreFileLimit); },
      [&] { return dir.statEntry(".git", true); });
}

void loadDirIgnoreFiles(IgnoreMatcher& matcher, const Directory& dir, std::string_view key,
                        DirIgnorePresence present) {
  loadDirSources(
      matcher, key, key,
      [&](std::string_view name) -> Result<std::string> {
        const bool listed = name == ".gitignore" ? present.gitignore : name == ".ignore" ? present.ignore : present.vokaignore;
        // A file not in the listing reads as empty, which gives no rules and no unread note.
        if (!listed) return std::string();
        return readBoundedFile(dir, name, kIgnoreFileLimit);
      },
      [&]() -> Result<FileStat> {
        // Without a listed .git there is no stat and no repository top.
        if (!present.git) return Error::FileNotFound;
        return dir.statEntry(".git", true);
      });
}

void loadRepoExclude(IgnoreMatcher& matcher, std::string_view top, std::string_view key) {
  auto git_dir = repoExcludeGitDir(top);
  if (!git_dir) return;
  // info/exclude rules are git-only and sit at the level of the given key.
  parseIgnoreFileInto(matcher, joinDirName(*git_dir, "info/exclude"), key, "", true);
}

IgnoreMatcher buildIgnoreMatcher(const WalkOptions& options,
                                 std::span<const std::string_view> roots) {
  IgnoreMatcher matcher;
  matcher.options = options;

  // Explicit ignore files are read even when no_ignore turns the other sources off; an unreadable
  // one is warned about and skipped.
  if (!options.no_ignore_files) {
    for (const std::string& file : options.ignore_files) {
      auto text = readBoundedFile(file, kIgnoreFileLimit);
      if (!text) {
        warnWalk(file, walkErrorText(text.error()));
        continue;
      }
      parseIgnoreText(matcher, *text, "", "", false);
    }
  }
  if (options.no_ignore) return matcher;

  // Is the walk inside a repository? Climb first, then try the roots.
  bool repo_found = false, repo_by_climbing = false;
  int repo_level = -1;
  std::string up;
  // Level 0 tests the current directory (the empty path), and each step adds "/..", up to
  // kRepoClimbLevels directories in all.
  for (int level = 0; level < kRepoClimbLevels; ++level) {
    if (hasDotGit(up)) {
      repo_found = repo_by_climbing = true;
      repo_level = level;
      break;
    }
    up = up.empty() ? std::string("..") : up + "/..";
  }
  // no_require_git treats the walk as inside a repository even when no .git is found.
  if (!repo_found && options.no_require_git) repo_found = true;
  if (!repo_found) {
    for (std::string_view root : roots) {
      if (isWholeTreeRoot(root)) continue;
      if (hasDotGit(withoutTrailingSlashes(root))) {
        repo_found = true;
        break;
      }
    }
  }
  matcher.git_enabled = repo_found && !options.no_ignore_vcs;
  matcher.dot_ignore_enabled = !options.no_ignore_dot;

  // From here, top-level sources are appended in this order: explicit files, global excludes,
  // parent directories outermost first, info/exclude, then the current directory's own files. So
  // on the rule-by-rule road a later source wins ties.
  if (matcher.git_enabled && !options.no_ignore_global) {
    if (auto excludes = globalExcludesPath())
      parseIgnoreFileInto(matcher, *excludes, "", "", false);
  }
  if (!options.no_ignore_parent) loadParentIgnoreFiles(matcher, repo_by_climbing, repo_level);
  if (matcher.git_enabled && !options.no_ignore_exclude) {
    // The current directory's repository exclude goes to the top level, and each other root's goes
    // to that root's key.
    loadRepoExclude(matcher, "", "");
    for (std::string_view root : roots) {
      if (isWholeTreeRoot(root)) continue;
      const std::string_view top = withoutTrailingSlashes(root);
      loadRepoExclude(matcher, top, top);
    }
  }
  loadDirIgnoreFiles(matcher, ".", "");
  loadIntermediateDirs(matcher, roots);

  // The top-level sets are compiled only for case-sensitive matching, and last, so that they cover
  // every top-level rule loaded by now.
  if (!options.ignore_case) {
    auto it = matcher.rules_by_dir.find(std::string_view());
    if (it != matcher.rules_by_dir.end()) {
      matcher.level_set_all = compileIgnoreRuleSet(it->second, false);
      matcher.level_set_plain = compileIgnoreRuleSet(it->second, true);
    }
  }
  return matcher;
}

}  // namespace sorvik
