// A scratch tree made the current directory, with the environment the corpus
// walks read pinned down (no charter, no skip list, HOME and the git
// configuration inside the tree), and a capture of the diagnostic stream.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostics.h"
#include "config/skip_list.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik::testing {

inline std::string& capturedDiagnostics() {
  static std::string text;
  return text;
}

class WalkFixture : public ::testing::Test {
 protected:
  WalkFixture() : cwd_(dir_.path()) {
    env_.set("VOKA_NO_CONFIG", "1")
        .set("HOME", dir_.join(".home"))
        .set("XDG_CONFIG_HOME", dir_.join(".home/.config"));
    for (const char* name : {"VOKA_SKIP", "VOKA_DIR", "VOKA_WORKERS", "VOKA_NO_PARALLEL_LOAD",
                             "VOKA_NO_COMPACT", "VOKA_TRACE", "VOKA_CHARTER"})
      env_.unset(name);
    resetSkipListForTest();
    capturedDiagnostics().clear();
    setDiagnosticTargetForTest([](std::string_view bytes) { capturedDiagnostics() += bytes; });
  }
  ~WalkFixture() override {
    setDiagnosticTargetForTest(nullptr);
    resetSkipListForTest();
  }

  void write(std::string_view path, std::string_view content) { dir_.write(path, content); }
  void mkdir(std::string_view path) { dir_.mkdir(path); }
  const std::string& diagnostics() const { return capturedDiagnostics(); }

  TempDir dir_;
  ScopedCwd cwd_;
  ScopedEnv env_;
};

}  // namespace sorvik::testing
