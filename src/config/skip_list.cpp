/*
 * Builds the skip list of directory names from VOKA_SKIP, then the charter, then the state
 * directory's skips.list. Every source adds through addName, which stops at kSkipListMaxEntries,
 * so earlier sources win when the cap is reached. The process-wide list in g_skip is built lazily
 * by loadSkipList under double-checked locking and is only read after that. skipsDirectory prefers
 * a caller's own list to the process list.
 */
#include "config/skip_list.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "config/charter.h"
#include "config/env_readers.h"
#include "config/state_dir.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

// skips.list is read with one read call into this buffer, so only its first 4096 bytes count, and
// a line cut at that boundary is kept as cut.
constexpr std::size_t kSkipFileBytes = 4'096;
constexpr std::size_t kSkipPathBytes = 1'024;

void addName(SkipList& list, std::string_view name) {
  if (list.names.size() < kSkipListMaxEntries) list.names.emplace_back(name);
}

void addSkipFileLines(SkipList& list, std::string_view state_dir) {
  std::string path = std::string(state_dir) + "/skips.list";
  // When the path is longer than 1024 bytes, no lines from the file are added.
  if (path.size() > kSkipPathBytes) return;
  auto file = openFileForReading(path);
  if (!file) return;
  char buffer[kSkipFileBytes];
  auto n = file->read(std::span<char>(buffer, kSkipFileBytes));
  if (!n) return;
  std::string_view text(buffer, *n);
  std::size_t start = 0;
  // Both '\r' and '\n' end a line, so a CRLF ending yields an extra empty line, which the empty
  // check drops.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    std::string_view line = trimBlanks(text.substr(start, i - start));
    start = i + 1;
    // The '#' test comes after trimming, so an indented comment line is skipped as well.
    if (!line.empty() && line.front() != '#') addName(list, line);
  }
}

// `built` is set with a release store only after `list` is filled, so a reader that sees it true
// through an acquire load also sees the whole list.
struct ProcessSkipList {
  SpinLock lock;  // taken before the state-directory locks
  std::atomic<bool> built{false};
  SkipList list;
};

ProcessSkipList g_skip;

}  // namespace

// A linear scan over at most 32 names.
bool SkipList::holds(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

SkipList buildSkipList(std::string_view state_dir, const Charter* charter) {
  SkipList list;
  if (auto value = getEnv("VOKA_SKIP"))
    for (std::string_view piece : splitListValue(*value)) addName(list, piece);
  if (charter != nullptr)
    for (const std::string& entry : charter->skip) addName(list, entry);
  addSkipFileLines(list, state_dir);
  return list;
}

// On the fast path, once the list is built, no lock is taken. When loadCharter fails, the
// lock_guard releases on return and `built` stays false, so the next call tries loadCharter again.
// A null charter pointer means no charter, and buildSkipList then skips that source.
Result<bool> loadSkipList(std::string_view name) {
  if (!g_skip.built.load(std::memory_order_acquire)) {
    std::lock_guard guard(g_skip.lock);
    if (!g_skip.built.load(std::memory_order_relaxed)) {
      // A refused charter leaves the list unbuilt: every later question
      // gets the same error.
      auto charter = loadCharter();
      if (!charter) return charter.error();
      g_skip.list = buildSkipList(stateDirInEffect(), *charter);
      g_skip.built.store(true, std::memory_order_release);
    }
  }
  return g_skip.list.holds(name);
}

// With an own list, the process list is never built and no charter is loaded.
Result<bool> skipsDirectory(const SkipList* own, std::string_view name) {
  if (own != nullptr) return own->holds(name);
  return loadSkipList(name);
}

void resetSkipListForTest() {
  // Reset under the build lock, so a build already in progress finishes before its result is
  // discarded.
  std::lock_guard guard(g_skip.lock);
  g_skip.built.store(false, std::memory_order_release);
  g_skip.list = SkipList{};
}

}  // namespace sorvik
