// The two spellings of a path that meet when warm artifacts answer a query:
// the atlas and the fragment index record paths relative to the project root
// (or absolute, outside it), while a query prints paths the way its walk
// roots spell them, relative to the current directory. A "key" is the
// recorded spelling: project-relative with no "." or ".." component, the
// empty key for the project root itself, absolute outside the project.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik {

struct ProjectFrame {
  std::string cwd_absolute;   // canonical current directory
  std::string root_absolute;  // canonical project root
};

// The frame of this run; nothing when either directory cannot be resolved.
std::optional<ProjectFrame> currentProjectFrame();

// The key of a path given relative to `base_absolute` (or absolute),
// components folded lexically.
std::string keyFrom(const ProjectFrame& frame, std::string_view base_absolute, std::string_view path);
inline std::string keyFromCwd(const ProjectFrame& frame, std::string_view path) {
  return keyFrom(frame, frame.cwd_absolute, path);
}
// A root as an artifact records it (relative to the project root).
inline std::string keyFromRecorded(const ProjectFrame& frame, std::string_view path) {
  return keyFrom(frame, frame.root_absolute, path);
}

// Whether the key lies under the root key: the empty root key holds every
// project-relative key (never an absolute one).
bool keyUnder(std::string_view key, std::string_view root_key);

// A walk root of the query in both spellings.
struct FramedRoot {
  std::string walk;  // as the walks spell it (trailing '/' and one "./" dropped)
  std::string key;
};

std::vector<FramedRoot> frameRoots(const ProjectFrame& frame, std::span<const std::string_view> roots);
bool keyUnderAny(std::string_view key, std::span<const FramedRoot> roots);

// How the walk under `root` prints the file with this key (which lies under
// the root's key).
std::string spellUnderRoot(const FramedRoot& root, std::string_view key);

// Whether the roots print every project-relative key unchanged (the single
// root is the project root, walked as ".").
bool spellsKeysAsIs(std::span<const FramedRoot> roots);

}  // namespace sorvik
