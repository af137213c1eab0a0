// Times searches through the service's C entries, as a host makes them: one
// serviceOpen over the current directory, then each query of standard input
// searched RUNS times with serviceSearch and read back in batches. Prints
// the open time, then per query the p50 and p95 of its searches (admission,
// which catches the corpus up with the disk, included), and writes the last
// run's lines in grep's format (path:N:line, context path-N-line) to
// OUTDIR/<query number> for the script to compare.
// Usage: service_search_timing OUTDIR RUNS <queries
// A query line: OPTIONS<TAB>PATTERN, OPTIONS letters F fixed, i ignore
// case, v invert, a digit for context, or -.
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
  if (argc != 3) {
    std::fputs("usage: service_search_timing OUTDIR RUNS <queries\n", stderr);
    return 2;
  }
  const std::string outdir = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));

  const char* roots[] = {"."};
  ServiceHandle* handle = nullptr;
  const auto open_start = std::chrono::steady_clock::now();
  const int opened = serviceOpen(roots, 1, &handle);
  std::printf("open: %.1f ms (rc=%d)\n", msSince(open_start), opened);
  if (opened != 0) return 1;

  int status = 0;
  int number = 0;
  for (std::string query; std::getline(std::cin, query);) {
    const std::size_t tab = query.find('\t');
    if (tab == std::string::npos) continue;
    const std::string letters = query.substr(0, tab);
    const std::string pattern = query.substr(tab + 1);
    const SearchOptions options = optionsOf(letters, pattern);
    std::vector<double> times;
    std::size_t lines = 0;
    for (int run = 0; run < runs; ++run) {
      const bool last = run + 1 == runs;
      std::ofstream out;
      if (last) out.open(outdir + "/" + std::to_string(number), std::ios::binary);
      const auto start = std::chrono::steady_clock::now();
      ResultCursor* cursor = nullptr;
      const int rc = serviceSearch(handle, &options, &cursor);
      if (rc != 0) {
        std::printf("search rc=%d\n", rc);
        status = 1;
        break;
      }
      lines = drainResultLines(cursor, last ? &out : nullptr);
      resultsFree(cursor);
      times.push_back(msSince(start));
    }
    ++number;
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]; };
    std::printf("%zu lines  p50 %.1f ms  p95 %.1f ms\n", lines, at(0.5), at(0.95));
    std::fflush(stdout);
  }
  deinitWarmCorpus(handle);
  return status;
}
