// Times the service's line search over a list of files held in memory, the
// road a search takes once its candidates are chosen: every file searched
// on one thread into a result set, as serviceSearch collects them. Prints
// the p50 and p95 of the runs and writes the last run's lines in grep's
// format (path:N:line, context path-N-line) for the script to compare.
// Usage: line_search_timing LIST OUT RUNS OPTIONS PATTERN
// OPTIONS: letters F fixed, i ignore case, v invert, a digit for context, t
// a deadline an hour away (looked at all along, never reached), or -.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "match/compile_pattern.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/stop_signal.h"
#include "service/api/result_collector.h"
#include "service/api/serial_search.h"

namespace {

using namespace sorvik;

void writeLines(const ResultSet& set, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t i = 0; i < set.lines.size(); ++i) {
    const StoredLine& line = set.lines[i];
    const char mark = line.is_context ? '-' : ':';
    out.write(reinterpret_cast<const char*>(line.path), static_cast<std::streamsize>(line.path_len));
    out << mark << line.line_number << mark;
    out.write(reinterpret_cast<const char*>(line.line), static_cast<std::streamsize>(line.line_len));
    out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: line_search_timing LIST OUT RUNS OPTIONS PATTERN\n", stderr);
    return 2;
  }
  const std::string options = argv[4];
  const std::string pattern_text = argv[5];
  const int runs = std::max(1, std::atoi(argv[3]));

  std::vector<std::string> paths;
  std::ifstream list(argv[1]);
  for (std::string path; std::getline(list, path);) paths.push_back(path);
  std::vector<std::string> contents;
  std::vector<CandidateFile> candidates;
  contents.reserve(paths.size());
  for (const std::string& path : paths) {
    Result<std::string> content = readWholeFile(path);
    contents.push_back(content ? std::move(*content) : std::string());
  }
  for (std::size_t i = 0; i < paths.size(); ++i)
    candidates.push_back(CandidateFile{paths[i], {reinterpret_cast<const std::uint8_t*>(contents[i].data()),
                                                  contents[i].size()}});

  StopSignal far_deadline = makeStopSignal(nullptr, 3600ull * 1000 * 1000 * 1000);
  const StopSignal* stop = options.find('t') != std::string::npos ? &far_deadline : nullptr;
  RequestOptions fields;
  fields.flags = option::kAscii;  // the byte semantics of LC_ALL=C grep
  for (char c : options) {
    if (c == 'F') fields.flags |= option::kFixedString;
    if (c == 'i') fields.flags |= option::kIgnoreCase;
    if (c == 'v') fields.flags |= option::kInvert;
    if (c >= '1' && c <= '9') fields.before_context = fields.after_context = static_cast<std::uint64_t>(c - '0');
  }
  const SearchRequest request =
      makeSearchRequest(pattern_text.data(), pattern_text.size(), fields, cHeapAllocator());
  Result<CompiledPattern> pattern = compilePattern(patternSpecOf(request, request.ignore_case != 0));
  if (!pattern) {
    std::fprintf(stderr, "pattern: %s\n", std::string(errorName(pattern.error())).c_str());
    return 2;
  }

  std::vector<double> times;
  std::size_t lines = 0;
  for (int run = 0; run < runs; ++run) {
    ResultCollector collector;
    collector.set = newResultSet(cHeapAllocator());
    const std::uint64_t start = monotonicNs();
    const SerialOutcome outcome =
        searchCandidatesSerially(*pattern, request, candidates, stop, collectorConsumer(collector));
    times.push_back(msBetween(start, monotonicNs()));
    if (failed(outcome.error) || collector.stopped) {
      std::fputs("search failed\n", stderr);
      return 1;
    }
    lines = collector.set->lines.size();
    if (run + 1 == runs) writeLines(*collector.set, argv[2]);
    freeResultSet(collector.set);
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]; };
  std::printf("%zu lines  p50 %.1f ms  p95 %.1f ms\n", lines, at(0.5), at(0.95));
  return 0;
}
