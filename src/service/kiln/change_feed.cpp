#include "service/kiln/change_feed.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "corpus/corpus_walk.h"
#include "corpus/ignore_matcher.h"
#include "platform/ascii.h"
#include "platform/dir_listing.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "service/kiln/overlay.h"

namespace sorvik {
namespace {

// A root's canonical absolute location and the root as the kiln spells it
// (empty for the implicit root).
struct PrefixEntry {
  std::string prefix;
  std::string root;
};

enum class PathKind : std::uint8_t { File, Directory, Other };

using PathSet = std::unordered_set<std::string, StringKeyHash, std::equal_to<>>;

// The state of one pass; nothing of it outlives the pass.
struct FeedContext {
  WarmCorpus& corpus;
  IgnoreMatcher matcher;
  std::vector<PrefixEntry> table;  // longest prefix first
  std::vector<std::string> roots;  // as the kiln spells them
};

// Directories on the corpus's skip list are entered by no walk, so this
// pass does not admit what lies in them either.
bool onSkipList(const FeedContext& ctx, std::string_view name) { return ctx.corpus.project.skip_list.holds(name); }

// The canonical absolute path, or nothing for a path that cannot be
// resolved (a vanished one) or does not fit the platform's path buffer.
std::optional<std::string> canonicalOf(std::string_view path) {
  if (path.empty() || path.size() >= kPathBufferBytes) return std::nullopt;
  auto real = realPath(path);
  if (!real) return std::nullopt;
  return std::move(*real);
}

// Whether `path` begins with `prefix` and ends there or continues with '/'.
bool underPrefix(std::string_view path, std::string_view prefix, bool fold_case) {
  if (path.size() < prefix.size()) return false;
  const std::string_view head = path.substr(0, prefix.size());
  if (fold_case ? !equalsFoldedAscii(head, prefix) : head != prefix) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// The corpus path of a location under one of the prefixes.
std::optional<std::string> mapThroughTable(const FeedContext& ctx, std::string_view path, bool fold_case) {
  for (const PrefixEntry& entry : ctx.table) {
    if (!underPrefix(path, entry.prefix, fold_case)) continue;
    if (path.size() == entry.prefix.size()) return entry.root;
    const std::string_view rest = path.substr(entry.prefix.size() + 1);
    if (entry.root.empty()) return std::string(rest);
    return entry.root + '/' + std::string(rest);
  }
  return std::nullopt;
}

std::optional<std::string> mapUnderPrefix(const FeedContext& ctx, std::string_view path) {
  return mapThroughTable(ctx, path, false);
}

// Roots that could not be told apart by the feed's paths, or whose form the
// table cannot map back to, leave no table.
bool rootsRefused(const std::vector<std::string>& roots) {
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::string& root = roots[i];
    if (root.empty() || root == "." || root.ends_with('/')) return true;
    for (std::size_t j = 0; j < roots.size(); ++j) {
      if (i != j && underPrefix(roots[j], root, true)) return true;
    }
  }
  return false;
}

std::optional<std::vector<PrefixEntry>> buildPrefixTable(const WarmCorpus& corpus) {
  std::vector<PrefixEntry> table;
  if (corpus.roots.empty()) {
    auto here = canonicalOf(".");
    if (!here) return std::nullopt;
    table.push_back(PrefixEntry{std::move(*here), std::string()});
    return table;
  }
  // Nested under another spelling too: the table would map a file to one
  // root's spelling where the walks keep it under another's.
  if (corpus.root_set.nested || rootsRefused(corpus.roots)) return std::nullopt;
  for (const std::string& root : corpus.roots) {
    auto prefix = canonicalOf(root);
    if (!prefix) return std::nullopt;
    table.push_back(PrefixEntry{std::move(*prefix), std::string(normalizeRoot(root))});
  }
  std::stable_sort(table.begin(), table.end(), [](const PrefixEntry& a, const PrefixEntry& b) {
    return a.prefix.size() > b.prefix.size();
  });
  return table;
}

// The root a path lies strictly under; the empty root when the corpus has
// none.
std::optional<std::string_view> findRootOf(const FeedContext& ctx, std::string_view path) {
  if (ctx.roots.empty()) return std::string_view();
  for (const std::string& root : ctx.roots) {
    if (root.size() < path.size() && path.starts_with(root) && path[root.size()] == '/') return root;
  }
  return std::nullopt;
}

// Loads the ignore rules from the root down to `dir`; false when a
// directory on the way is itself ignored.
bool loadAncestorRules(FeedContext& ctx, std::string_view root, std::string_view dir) {
  ctx.matcher.root_depth = rootDepthOf(root);
  if (!root.empty()) loadDirIgnoreFiles(ctx.matcher, root, stripDotSlash(root));
  if (root.size() >= dir.size()) return true;
  std::size_t start = root.empty() ? 0 : root.size() + 1;
  while (start <= dir.size()) {
    std::size_t end = dir.find('/', start);
    if (end == std::string_view::npos) end = dir.size();
    const std::string_view upto = dir.substr(0, end);
    const std::string_view name = dir.substr(start, end - start);
    if (onSkipList(ctx, name) || isIgnored(ctx.matcher, upto, true, name)) return false;
    loadDirIgnoreFiles(ctx.matcher, upto, upto);
    start = end + 1;
  }
  return true;
}

PathKind classifyWalkPath(FeedContext& ctx, std::string_view path) {
  auto st = statPath(path);
  if (!st) return PathKind::Other;
  if (st->kind == FileKind::Directory) return PathKind::Directory;
  if (st->kind != FileKind::File) return PathKind::Other;
  const auto root = findRootOf(ctx, path);
  if (!root) return PathKind::Other;
  const std::size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!loadAncestorRules(ctx, *root, dir)) return PathKind::Other;
  return isIgnored(ctx.matcher, path, false, name) ? PathKind::Other : PathKind::File;
}

// Whether a corpus path is an admitted file whose canonical location maps
// back to exactly this path.
bool checkCanonicalPath(FeedContext& ctx, std::string_view path) {
  if (classifyWalkPath(ctx, path) != PathKind::File) return false;
  const auto canonical = canonicalOf(path);
  if (!canonical) return false;
  const auto mapped = mapUnderPrefix(ctx, *canonical);
  return mapped && *mapped == path;
}

// Every admitted file under the directory, recursively; false when a
// directory cannot be listed.
bool collectTreeFiles(FeedContext& ctx, const std::string& dir, PathSet& listed) {
  auto entries = listDirectory(dir);
  if (!entries) return false;
  for (const DirEntry& entry : *entries) {
    const bool is_dir = entry.kind == FileKind::Directory;
    if (!is_dir && entry.kind != FileKind::File) continue;
    std::string path = joinDirName(dir, entry.name);
    if ((is_dir && onSkipList(ctx, entry.name)) || isIgnored(ctx.matcher, path, is_dir, entry.name)) continue;
    if (!is_dir) {
      listed.insert(std::move(path));
      continue;
    }
    loadDirIgnoreFiles(ctx.matcher, path, path);
    if (!collectTreeFiles(ctx, path, listed)) return false;
  }
  return true;
}

// `path` is `dir` or lies under it, ASCII case aside.
bool inTree(std::string_view path, std::string_view dir) { return underPrefix(path, dir, true); }

Error tombstoneAll(WarmCorpus& corpus, std::vector<std::string_view>& removal) {
  for (std::string_view path : removal) SORVIK_TRY(putTombstone(corpus, path));
  removal.clear();
  return Error::None;
}

// Files under the directory that the rescan did not find, unless they are
// still where the corpus says.
std::vector<std::string_view> vanishedUnder(FeedContext& ctx, std::string_view dir, const PathSet& listed) {
  std::vector<std::string_view> removal;
  FileSetCursor cursor(ctx.corpus);
  while (auto file = nextUnflaggedFile(cursor)) {
    if (!inTree(*file, dir) || listed.contains(*file)) continue;
    if (!checkCanonicalPath(ctx, *file)) removal.push_back(*file);
  }
  return removal;
}

// The set holds the lower-cased path or one of its ancestor directories.
bool suspect(const PathSet& removed, std::string_view path) {
  const std::string folded = foldAscii(path);
  if (removed.contains(folded)) return true;
  for (std::size_t slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
    if (removed.contains(std::string_view(folded).substr(0, slash))) return true;
  }
  return false;
}

// Whether a component of the corpus path touches the ignore rules or the
// repository setup (full walk), lies in the repository's own store (nothing
// to do), or neither.
enum class Special : std::uint8_t { None, Skip, NeedFull };

Special specialComponents(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == ".ignore" || part == ".vokaignore" || part == ".gitignore") return Special::NeedFull;
    if (part == ".git") {
      if (end == path.size()) return Special::NeedFull;
      std::size_t next_end = path.find('/', end + 1);
      if (next_end == std::string_view::npos) next_end = path.size();
      const std::string_view next = path.substr(end + 1, next_end - end - 1);
      return next == "commondir" || next == "info" ? Special::NeedFull : Special::Skip;
    }
    start = end + 1;
  }
  return Special::None;
}

