/*
 * Writes a project of identical files and builds its codex shelf over them. Each name gets
 * kAccumulateFunction, and the shelf is built from those same texts paired with the same names,
 * stamped with the current wall-clock time.
 */
#include "support/copies_project.h"

#include <gtest/gtest.h>

#include <string_view>

#include "codex/shelf_build.h"
#include "platform/clock.h"

namespace sorvik::testing {

const std::string kAccumulateFunction =
    "static int accumulate(const int *values, int count) {\n"
    "  int total = 0;\n"
    "  for (int i = 0; i < count; ++i) {\n"
    "    if (values[i] > 0) total += values[i];\n"
    "    else total -= values[i] / 2;\n"
    "  }\n"
    "  return total;\n"
    "}\n";

void writeCopiesProject(const TempDir& project, const std::vector<std::string>& names) {
  project.mkdir(".git");
  for (const std::string& name : names) project.write(name, kAccumulateFunction);
  project.mkdir(".voka");
  // These views borrow from `names` and kAccumulateFunction, and both outlive the build call that
  // reads them.
  std::vector<std::string_view> paths(names.begin(), names.end());
  std::vector<std::string_view> texts(names.size(), kAccumulateFunction);
  EXPECT_TRUE(buildCodexShelfAt(project.join(".voka/codex.shelf"), texts, paths, wallClockNs()).ok());
}

}  // namespace sorvik::testing
