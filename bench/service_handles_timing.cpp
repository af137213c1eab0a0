// What many handles, and a host that moves, cost a process of the service's
// C entries, as the host sees it. One measurement a run:
//   movers ROOT COUNT DIR1 DIR2  COUNT opens of ROOT (absolute) while another
//                                thread changes directory between DIR1 and
//                                DIR2 without pause; how many failed
//   removed ROOT PATTERN         an open of ROOT (absolute) from a current
//                                directory that was removed, and a search
//   idle ROOT COUNT              COUNT handles over ROOT, each searched once
//                                and left open: the process's address space
//                                and its number of mappings
//   limited ROOT COUNT           one handle opened and searched, then the
//                                address space capped at what is in use plus
//                                1 GiB, then COUNT more opened and searched
// The searches look for PATTERN (removed) or a word no file holds.
// Usage: service_handles_timing MODE ARGS...
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sorvik/service.h"

namespace {

constexpr char kNowhere[] = "zq_never_written_9x";

// A "Vm...:" value of /proc/self/status in KiB; 0 when absent.
long statusKib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

long mappingCount() {
  std::ifstream in("/proc/self/maps");
  long n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The search's code, with the number of lines it found in *lines.
int searchFor(ServiceHandle* handle, const char* pattern, std::size_t* lines) {
  SearchOptions options{};
  options.struct_size = sizeof options;
  options.flags = SORVIK_FIXED_STRING;
  options.pattern = pattern;
  options.pattern_len = std::strlen(pattern);
  ResultCursor* cursor = nullptr;
  const int rc = serviceSearch(handle, &options, &cursor);
  *lines = 0;
  if (rc != SORVIK_OK) return rc;
  ResultLine line;
  while (resultsNext(cursor, &line) == SORVIK_PRODUCED) ++*lines;
  resultsFree(cursor);
  return rc;
}

int movers(const char* root, long count, const char* d1, const char* d2) {
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop.load())
      if (chdir(d1) != 0 || chdir(d2) != 0) break;
  });
  long failed = 0;
  for (long i = 0; i < count; ++i) {
    ServiceHandle* handle = nullptr;
    if (serviceOpen(&root, 1, &handle) != SORVIK_OK) {
      ++failed;
      continue;
    }
    deinitWarmCorpus(handle);
  }
  stop.store(true);
  mover.join();
  std::printf("opens %ld failed %ld (%.1f%%)\n", count, failed, 100.0 * static_cast<double>(failed) / count);
  return 0;
}

int removed(const char* root, const char* pattern) {
  char gone[] = "/tmp/sorvik-gone-XXXXXX";
  if (mkdtemp(gone) == nullptr || chdir(gone) != 0 || rmdir(gone) != 0) return 2;
  ServiceHandle* handle = nullptr;
  const int open_rc = serviceOpen(&root, 1, &handle);
  std::size_t lines = 0;
  const int search_rc = open_rc == SORVIK_OK ? searchFor(handle, pattern, &lines) : 0;
  std::printf("open rc=%d search rc=%d lines %zu\n", open_rc, search_rc, lines);
  if (handle != nullptr) deinitWarmCorpus(handle);
  return 0;
}

int idle(const char* root, long count) {
  std::vector<ServiceHandle*> handles;
  long failed = 0;
  for (long i = 0; i < count; ++i) {
    ServiceHandle* handle = nullptr;
    std::size_t lines = 0;
    if (serviceOpen(&root, 1, &handle) != SORVIK_OK) {
      ++failed;
      continue;
    }
    handles.push_back(handle);
    if (searchFor(handle, kNowhere, &lines) != SORVIK_OK) ++failed;
  }
  std::printf("handles %ld failed %ld VmSize %.1f MiB mappings %ld\n", count, failed, statusKib("VmSize:") / 1024.0,
              mappingCount());
  for (ServiceHandle* handle : handles) deinitWarmCorpus(handle);
  return 0;
}

int limited(const char* root, long count) {
  std::vector<ServiceHandle*> handles;
  ServiceHandle* first = nullptr;
  std::size_t lines = 0;
  if (serviceOpen(&root, 1, &first) != SORVIK_OK || searchFor(first, kNowhere, &lines) != SORVIK_OK) return 2;
  handles.push_back(first);
  const rlim_t cap = static_cast<rlim_t>(statusKib("VmSize:")) * 1024 + (rlim_t{1} << 30);
  const struct rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  long opened = 0, searched = 0;
  for (long i = 0; i < count; ++i) {
    ServiceHandle* handle = nullptr;
    if (serviceOpen(&root, 1, &handle) != SORVIK_OK) continue;
    ++opened;
    handles.push_back(handle);
    if (searchFor(handle, kNowhere, &lines) == SORVIK_OK) ++searched;
  }
  std::printf("cap %.0f MiB: opened %ld of %ld, searched %ld\n", static_cast<double>(cap) / (1 << 20), opened, count,
              searched);
  for (ServiceHandle* handle : handles) deinitWarmCorpus(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "movers" && argc == 6) return movers(argv[2], std::atol(argv[3]), argv[4], argv[5]);
  if (mode == "removed" && argc == 4) return removed(argv[2], argv[3]);
  if (mode == "idle" && argc == 4) return idle(argv[2], std::atol(argv[3]));
  if (mode == "limited" && argc == 4) return limited(argv[2], std::atol(argv[3]));
  std::fprintf(stderr, "usage: service_handles_timing movers|removed|idle|limited ROOT ...\n");
  return 2;
}