// Rescans one reported directory: re-reads what lies in it now, tombstones
// what the corpus holds under it and the disk no longer does.
Result<bool> rescanDirectory(FeedContext& ctx, const std::string& dir) {
  const auto root = findRootOf(ctx, dir);
  if (!root) return false;
  PathSet listed;
  if (loadAncestorRules(ctx, *root, dir)) {
    auto opened = Directory::open(dir);
    if (opened) {
      if (!collectTreeFiles(ctx, dir, listed)) return false;
    } else if (opened.error() != Error::FileNotFound && opened.error() != Error::NotDir) {
      return false;
    }
  }
  // Re-read whatever their times say: an event may arrive after the drain
  // of a reconcile whose start stamp is later than the write.
  for (const std::string& file : listed) SORVIK_TRY(rereadFileContent(ctx.corpus, file));
  std::vector<std::string_view> removal = vanishedUnder(ctx, dir, listed);
  SORVIK_TRY(tombstoneAll(ctx.corpus, removal));
  return true;
}

Result<ChangeFeedOutcome> runPass(WarmCorpus& corpus, std::span<const std::string> drained) {
  auto table = buildPrefixTable(corpus);
  if (!table) return ChangeFeedOutcome::FullWalkNeeded;
  FeedContext ctx{corpus, buildIgnoreMatcher(corpusWalkOptions(corpus.project), corpusRootViews(corpus)),
                  std::move(*table), {}};
  for (const std::string& root : corpus.roots) ctx.roots.emplace_back(normalizeRoot(root));

  std::vector<std::string> directories;
  PathSet removed;
  for (const std::string& given : drained) {
    const std::string canonical = canonicalOf(given).value_or(given);
    const auto mapped = mapUnderPrefix(ctx, canonical);
    if (!mapped || mapped->empty()) return ChangeFeedOutcome::FullWalkNeeded;
    const Special special = specialComponents(*mapped);
    if (special == Special::NeedFull) return ChangeFeedOutcome::FullWalkNeeded;
    if (special == Special::Skip) continue;
    if (std::find(ctx.roots.begin(), ctx.roots.end(), *mapped) != ctx.roots.end())
      return ChangeFeedOutcome::FullWalkNeeded;

    switch (classifyWalkPath(ctx, *mapped)) {
      case PathKind::File:
        // Not filtered by time: see rescanDirectory.
        SORVIK_TRY(rereadFileContent(corpus, *mapped));
        break;
      case PathKind::Directory:
        directories.push_back(*mapped);
        break;
      case PathKind::Other:
        removed.insert(foldAscii(*mapped));
        break;
    }
    // The path as given may name a corpus path in another letter case.
    if (auto other = mapThroughTable(ctx, given, true); other && *other != *mapped) removed.insert(foldAscii(*other));
  }

  for (const std::string& dir : directories) {
    auto settled = rescanDirectory(ctx, dir);
    if (!settled) return settled.error();
    if (!*settled) return ChangeFeedOutcome::FullWalkNeeded;
  }

  if (!removed.empty()) {
    std::vector<std::string_view> removal;
    FileSetCursor cursor(corpus);
    while (auto file = nextUnflaggedFile(cursor)) {
      if (suspect(removed, *file) && !checkCanonicalPath(ctx, *file)) removal.push_back(*file);
    }
    SORVIK_TRY(tombstoneAll(corpus, removal));
  }
  return ChangeFeedOutcome::Settled;
}

}  // namespace

Result<ChangeFeedOutcome> changeFeedPass(WarmCorpus& corpus, std::span<const std::string> drained) {
  return runPass(corpus, drained);
}

}  // namespace sorvik
