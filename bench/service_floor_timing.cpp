// Times searches through the service's C entries beside peer commands, in
// alternating rounds: one serviceOpen over the current directory, then each
// round runs every query once through serviceSearch (handle open; the time
// covers the search and the reading of every line) and then each of that
// query's peers as a whole process writing to a file. Prints per query and
// per tool the p50 and p95 over the rounds and the service's p50 as a share
// of each peer's, and writes the last round's lines in grep's format
// (path:N:line) to OUTDIR/<query>.ours and each peer's output to
// OUTDIR/<query>.<peer>.
// Usage: service_floor_timing OUTDIR ROUNDS <plan
// A plan line is either a query, Q<TAB>LABEL<TAB>OPTIONS<TAB>PATTERN
// (OPTIONS letters F fixed, i ignore case, or -), or a peer of the last
// query, P<TAB>NAME<TAB>ARG0<TAB>ARG1...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Peer {
  std::string name;
  std::vector<std::string> args;
  std::vector<double> times;
};

struct Query {
  std::string label;
  std::string letters;
  std::string pattern;
  std::vector<double> times;
  std::size_t lines = 0;
  std::vector<Peer> peers;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

SearchOptions optionsOf(const Query& query) {
  SearchOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  options.flags = SORVIK_ASCII;  // the byte semantics of LC_ALL=C grep
  for (char c : query.letters) {
    if (c == 'F') options.flags |= SORVIK_FIXED_STRING;
    if (c == 'i') options.flags |= SORVIK_IGNORE_CASE;
  }
  options.pattern = query.pattern.data();
  options.pattern_len = query.pattern.size();
  return options;
}

// Runs the peer with its standard output in `out_path`, standard error
// dropped; its wall time from spawn to exit, or a negative time when it
// could not be started.
double runPeer(const Peer& peer, const std::string& out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : peer.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return msSince(start);
}

double at(std::vector<double> times, double q) {
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: service_floor_timing OUTDIR ROUNDS <plan\n", stderr);
    return 2;
  }
  const std::string outdir = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));

  std::vector<Query> queries;
  for (std::string line; std::getline(std::cin, line);) {
    const std::vector<std::string> fields = splitTabs(line);
    if (fields[0] == "Q" && fields.size() == 4) queries.push_back(Query{fields[1], fields[2], fields[3], {}, 0, {}});
    if (fields[0] == "P" && fields.size() >= 3 && !queries.empty())
      queries.back().peers.push_back(Peer{fields[1], {fields.begin() + 2, fields.end()}, {}});
  }

  const char* roots[] = {"."};
  ServiceHandle* handle = nullptr;
  const auto open_start = Clock::now();
  const int opened = serviceOpen(roots, 1, &handle);
  std::printf("open: %.1f ms (rc=%d)\n", msSince(open_start), opened);
  if (opened != 0) return 1;

  for (int round = 0; round < rounds; ++round) {
    const bool last = round + 1 == rounds;
    for (Query& query : queries) {
      const SearchOptions options = optionsOf(query);
      std::ofstream out;
      if (last) out.open(outdir + "/" + query.label + ".ours", std::ios::binary);
      const auto start = Clock::now();
      ResultCursor* cursor = nullptr;
      const int rc = serviceSearch(handle, &options, &cursor);
      if (rc != 0) {
        std::printf("%s: search rc=%d\n", query.label.c_str(), rc);
        return 1;
      }
      query.lines = drainResultLines(cursor, last ? &out : nullptr);
      resultsFree(cursor);
      query.times.push_back(msSince(start));
      for (Peer& peer : query.peers) {
        const double ms = runPeer(peer, outdir + "/" + query.label + "." + peer.name);
        if (ms >= 0) peer.times.push_back(ms);
      }
    }
  }
  deinitWarmCorpus(handle);

  for (const Query& query : queries) {
    const double ours = at(query.times, 0.5);
    std::printf("%-15s %7zu lines  service  p50 %7.2f ms  p95 %7.2f ms\n", query.label.c_str(), query.lines, ours,
                at(query.times, 0.95));
    for (const Peer& peer : query.peers) {
      if (peer.times.empty()) {
        std::printf("%-15s %13s  %-8s could not be started\n", "", "", peer.name.c_str());
        continue;
      }
      const double theirs = at(peer.times, 0.5);
      std::printf("%-15s %13s  %-8s p50 %7.2f ms  p95 %7.2f ms  service/%s %.2f\n", "", "", peer.name.c_str(),
                  theirs, at(peer.times, 0.95), peer.name.c_str(), ours / theirs);
    }
  }
  return 0;
}
