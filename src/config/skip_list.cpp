#include "config/skip_list.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/fs.h"
#include "platform/threads.h"
#include "config/charter.h"
#include "config/env_readers.h"
#include "config/state_dir.h"

namespace sorvik {
namespace {

constexpr std::size_t kSkipFileBytes = 4'096;
constexpr std::size_t kSkipPathBytes = 1'024;

struct SkipList {
  SpinLock lock;  // taken before the state-directory locks
  std::atomic<bool> built{false};
  std::array<std::string_view, kSkipListMaxEntries> entries;
  std::size_t count = 0;
  // The bytes the entries view, kept for the process.
  std::string env_value;
  char file_text[kSkipFileBytes] = {};

  void add(std::string_view entry) {
    if (count < entries.size()) entries[count++] = entry;
  }
};

SkipList g_skip;

void addSkipFileLines(SkipList& list) {
  std::string path = stateDirInEffect() + "/skips.list";
  if (path.size() > kSkipPathBytes) return;
  auto file = openFileForReading(path);
  if (!file) return;
  auto n = file->read(std::span<char>(list.file_text, kSkipFileBytes));
  if (!n) return;
  std::string_view text(list.file_text, *n);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    std::string_view line = trimBlanks(text.substr(start, i - start));
    start = i + 1;
    if (!line.empty() && line.front() != '#') list.add(line);
  }
}

Error buildSkipList(SkipList& list) {
  list.count = 0;
  if (auto value = getEnv("VOKA_SKIP")) {
    list.env_value.assign(*value);
    for (std::string_view piece : splitListValue(list.env_value)) list.add(piece);
  }
  auto charter = loadCharter();
  if (!charter) return charter.error();
  if (*charter)
    for (const std::string& entry : (*charter)->skip) list.add(entry);
  addSkipFileLines(list);
  return Error::None;
}

}  // namespace

Result<bool> loadSkipList(std::string_view name) {
  if (!g_skip.built.load(std::memory_order_acquire)) {
    std::lock_guard guard(g_skip.lock);
    if (!g_skip.built.load(std::memory_order_relaxed)) {
      // A refused charter leaves the list unbuilt: every later question
      // gets the same error.
      SORVIK_TRY(buildSkipList(g_skip));
      g_skip.built.store(true, std::memory_order_release);
    }
  }
  for (std::size_t i = 0; i < g_skip.count; ++i)
    if (g_skip.entries[i] == name) return true;
  return false;
}

void resetSkipListForTest() {
  std::lock_guard guard(g_skip.lock);
  g_skip.built.store(false, std::memory_order_release);
  g_skip.count = 0;
}

}  // namespace sorvik
