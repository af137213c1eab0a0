// Times searches through the service's C entries, as a host makes them: one
// serviceOpen over the current directory, then each query of standard input
// searched RUNS times with serviceSearch and read back in batches. Prints
// the open time, then per query the p50 and p95 of its searches (admission,
// which catches the corpus up with the disk, included) and the p50 of the
// process's processor time (user and system, every thread's) per search,
// and writes the last run's lines in grep's format (path:N:line, context
// path-N-line) to OUTDIR/<query number> for the script to compare.
// Given WORKERS counts, a handle is opened per count (with VOKA_WORKERS set
// to it, which a handle reads when it opens; set again before each of its
// searches for a library that reads it then), and each run searches the
// query once on every handle in turn, so that load on the machine falls on
// every count alike; a line per count then, and the last run's lines in
// OUTDIR/<query number>-<count>.
// Usage: service_search_timing OUTDIR RUNS [WORKERS...] <queries
// A query line: OPTIONS<TAB>PATTERN, OPTIONS letters F fixed, i ignore
// case, v invert, a digit for context, or -.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cursor_drain.h"
#include "sorvik/service.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of the whole process so far; joined threads count.
double processCpuMs() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double at(std::vector<double> times, double q) {
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))];
}

// The searches of one query under one worker count (none: as the
// environment says), on that count's handle.
struct Series {
  std::string workers;
  ServiceHandle* handle = nullptr;
  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;
  std::size_t lines = 0;
};

SearchOptions optionsOf(const std::string& letters, const std::string& pattern) {
  SearchOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  options.flags = SORVIK_ASCII;  // the byte semantics of LC_ALL=C grep
  for (char c : letters) {
    if (c == 'F') options.flags |= SORVIK_FIXED_STRING;
    if (c == 'i') options.flags |= SORVIK_IGNORE_CASE;
    if (c == 'v') options.flags |= SORVIK_INVERT;
    if (c >= '1' && c <= '9') options.before_context = options.after_context = static_cast<std::uint64_t>(c - '0');
  }
  options.pattern = pattern.data();
  options.pattern_len = pattern.size();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: service_search_timing OUTDIR RUNS [WORKERS...] <queries\n", stderr);
    return 2;
  }
  const std::string outdir = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  std::vector<std::string> worker_counts(argv + 3, argv + argc);

  if (worker_counts.empty()) worker_counts.emplace_back();
  const char* roots[] = {"."};
  std::vector<ServiceHandle*> handles;
  for (const std::string& workers : worker_counts) {
    if (!workers.empty()) setenv("VOKA_WORKERS", workers.c_str(), 1);
    ServiceHandle* handle = nullptr;
    const auto open_start = std::chrono::steady_clock::now();
    const int opened = serviceOpen(roots, 1, &handle);
    if (handles.empty()) std::printf("open: %.1f ms (rc=%d)\n", msSince(open_start), opened);
    if (opened != 0) return 1;
    handles.push_back(handle);
  }

  int status = 0;
  int number = 0;
  for (std::string query; std::getline(std::cin, query);) {
    const std::size_t tab = query.find('\t');
    if (tab == std::string::npos) continue;
    const std::string letters = query.substr(0, tab);
    const std::string pattern = query.substr(tab + 1);
    const SearchOptions options = optionsOf(letters, pattern);
    std::vector<Series> series;
    for (std::size_t i = 0; i < worker_counts.size(); ++i)
      series.push_back(Series{worker_counts[i], handles[i], {}, {}, 0});
    for (int run = 0; run < runs && status == 0; ++run) {
      const bool last = run + 1 == runs;
      for (Series& s : series) {
        std::ofstream out;
        if (!s.workers.empty()) setenv("VOKA_WORKERS", s.workers.c_str(), 1);
        if (last) {
          const std::string name = std::to_string(number) + (s.workers.empty() ? "" : "-" + s.workers);
          out.open(outdir + "/" + name, std::ios::binary);
        }
        const double cpu_start = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        ResultCursor* cursor = nullptr;
        const int rc = serviceSearch(s.handle, &options, &cursor);
        if (rc != 0) {
          std::printf("search rc=%d\n", rc);
          status = 1;
          break;
        }
        s.lines = drainResultLines(cursor, last ? &out : nullptr);
        resultsFree(cursor);
        s.wall_ms.push_back(msSince(start));
        s.cpu_ms.push_back(processCpuMs() - cpu_start);
      }
    }
    ++number;
    for (const Series& s : series) {
      if (s.wall_ms.empty()) continue;
      if (!s.workers.empty()) std::printf("%s walkers: ", s.workers.c_str());
      std::printf("%zu lines  p50 %.1f ms  p95 %.1f ms  cpu p50 %.1f ms\n", s.lines, at(s.wall_ms, 0.5),
                  at(s.wall_ms, 0.95), at(s.cpu_ms, 0.5));
    }
    std::fflush(stdout);
  }
  for (ServiceHandle* handle : handles) deinitWarmCorpus(handle);
  return status;
}
