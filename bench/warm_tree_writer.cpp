// Lays out a warm generation of a project as it stands, for the whole-command
// benchmarks of the warm roads: bench/pack_bench.sh runs it on its copied tree.
// Usage: warm_tree_writer PROJECT_ROOT
#include <cstdio>
#include <string>

#include "support/voka_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: warm_tree_writer PROJECT_ROOT\n", stderr);
    return 2;
  }
  sorvik::testing::writeWarmTree(argv[1], {"."});
  return 0;
}
