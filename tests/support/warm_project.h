// A project for warm-corpus tests: a temporary tree with its state directory
// and a repository marker, made the current directory, with the process's
// cached answers forgotten around it; and the corpus load the tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/kiln/warm_corpus.h"

#include "support/process_caches.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik::testing {

struct WarmProject {
  FreshProcessCaches fresh;
  ScopedEnv env;
  TempDir tmp;
  std::string root = tmp.join("proj");
  std::string state = root + "/.voka";
  std::unique_ptr<ScopedCwd> cwd;

  WarmProject() {
    env.unset("VOKA_DIR").unset("VOKA_NO_KILN");
    tmp.mkdir("proj/.voka");
    tmp.mkdir("proj/.git");
    cwd = std::make_unique<ScopedCwd>(root);
  }
  void write(std::string_view path, std::string_view bytes) const { tmp.write("proj/" + std::string(path), bytes); }
};

// Longer than one tick of the clock that stamps files: what was written
// before it is strictly older than any stamp read after it.
inline void waitOutFileTimeTick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// A warm corpus over the roots (none: the current directory); the load
// must succeed.
inline std::unique_ptr<WarmCorpus> loadWarmCorpus(std::vector<std::string_view> roots = {}) {
  auto corpus = std::make_unique<WarmCorpus>();
  const Error error = loadKiln(roots, *corpus);
  EXPECT_EQ(error, Error::None) << errorName(error);
  return corpus;
}

}  // namespace sorvik::testing
