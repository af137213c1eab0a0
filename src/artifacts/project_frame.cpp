/*
 * Converts between the query's path spellings and the artifacts' keys. keyFrom folds a path
 * against a base directory and makes it relative to the canonical project root. frameRoots pairs
 * each walk root with its key, keyUnder and keyUnderAny test containment by whole path components,
 * and spellUnderRoot turns a key back into the path a walk prints. Every function here takes the
 * ProjectFrame that currentProjectFrame builds.
 */
#include "artifacts/project_frame.h"

#include "corpus/corpus_walk.h"
#include "platform/paths.h"
#include "config/state_dir.h"

namespace sorvik {

std::optional<ProjectFrame> currentProjectFrame() {
  char cwd_buffer[kPathBufferBytes];
  char root_buffer[kPathBufferBytes];
  auto cwd = canonicalPath(".", cwd_buffer);
  auto root = canonicalPath(projectRoot(), root_buffer);
  // Either directory failing to canonicalize gives no frame at all, never a frame with one side
  // missing.
  if (!cwd || !root) return std::nullopt;
  return ProjectFrame{std::string(*cwd), std::string(*root)};
}

std::string keyFrom(const ProjectFrame& frame, std::string_view base_absolute, std::string_view path) {
  std::string base;
  // The base is dropped for an absolute path, and a base of "/" is left empty before folding.
  if (!isAbsolutePath(path) && base_absolute != "/") base = base_absolute;
  std::string absolute = foldPathComponents(std::move(base), path);
  const std::string& root = frame.root_absolute;
  // With the project root at "/", every folded path becomes a key by dropping its leading slash.
  if (root == "/") return absolute.substr(1);
  if (absolute == root) return {};
  // The '/' check keeps "/p2/x" from counting as under root "/p"; a path outside the root stays
  // absolute.
  if (absolute.size() > root.size() && absolute.compare(0, root.size(), root) == 0 &&
      absolute[root.size()] == '/')
    return absolute.substr(root.size() + 1);
  return absolute;
}

bool keyUnder(std::string_view key, std::string_view root_key) {
  // For example, "src/a.c" is under "src" but "srcx/a.c" is not.
  if (root_key.empty()) return !key.empty() && key.front() != '/';
  return key == root_key ||
         (key.size() > root_key.size() && key.substr(0, root_key.size()) == root_key &&
          key[root_key.size()] == '/');
}

std::vector<FramedRoot> frameRoots(const ProjectFrame& frame, std::span<const std::string_view> roots) {
  std::vector<FramedRoot> out;
  out.reserve(roots.size());
  for (std::string_view root : roots)
    out.push_back(FramedRoot{std::string(normalizeRoot(root)), keyFromCwd(frame, root)});
  return out;
}

bool keyUnderAny(std::string_view key, std::span<const FramedRoot> roots) {
  for (const FramedRoot& root : roots)
    if (keyUnder(key, root.key)) return true;
  return false;
}

std::string spellUnderRoot(const FramedRoot& root, std::string_view key) {
  std::string_view below = key;
  // For example, root key "lib", walk "../lib" and key "lib/a.c" leave "a.c", which is spelled as
  // a child of "../lib".
  if (!root.key.empty()) below = key.size() > root.key.size() ? key.substr(root.key.size() + 1) : "";
  if (below.empty()) return root.walk;
  return childPath(root.walk, below);
}

bool spellsKeysAsIs(std::span<const FramedRoot> roots) {
  return roots.size() == 1 && roots[0].walk == "." && roots[0].key.empty();
}

}  // namespace sorvik
