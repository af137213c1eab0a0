// How far past its deadline, or past the moment its cancel byte is set, a
// search through the service's C entries returns, as a host sees it. Opens
// one handle over the current directory, searches once without a limit for
// the reference answer, then RUNS rounds of: the search with the cancel
// byte set before it starts (what no stop check can cut: admission, which
// catches the corpus up with the disk and compiles the pattern), with
// timeout_ns TIMEOUT_NS, and with the cancel byte set by another thread
// CANCEL_NS after the search began. Prints the medians and maxima of the
// wall times and of the overshoot (the time from the deadline or the
// cancel to the return), how many lines came back, and whether each cut
// answer is a prefix of the reference. With "noref" last, there is no
// reference search (for a pattern whose whole search takes minutes).
// Usage: service_deadline_timing RUNS TIMEOUT_NS CANCEL_NS FLAGS PATTERN_FILE [noref]
// FLAGS: letters F fixed, i ignore case, or -; PATTERN_FILE holds the
// pattern, a final line feed dropped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sorvik/service.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// path and line number of every line of the cursor, which it frees.
std::vector<std::string> drain(ResultCursor* cursor) {
  std::vector<std::string> out;
  ResultLine lines[256];
  std::size_t got = 0;
  while (resultsNextBatch(cursor, lines, 256, &got) == 1)
    for (std::size_t i = 0; i < got; ++i)
      out.push_back(std::string(reinterpret_cast<const char*>(lines[i].path), lines[i].path_len) + ":" +
                    std::to_string(lines[i].line_number));
  resultsFree(cursor);
  return out;
}

struct Run {
  int rc = 0;
  double ms = 0;         // the whole call
  double overshoot = 0;  // from the deadline or the cancel to the return
  std::vector<std::string> lines;
};

// `cancel_after_ns`: 0 for none, else the delay of the other thread's store.
Run search(ServiceHandle* handle, SearchOptions options, bool cancelled_before, std::uint64_t cancel_after_ns) {
  unsigned char cancel = cancelled_before ? 1 : 0;
  options.cancel = &cancel;
  Run run;
  std::atomic<bool> began{false};
  Clock::time_point start;
  Clock::time_point cancelled_at;
  std::thread canceller;
  if (cancel_after_ns != 0) {
    canceller = std::thread([&] {
      while (!began.load()) {
      }
      const Clock::time_point at = start + std::chrono::nanoseconds(cancel_after_ns);
      while (Clock::now() < at) {
      }
      cancelled_at = Clock::now();
      std::atomic_ref<unsigned char>(cancel).store(1);
    });
  }
  ResultCursor* cursor = nullptr;
  start = Clock::now();
  began.store(true);
  run.rc = serviceSearch(handle, &options, &cursor);
  const Clock::time_point end = Clock::now();
  if (canceller.joinable()) canceller.join();
  run.ms = msBetween(start, end);
  if (cancel_after_ns != 0) run.overshoot = msBetween(cancelled_at, end);
  if (options.timeout_ns != 0)
    run.overshoot = msBetween(start + std::chrono::nanoseconds(options.timeout_ns), end);
  if (run.rc == 0) run.lines = drain(cursor);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// `reference`: null when there is none.
void report(const char* label, const std::vector<Run>& runs, const std::vector<std::string>* reference,
            bool with_overshoot) {
  std::vector<double> ms;
  std::vector<double> over;
  std::size_t fewest = SIZE_MAX;
  std::size_t most = 0;
  bool prefixes = true;
  int bad_rc = 0;
  for (const Run& run : runs) {
    ms.push_back(run.ms);
    over.push_back(run.overshoot);
    fewest = std::min(fewest, run.lines.size());
    most = std::max(most, run.lines.size());
    if (run.rc != 0) bad_rc = run.rc;
    prefixes = prefixes && (reference == nullptr || (run.lines.size() <= reference->size() &&
                                                     std::equal(run.lines.begin(), run.lines.end(), reference->begin())));
  }
  std::printf("%-28s median %9.3f ms  max %9.3f ms", label, median(ms), *std::max_element(ms.begin(), ms.end()));
  if (with_overshoot)
    std::printf("  overshoot median %8.3f ms  max %8.3f ms", median(over), *std::max_element(over.begin(), over.end()));
  std::printf("  lines %zu..%zu%s%s\n", fewest, most, prefixes ? "" : "  NOT A PREFIX",
              bad_rc != 0 ? "  FAILED" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_reference = argc == 6;
  if (argc != 6 && !(argc == 7 && std::strcmp(argv[6], "noref") == 0)) {
    std::fputs("usage: service_deadline_timing RUNS TIMEOUT_NS CANCEL_NS FLAGS PATTERN_FILE [noref]\n", stderr);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::uint64_t timeout_ns = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t cancel_ns = std::strtoull(argv[3], nullptr, 10);
  const std::string letters = argv[4];
  std::ifstream pattern_file(argv[5], std::ios::binary);
  std::string pattern((std::istreambuf_iterator<char>(pattern_file)), std::istreambuf_iterator<char>());
  if (!pattern.empty() && pattern.back() == '\n') pattern.pop_back();

  SearchOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  for (char c : letters) {
    if (c == 'F') options.flags |= SORVIK_FIXED_STRING;
    if (c == 'i') options.flags |= SORVIK_IGNORE_CASE;
  }
  options.pattern = pattern.data();
  options.pattern_len = pattern.size();

  const char* roots[] = {"."};
  ServiceHandle* handle = nullptr;
  const Clock::time_point open_start = Clock::now();
  const int opened = serviceOpen(roots, 1, &handle);
  std::printf("open: %.1f ms (rc=%d), pattern %zu bytes\n", msBetween(open_start, Clock::now()), opened,
              pattern.size());
  if (opened != 0) return 1;

  Run full;
  if (with_reference) {
    full = search(handle, options, false, 0);
    std::printf("%-28s %9.3f ms  lines %zu  rc %d\n", "no limit", full.ms, full.lines.size(), full.rc);
  }
  const std::vector<std::string>* reference = with_reference ? &full.lines : nullptr;
  std::vector<Run> floor, timed, cancelled;
  SearchOptions with_timeout = options;
  with_timeout.timeout_ns = timeout_ns;
  for (int round = 0; round < runs; ++round) {
    floor.push_back(search(handle, options, true, 0));
    timed.push_back(search(handle, with_timeout, false, 0));
    cancelled.push_back(search(handle, options, false, cancel_ns));
  }
  report("cancelled before the start", floor, reference, false);
  const std::string timeout_label = "timeout " + std::to_string(timeout_ns) + " ns";
  report(timeout_label.c_str(), timed, reference, true);
  const std::string cancel_label = "cancel after " + std::to_string(cancel_ns) + " ns";
  report(cancel_label.c_str(), cancelled, reference, true);
  deinitWarmCorpus(handle);
  return 0;
}
