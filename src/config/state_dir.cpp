/*
 * Finds the project's state directory and derives from it the project root, the current
 * directory's project-relative prefix, the corpus roots and the tree.root check. The climb limit
 * comes from comparing the current directory with HOME. findStateDir then probes for ".voka" or
 * ".git" in the current directory and in each parent up to that limit. VOKA_DIR replaces where the
 * state lives but not the project root, which always comes from the climb. Answers are cached in
 * process-wide structs behind spin locks and atomic ready flags (double-checked) and cleared by
 * resetStateDirCaches; locateProject computes the same answers without touching any cache.
 */
#include "config/state_dir.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/paths.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/threads.h"
#include "config/charter.h"
#include "config/diagnostics.h"
#include "config/display_text.h"
#include "config/env_readers.h"

namespace sorvik {
namespace {

constexpr std::string_view kStateDirName = ".voka";
constexpr std::size_t kMaxClimb = 40;
constexpr std::size_t kTreeRootPathBytes = 1'024;

// Lock order, outer first: project-relative, state directory, climb limit.

struct ClimbLimitCache {
  SpinLock lock;
  ClimbLimit value;
  std::atomic<bool> ready{false};
};

struct StateDirCache {
  SpinLock lock;
  // 3*40+5 = 125 bytes, the longest answer computeStateDir can return: forty "../" followed by
  // ".voka".
  char bytes[kMaxClimb * 3 + kStateDirName.size()] = {};
  // Zero can mean "not computed" because computeStateDir never returns an empty string.
  std::atomic<std::size_t> length{0};  // 0: not computed
};

struct ProjectRelativeCache {
  SpinLock lock;
  char bytes[kPathBufferBytes] = {};
  // A plain field: it is written before the release store of `ready` and read only after an
  // acquire load that sees it true.
  std::size_t length = 0;
  std::atomic<bool> ready{false};
};

enum TreeRootAnswer : std::uint8_t { kUnknown = 0, kYes = 1, kNo = 2 };

ClimbLimitCache g_climb;
StateDirCache g_state_dir;
ProjectRelativeCache g_project_relative;
std::atomic<std::uint8_t> g_tree_root{kUnknown};
// Swapped with exchange, so at most one resolveCorpusRoots call writes the outside-root notes.
std::atomic<bool> g_charter_roots_noted{false};

std::string_view dropTrailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Counts how many parents the climb may visit. Under HOME it stops below HOME: with cwd
// /home/u/a/b, "a/b" has 2 components, giving 1 level, which reaches /home/u/a. Elsewhere it stops
// below "/": with cwd /srv/x/y, 2 slashes give 2 levels, which reach /srv. When cwd is HOME
// itself, is "/", or cannot be resolved, the default-constructed limit is returned.
ClimbLimit computeClimbLimit() {
  char cwd_buffer[kPathBufferBytes];
  auto cwd = canonicalPath(".", cwd_buffer);

  std::optional<std::string_view> home = getEnv("HOME");
  if (!home) home = getEnv("USERPROFILE");
  char home_buffer[kPathBufferBytes];
  // When HOME is too long or cannot be canonicalised, its raw value is compared instead.
  if (home && home->size() < kPathBufferBytes) {
    if (auto canonical = canonicalPath(*home, home_buffer)) home = canonical;
  }

  if (!cwd || cwd->empty()) return {};
  std::string_view c = dropTrailing(*cwd, '/');
  if (c.empty()) return {};
  if (home) {
    std::string_view h = dropTrailing(*home, '/');
    if (h == c) return {};
    // The '/' test keeps /home/u from matching /home/u2.
    if (h.size() < c.size() && c.substr(0, h.size()) == h && c[h.size()] == '/')
      return {countPathComponents(c.substr(h.size() + 1)) - 1, true};
  }
  std::uint64_t slashes = 0;
  for (char ch : c.substr(1)) slashes += ch == '/';
  return {slashes, true};
}

// Probes the current directory first and then each parent, so the nearest ".voka" or ".git" wins;
// a ".git" yields the ".voka" path beside it, which may not exist yet. With levels 2 the
// candidates are ".voka", "../.voka" and "../../.voka". When nothing is found, the answer is
// ".voka" in the current directory.
std::string computeStateDir(std::uint64_t levels) {
  std::size_t n = levels < kMaxClimb ? static_cast<std::size_t>(levels) : kMaxClimb;
  std::string prefix;
  for (std::size_t i = 0; i <= n; ++i, prefix += "../") {
    std::string candidate = prefix + std::string(kStateDirName);
    if (pathExists(candidate) || pathExists(prefix + ".git")) return candidate;
  }
  return std::string(kStateDirName);
}

// VOKA_DIR without trailing '/' and '\', when that leaves something.
std::optional<std::string_view> chosenStateDir() {
  auto dir = getEnv("VOKA_DIR");
  if (!dir) return std::nullopt;
  std::string_view value = *dir;
  while (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return value;
}

// Whether the canonical `path` is the canonical `dir` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view dir) {
  // At the file-system root, every absolute path lies below.
  if (dir == "/") return !path.empty() && path.front() == '/';
  return path == dir ||
         (path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/');
}

std::string projectRootOf(std::string_view state_dir) {
  // Strips the ".voka" suffix: "../../.voka" gives "../../". Its callers pass climbed answers, and
  // those always end in that name.
  if (state_dir == kStateDirName) return ".";
  return std::string(state_dir.substr(0, state_dir.size() - kStateDirName.size()));
}

// The current directory relative to the project root that `state_dir` (the
// climb's answer) gives; empty in the project root or outside it.
std::string computeProjectRelativePrefix(std::string_view state_dir) {
  if (state_dir == kStateDirName) return {};
  char cwd_buffer[kPathBufferBytes];
  char root_buffer[kPathBufferBytes];
  auto cwd = canonicalPath(".", cwd_buffer);
  auto root = canonicalPath(projectRootOf(state_dir), root_buffer);
  if (!cwd || !root) return {};
  // A project at the file-system root keeps its '/' in canonical form.
  std::string_view r = *root == "/" ? std::string_view() : *root;
  std::string_view c = *cwd;
  if (c.size() > r.size() && c.substr(0, r.size()) == r && c[r.size()] == '/' &&
      c.size() - r.size() - 1 <= kPathBufferBytes)
    return std::string(c.substr(r.size() + 1));
  return {};
}

// Whether `state_dir`'s tree.root holds the canonical path of `project_root`.
bool computeTreeRootMatches(std::string_view state_dir, std::string_view project_root) {
  std::string path = std::string(state_dir) + "/tree.root";
  // A state directory whose tree.root path does not fit the probe's buffer
  // is taken as naming some other tree.
  if (path.size() > kTreeRootPathBytes) return false;
  std::string buffer(kLongPathBufferBytes, '\0');
  auto root = canonicalPath(project_root, buffer);
  return root && fileHoldsText(path, *root);
}

}  // namespace

// Compares only what one read of up to kLongPathBufferBytes returns, after dropping trailing
// newlines, so "/p\n\n" matches "/p".
bool fileHoldsText(std::string_view path, std::string_view text) {
  auto file = openFileForReading(path);
  if (!file) return false;
  std::string buffer(kLongPathBufferBytes, '\0');
  auto n = file->read(buffer);
  if (!n) return false;
  file->close();
  std::string_view held = dropTrailing(std::string_view(buffer.data(), *n), '\n');
  return held == text;
}

// One more than the number of slashes: "a/b" gives 2 and "" gives 1.
std::uint64_t countPathComponents(std::string_view s) {
  std::uint64_t count = 1;
  for (char c : s) count += c == '/';
  return count;
}

// Double-checked: the acquire load on `ready` pairs with the release store made after `value` is
// written.
ClimbLimit stateDirClimbLimit() {
  if (g_climb.ready.load(std::memory_order_acquire)) return g_climb.value;
  std::lock_guard guard(g_climb.lock);
  if (!g_climb.ready.load(std::memory_order_relaxed)) {
    g_climb.value = computeClimbLimit();
    g_climb.ready.store(true, std::memory_order_release);
  }
  return g_climb.value;
}

// `length` doubles as the ready flag. The bytes are copied before its release store, so a non-zero
// acquire load sees complete bytes.
std::string findStateDir() {
  if (std::size_t n = g_state_dir.length.load(std::memory_order_acquire))
    return std::string(g_state_dir.bytes, n);
  std::lock_guard guard(g_state_dir.lock);
  if (std::size_t n = g_state_dir.length.load(std::memory_order_relaxed))
    return std::string(g_state_dir.bytes, n);
  std::string answer = computeStateDir(stateDirClimbLimit().levels);
  std::memcpy(g_state_dir.bytes, answer.data(), answer.size());
  g_state_dir.length.store(answer.size(), std::memory_order_release);
  return answer;
}

// VOKA_DIR is read on every call; only the climbed answer is cached.
std::string stateDirInEffect() {
  if (auto chosen = chosenStateDir()) return std::string(*chosen);
  return findStateDir();
}

std::string projectRoot() { return projectRootOf(findStateDir()); }

// VOKA_ROOTS wins when it yields any piece. Otherwise the charter's roots that lie inside the
// project are used, and failing those, the project root. A charter error surfaces only when
// VOKA_ROOTS yields nothing.
Result<std::vector<std::string>> resolveCorpusRoots() {
  std::vector<std::string> roots;
  if (auto value = getEnv("VOKA_ROOTS")) {
    for (std::string_view piece : splitListValue(*value)) roots.emplace_back(piece);
    if (!roots.empty()) return roots;
  }
  auto charter = loadCharter();
  if (!charter) return charter.error();
  if (*charter) {
    bool note = !g_charter_roots_noted.exchange(true);
    for (const std::string& root : (*charter)->roots) {
      if (liesInsideProject(root))
        roots.push_back(root);
      else if (note)
        writeDiagnostic(charterRootOutsideNote(root));
    }
    if (!roots.empty()) return roots;
  }
  roots.push_back(projectRoot());
  return roots;
}

// Both sides are canonicalised, so a path that does not resolve (for example, one that does not
// exist) counts as outside.
bool liesInsideProject(std::string_view path) {
  std::string root_buffer(kLongPathBufferBytes, '\0');
  std::string path_buffer(kLongPathBufferBytes, '\0');
  auto root = canonicalPath(projectRoot(), root_buffer);
  auto canonical = canonicalPath(path, path_buffer);
  return root && canonical && isAtOrBelow(*canonical, *root);
}

// Returns nothing when VOKA_DIR is set, when the state directory is not a symbolic link, or when
// the link resolves inside the project. Otherwise it returns the link's target, or an empty string
// when the target cannot be resolved.
std::optional<std::string> stateDirLinkOutsideProject() {
  if (chosenStateDir()) return std::nullopt;
  std::string dir = findStateDir();
  auto st = statPath(dir, false);
  if (!st || st->kind != FileKind::SymLink) return std::nullopt;
  // A link that does not resolve would be judged by its lexical form, which
  // always lies inside: it is refused instead.
  auto target = realPath(dir);
  if (target && liesInsideProject(*target)) return std::nullopt;
  return target ? std::move(*target) : std::string();
}

std::string charterRootOutsideNote(std::string_view root) {
  std::string line = "sorvik: note: ignoring charter root ";
  // A charter ships with the repository: its bytes must not reach the
  // terminal of whoever runs here as a command.
  appendDisplayText(line, root);
  line += " — it lies outside the project (VOKA_ROOTS can name it)\n";
  return line;
}

// The prefix is computed once per process from the climbed state directory; each call only joins
// it with `path`, and that join can return nothing when the result is too long.
std::optional<std::string> projectRelativeCwd(std::string_view path) {
  if (!g_project_relative.ready.load(std::memory_order_acquire)) {
    std::lock_guard guard(g_project_relative.lock);
    if (!g_project_relative.ready.load(std::memory_order_relaxed)) {
      std::string prefix = computeProjectRelativePrefix(findStateDir());
      std::memcpy(g_project_relative.bytes, prefix.data(), prefix.size());
      g_project_relative.length = prefix.size();
      g_project_relative.ready.store(true, std::memory_order_release);
    }
  }
  return joinProjectRelative(std::string_view(g_project_relative.bytes, g_project_relative.length), path);
}

// No lock is taken here: threads that race may each compute the answer, and each stores its own
// result. The state directory here follows VOKA_DIR, while the root comes from the climb.
bool treeRootMatches() {
  std::uint8_t known = g_tree_root.load(std::memory_order_acquire);
  if (known != kUnknown) return known == kYes;
  const bool matches = computeTreeRootMatches(stateDirInEffect(), projectRoot());
  g_tree_root.store(matches ? kYes : kNo, std::memory_order_release);
  return matches;
}

// Calls computeClimbLimit and computeStateDir directly, so it neither reads nor fills the caches.
// `state_dir` follows VOKA_DIR, while the root and prefix come from the climb.
ProjectPlace locateProject() {
  ProjectPlace place;
  const std::string climbed = computeStateDir(computeClimbLimit().levels);
  const std::optional<std::string_view> chosen = chosenStateDir();
  place.state_dir = chosen ? std::string(*chosen) : climbed;
  place.project_root = projectRootOf(climbed);
  place.relative_prefix = computeProjectRelativePrefix(climbed);
  place.tree_root_matches = computeTreeRootMatches(place.state_dir, place.project_root);
  return place;
}

// Example: prefix "src" with path "lib" gives the two joined; "." or "" gives "src". A result
// longer than kPathBufferBytes is refused.
std::optional<std::string> joinProjectRelative(std::string_view prefix, std::string_view path) {
  if (prefix.empty()) return std::string(path);
  if (path.empty() || path == ".") return std::string(prefix);
  if (prefix.size() + 1 + path.size() > kPathBufferBytes) return std::nullopt;
  return joinDirName(prefix, path);
}

// Each cache is cleared under its own lock, taking one lock at a time, so the lock order never
// comes into play.
void resetStateDirCaches() {
  {
    std::lock_guard guard(g_state_dir.lock);
    g_state_dir.length.store(0, std::memory_order_release);
  }
  {
    std::lock_guard guard(g_project_relative.lock);
    g_project_relative.ready.store(false, std::memory_order_release);
    g_project_relative.length = 0;
  }
  {
    std::lock_guard guard(g_climb.lock);
    g_climb.ready.store(false, std::memory_order_release);
  }
}

// Also clears the tree-root answer and the note flag, which resetStateDirCaches leaves as they
// are.
void resetStateDirForTest() {
  resetStateDirCaches();
  g_tree_root.store(kUnknown, std::memory_order_release);
  g_charter_roots_noted.store(false, std::memory_order_release);
}

}  // namespace sorvik
