/*
 * Walks each root depth-first and hands every file that the skip list, the ignore rules and the
 * hidden-name test let through to a sink, with the paths it is shown, opened and matched by. Each
 * directory is listed whole before its entries are visited, so its ignore files are loaded into
 * the shared IgnoreMatcher before any child is judged. The glob filters here serve the search
 * walker, and the collector passes an empty GlobFilter. Ignore files that could not be read
 * collect in the matcher and are reported once, after every root, by collectRootFiles.
 */
#include "corpus/root_collector.h"

#include "corpus/corpus_walk.h"
#include "corpus/file_class.h"
#include "corpus/glob.h"
#include "corpus/ignore_matcher.h"
#include "platform/paths.h"
#include "corpus/walk_warnings.h"
#include "platform/dir_listing.h"
#include "config/skip_list.h"

namespace sorvik {
namespace {

// Strips every leading "./", so "././a/b" becomes "a/b"; a lone "." or "../x" is left as it is.
std::string_view dropDotSlashPairs(std::string_view path) {
  while (path.size() >= 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
  return path;
}

// A directory of the walk, its entries read whole before any is visited, so
// that the ignore files it holds are known without asking for each by name.
struct ListedDir {
  ListedDir(Directory d, std::string b) : dir(std::move(d)), below(std::move(b)) {}

  struct Entry {
    std::size_t offset = 0;
    std::size_t length = 0;
    FileKind kind = FileKind::Other;
  };
  DirEntryView entry(std::size_t i) const {
    return DirEntryView{std::string_view(names).substr(entries[i].offset, entries[i].length), entries[i].kind};
  }

  Directory dir;
  std::string below;  // the path under the root
  std::string names;
  std::vector<Entry> entries;  // directories and plain files, in listing order
  std::size_t next = 0;
  DirIgnorePresence present;
  Error error = Error::None;  // the listing stopped early: its entries so far are kept
};

void listDir(ListedDir& out) {
  for (;;) {
    auto entry = out.dir.next();
    if (!entry) {
      out.error = entry.error();
      return;
    }
    if (!*entry) return;
    const DirEntryView& e = **entry;
    // By name whatever the kind: the ignore files are then read as before.
    if (e.name == ".git") out.present.git = true;
    if (e.name == ".gitignore") out.present.gitignore = true;
    if (e.name == ".ignore") out.present.ignore = true;
    if (e.name == ".vokaignore") out.present.vokaignore = true;
    if (e.kind != FileKind::Directory && e.kind != FileKind::File) continue;
    out.entries.push_back(ListedDir::Entry{out.names.size(), e.name.size(), e.kind});
    out.names += e.name;
  }
}

bool anyGlobMatches(const std::vector<std::string>& globs, std::string_view path, bool folded) {
  for (const std::string& glob : globs) {
    if (folded ? pathMatchesGlobFolded(glob, path) : pathMatchesGlob(glob, path)) return true;
  }
  return false;
}

}  // namespace

bool passesGlobFilters(const GlobFilter& filter, std::string_view path) {
  // With no include glob nothing passes, even when no exclude glob is given, so the empty filter
  // always answers false.
  if (filter.include_globs.empty() && filter.include_globs_folded.empty()) return false;
  path = dropDotSlashPairs(path);
  if (anyGlobMatches(filter.exclude_globs, path, false)) return false;
  return anyGlobMatches(filter.include_globs, path, false) ||
         anyGlobMatches(filter.include_globs_folded, path, true);
}

bool pathSelected(const GlobFilter& filter, std::string_view path) {
  if (passesGlobFilters(filter, path)) return true;
  path = dropDotSlashPairs(path);
  // A path that the include or exclude globs turned down is still selected by a type glob, or by
  // any known type when any_known_type is set.
  if (anyGlobMatches(filter.type_globs, path, false)) return true;
  return filter.any_known_type && matchesKnownFileType(path);
}

bool matchesKnownFileType(std::string_view path) { return matchesAnyFileType(path); }

bool admitWalkPath(const GlobFilter& filter, std::string_view path) {
  path = dropDotSlashPairs(path);
  if (anyGlobMatches(filter.exclude_globs, path, false)) return false;
  if (!filter.include_globs.empty() || !filter.include_globs_folded.empty()) {
    return anyGlobMatches(filter.include_globs, path, false) ||
           anyGlobMatches(filter.include_globs_folded, path, true);
  }
  if (anyGlobMatches(filter.type_exclude_globs, path, false)) return false;
  // The class is worked out once and tested against both masks below.
  const std::uint8_t class_bit = fileClassBit(fileClass(path));
  if ((filter.class_exclude & class_bit) != 0) return false;
  if (filter.exclude_all_types && matchesAnyFileType(path)) return false;
  // Reached only with no include globs. When nothing is selected by type, class or any-type,
  // whatever survived the rejections above passes.
  if (filter.class_include == 0 && filter.type_globs.empty() && !filter.any_known_type) return true;
  if (anyGlobMatches(filter.type_globs, path, false)) return true;
  if ((filter.class_include & class_bit) != 0) return true;
  return filter.any_known_type && matchesAnyFileType(path);
}

namespace {

Error collectDirInto(std::string_view root, std::string_view key, std::uint32_t root_index, IgnoreMatcher& matcher,
                     const CollectedFileSink& out, std::vector<IgnoredFile>* ignored, bool& had_error) {
  const GlobFilter filter;  // the collector selects nothing by glob
  loadDirIgnoreFiles(matcher, root, key);
  const std::string display_root(relativeToCwd(key));
  auto root_dir = Directory::open(root);
  if (!root_dir) {
    // A shortage of descriptors or memory ends the whole collection. Any other failure to open the
    // root is warned about, and the root is skipped.
    if (isWalkShortage(root_dir.error())) return root_dir.error();
    warnRootError(key, root_dir.error());
    had_error = true;
    return Error::None;
  }

  // Depth-first over an explicit stack; `below` is the path under the root.
  std::vector<ListedDir> stack;
  stack.emplace_back(std::move(*root_dir), std::string());
  listDir(stack.back());
  while (!stack.empty()) {
    // This reference is taken again each round, because the push_back below can move the stack's
    // elements, so a reference from an earlier round must not be reused.
    ListedDir& top = stack.back();
    if (top.next == top.entries.size()) {
      // A listing that stopped early is reported only after the entries it did read have been
      // visited.
      if (failed(top.error)) {
        if (isWalkShortage(top.error)) return top.error;
        warnRootError(key, top.error);
        had_error = true;
      }
      stack.pop_back();
      continue;
    }
    const DirEntryView e = top.entry(top.next++);
    if (e.kind != FileKind::Directory && e.kind != FileKind::File) continue;
    std::string below = childPath(top.below, e.name);
    // Ignore rules see the path under the key: with key "src" and below "a/b.c" this is
    // "src/a/b.c".
    std::string rule_path = childPath(key, below);
    // With the collector's empty filter, passesGlobFilters and pathSelected both answer false, so
    // neither flag is ever set here.
    bool force = passesGlobFilters(filter, rule_path);
    bool hidden_ok = pathSelected(filter, rule_path);
    if (e.kind == FileKind::Directory) {
      auto skipped = skipsDirectory(matcher.options.skip_list, e.name);
      // A refused skip list is an error that stops the walk, not a skipped directory.
      if (!skipped) return skipped.error();
      // A skipped or ignored directory is never opened or listed, so nothing below it is visited
      // or reported as ignored.
      if (*skipped || isIgnored(matcher, rule_path, true, e.name, force, hidden_ok)) continue;
      auto child = stack.back().dir.openChild(e.name);
      if (!child) {
        if (isWalkShortage(child.error())) return child.error();
        warnRootError(rule_path, child.error());
        had_error = true;
        continue;
      }
      ListedDir listed(std::move(*child), std::move(below));
      listDir(listed);
      // The new directory's ignore files are loaded right after its listing, with the presence
      // bits that listing found, and before the push, so each of its entries is judged with them.
      loadDirIgnoreFiles(matcher, listed.dir, rule_path, listed.present);
      stack.push_back(std::move(listed));
      continue;
    }
    if (isIgnored(matcher, rule_path, false, e.name, force, hidden_ok)) {
      if (ignored) {
        // The decision is asked for only when the caller wants ignored files: by_rule is set when
        // a matching rule last said ignore, and otherwise the hidden name dropped the file.
        IgnoreDecision decision = ignoreDecision(matcher, rule_path, false, matcher.root_depth,
                                                 repoTopPrefix(matcher, rule_path));
        ignored->push_back(IgnoredFile{rule_path, decision.decided && decision.ignore});
      }
      continue;
    }
    CollectedFile file;
    file.display_path = childPath(display_root, below);
    // The three paths share `below` but differ in their prefix: the root made relative to the
    // current directory, the root as given, and the rule key.
    file.open_path = childPath(root, below);
    file.rule_path = std::move(rule_path);
    file.root_index = root_index;
    out(std::move(file));
  }
  return Error::None;
}

CollectFlags collectEveryRoot(std::span<const std::string_view> roots, IgnoreMatcher& matcher,
                              const CollectedFileSink& out, std::vector<IgnoredFile>* ignored) {
  CollectFlags flags;
  // With no roots the current directory is walked under the key "" as root index 0, and its
  // refusal is returned as it stands.
  if (roots.empty()) {
    flags.refusal = collectDirInto(".", "", 0, matcher, out, ignored, flags.had_error);
    flags.walked_dir = true;
    return flags;
  }
  for (std::uint32_t i = 0; i < roots.size(); ++i) {
    std::string_view root = normalizeRoot(roots[i]);
    // A status query rather than an open: opening a pipe named as a root
    // would block.
    auto st = statPath(root);
    if (!st) {
      warnRootError(root, st.error());
      flags.had_error = true;
      continue;
    }
    // Anything that is not a directory is listed as an explicit file, with no ignore or
    // hidden-name test.
    if (st->kind != FileKind::Directory) {
      CollectedFile file;
      file.rule_path = std::string(root);
      file.display_path = std::string(relativeToCwd(root));
      file.open_path = std::string(root);
      file.root_index = i;
      file.is_explicit = true;
      out(std::move(file));
      continue;
    }
    // Each directory root sets the matcher's depth before its own walk.
    matcher.root_depth = rootDepthOf(root);
    flags.refusal = collectDirInto(root, root, i, matcher, out, ignored, flags.had_error);
    flags.walked_dir = true;
    // A refusal or shortage ends the collection. Later roots are not visited, so none of them can
    // overwrite the refusal.
    if (failed(flags.refusal)) break;
  }
  return flags;
}

}  // namespace

Error collectDirFiles(std::string_view root, std::string_view key, std::uint32_t root_index,
                      IgnoreMatcher& matcher, std::vector<CollectedFile>& out,
                      std::vector<IgnoredFile>* ignored, bool& had_error) {
  return collectDirInto(root, key, root_index, matcher, [&](CollectedFile&& file) { out.push_back(std::move(file)); },
                        ignored, had_error);
}

CollectFlags collectRootFiles(std::span<const std::string_view> roots, IgnoreMatcher& matcher,
                              std::vector<CollectedFile>& out,
                              std::vector<IgnoredFile>* ignored) {
  return collectRootFiles(roots, matcher, [&](CollectedFile&& file) { out.push_back(std::move(file)); }, ignored);
}

CollectFlags collectRootFiles(std::span<const std::string_view> roots, IgnoreMatcher& matcher,
                              const CollectedFileSink& out, std::vector<IgnoredFile>* ignored) {
  CollectFlags flags = collectEveryRoot(roots, matcher, out, ignored);
  // The matcher's unread files are moved out, and the clear gives the moved-from vector a known
  // empty state, so the next collection with this matcher starts with no old reports.
  std::vector<WalkSkip> unread = std::move(matcher.unread_files);
  matcher.unread_files.clear();
  // A refusal takes precedence, and the unread-file reports are then dropped without a warning.
  if (failed(flags.refusal)) return flags;
  // An ignore file left unread for lack of descriptors or memory turns into the refusal, just as a
  // shortage met by the walk does.
  if (Error shortage = firstWalkShortage(unread); failed(shortage)) {
    flags.refusal = shortage;
    return flags;
  }
  // Any other unread ignore file marks an error and is warned about, sorted by path and without
  // repeats.
  if (!unread.empty()) flags.had_error = true;
  warnWalkSkips(unread);
  return flags;
}

}  // namespace sorvik
