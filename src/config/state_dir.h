// Where the project and its state directory are, and which roots a verb
// walks when its command line names none. Answers that depend only on the
// environment and the current directory are computed on first use and cached
// for the process (the command line's, which has one project); only the
// index verb invalidates them (resetStateDirCaches) after making the project
// root the current directory. ProjectPlace holds the same answers uncached,
// for a caller that serves several projects in one process.
//
// The state directory found by the climb is ".voka" in the nearest directory
// (at most 40 levels up, never the home directory or above it) that holds a
// ".voka" or a ".git"; the project root is the directory that holds it.
// VOKA_DIR moves the state directory in effect but never the project root.
// Nothing here writes a file; the only message is the note on a charter root
// that leaves the project. Every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct ClimbLimit {
  std::uint64_t levels = 0;  // how many parents the climb may probe
  bool has_edge = false;     // false: the current directory is the home directory or unresolvable
};

// Whether the file at `path` (relative to the current directory) holds
// `text` after its trailing '\n' bytes are dropped. Reads at most 98,302
// bytes in one request; every failure answers false.
bool fileHoldsText(std::string_view path, std::string_view text);
// The number of '/' bytes plus one.
std::uint64_t countPathComponents(std::string_view s);
// How far the climb may go from the current directory (cached).
ClimbLimit stateDirClimbLimit();
// ".voka", "../.voka", ...: the climb's answer, relative to the current
// directory (cached). The directory may not exist yet.
std::string findStateDir();
// VOKA_DIR without trailing '/' and '\' when that leaves something (neither
// canonicalised nor tested), else findStateDir().
std::string stateDirInEffect();
// "." when the climb answers ".voka", else the climb's "../" prefix with its
// trailing '/', e.g. "../../".
std::string projectRoot();
// The corpus roots when the command line names none: the pieces of
// VOKA_ROOTS (split at ' ', ',' and ':'), else the charter's roots as
// written, else the project root; the error of a charter that refuses a
// strict run. A charter root outside the project is dropped, with a note once
// per process (a cloned repository's charter must not reach beyond it); the
// project root stands in when none is left.
Result<std::vector<std::string>> resolveCorpusRoots();
// Whether the path (relative to the current directory, or absolute), links
// resolved, is the project root or lies below it. A path that does not
// exist is judged by its lexical form; false when the project root or the
// path cannot be resolved at all.
bool liesInsideProject(std::string_view path);
// When the state directory in effect is the climb's (VOKA_DIR unset) and is
// a symbolic link that does not resolve inside the project: where it leads
// (its canonical path; empty when the link does not resolve). Nothing
// otherwise: no artifact may be written through such a link.
std::optional<std::string> stateDirLinkOutsideProject();
// "sorvik: note: ignoring charter root <root> — it lies outside the project
// (VOKA_ROOTS can name it)\n", the root written as displayText shows it.
std::string charterRootOutsideNote(std::string_view root);
// A path relative to the current directory, made relative to the project
// root ("a.c" run in src/lib gives "src/lib/a.c", "." gives "src/lib"; in the
// project root or outside it the path is unchanged). Nothing when the joined
// path is longer than 4,096 bytes.
std::optional<std::string> projectRelativeCwd(std::string_view path);
// Whether the state directory's tree.root file holds the project root's
// canonical path (cached for the process, never reset).
bool treeRootMatches();
// A project as seen from one directory: what the cached answers above give
// for the current directory, worked out afresh, and cached nowhere, for the
// directory the calling thread's relative paths start from (its path base).
// The search service keeps one per handle, so that each handle answers from
// its own project however many a host opens.
struct ProjectPlace {
  std::string state_dir;           // as stateDirInEffect()
  std::string project_root;        // as projectRoot()
  std::string relative_prefix;     // the directory below the project root; empty there or outside
  bool tree_root_matches = false;  // as treeRootMatches()
};
ProjectPlace locateProject();
// projectRelativeCwd's rule with a prefix of the caller's (a ProjectPlace's
// relative_prefix).
std::optional<std::string> joinProjectRelative(std::string_view prefix, std::string_view path);
// Only the index verb calls this, after making the project root current:
// the climb limit, the climb and the project-relative prefix are computed
// again on next use.
void resetStateDirCaches();

// Tests only: also forgets the tree.root answer.
void resetStateDirForTest();

}  // namespace sorvik
