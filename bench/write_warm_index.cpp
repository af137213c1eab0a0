// Lays out a warm generation of the tree under the current directory in its
// ".voka" state directory, with the tests' writer, for the benchmarks that
// compare runs with and without one.
#include <cstdio>
#include <filesystem>

#include "platform/clock.h"
#include "support/voka_writer.h"

int main() {
  namespace fs = std::filesystem;
  const std::string root = fs::current_path().string();
  const std::string state = root + "/.voka";
  fs::create_directories(state);
  sorvik::testing::VokaGeneration generation;
  generation.docs = sorvik::testing::readFixtureTree(root);
  generation.roots = {"."};
  sorvik::testing::writeGeneration(state, generation);
  sorvik::testing::writeTreeRoot(state, root);
  sorvik::testing::writeBuiltStamp(state, sorvik::wallClockNs());
  std::printf("warm index: %zu documents\n", generation.docs.size());
  return 0;
}
