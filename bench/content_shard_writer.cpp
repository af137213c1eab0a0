// Writes the content shard of a project as it stands: every file the warm
// corpus loads under ".", unchanged, stamped now. For the whole-command
// benchmarks of the service's open (bench/service_open_bench.sh).
// Usage: content_shard_writer PROJECT_ROOT
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "service/kiln/warm_corpus.h"
#include "support/voka_writer.h"

int main(int argc, char** argv) {
  using namespace sorvik;
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fputs("usage: content_shard_writer PROJECT_ROOT\n", stderr);
    return 2;
  }
  char* root = ::realpath(".", nullptr);
  const std::string state = std::string(root) + "/.voka";
  std::free(root);
  testing::writeTreeRoot(state, state.substr(0, state.size() - 6));
  ::unsetenv("VOKA_NO_KILN");
  WarmCorpus corpus;
  const std::string_view roots[] = {"."};
  if (loadKiln(roots, corpus) != Error::None) {
    std::fputs("content_shard_writer: the load failed\n", stderr);
    return 1;
  }
  std::vector<testing::VokaDocument> docs;
  for (std::size_t i = 0; i < corpus.kiln.paths.size(); ++i)
    docs.push_back({std::string(corpus.kiln.paths[i]), std::string(corpus.kiln.contents[i])});
  // Every file's times strictly before the stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  testing::writeContentShard(state, docs, wallClockNs());
  std::printf("%zu files in the shard\n", docs.size());
  return 0;
}
