// Throughput of the literal finders in GB/s (10^9 bytes) on real text: the
// system's C headers concatenated (every *.h under /usr/include in byte
// order of their paths, cut at 64 MiB), for a common and a rare needle,
// unplanned, planned and calibrated, ASCII-caseless, and the byte-set skip;
// beside them PCRE2 with JIT matching the same literal over the same buffer.
// A synthetic log, whose frequent bytes the source-text model takes for
// rare ones, shows the planned search with and without calibration.
// SORVIK_HEADERS_FILE names a ready concatenation (bench/literal_finders_bench.sh
// writes one and times the system's fixed-string line counter on it too).
// Every benchmark counts all occurrences, resuming one byte past each.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "headers_text.h"
#include "match/literals/literal_finders.h"
#include "match/literals/plan_calibration.h"
#include "match/literals/skip_accelerator.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTextCap = 64u << 20;

using bench::headers;

// Lines of a service log: timestamps, levels, request ids and a tag in
// capitals and digits, the very bytes the source-text model holds rare. The
// needle shares the tag, so the model's pair agrees with every line.
const std::string& serviceLog() {
  static const std::string text = [] {
    std::mt19937_64 rng(17);
    std::string log;
    const char* levels[] = {"INFO", "WARN", "DEBUG", "TRACE"};
    char line[160];
    while (log.size() < kTextCap) {
      int n = std::snprintf(line, sizeof line, "2026-12-12T%02d:%02d:%02d.%03dZ %s REQ-%08llX QZX-ZQXJ-%04X worker=%d ok\n",
                            int(rng() % 24), int(rng() % 60), int(rng() % 60), int(rng() % 1000), levels[rng() % 4],
                            static_cast<unsigned long long>(rng() & 0xFFFFFFFF), unsigned(rng() % 0x10000),
                            int(rng() % 64));
      log.append(line, static_cast<std::size_t>(n));
    }
    log.resize(kTextCap);
    log.replace(log.size() - 200, 14, "QZX-ZQXJ-fault");
    return log;
  }();
  return text;
}

Bytes bytesOf(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A common needle, a rare one (a handful of hits), and the log's needle.
const std::string kNeedles[] = {"struct", "sched_setaffinity", "QZX-ZQXJ-fault"};

void report(benchmark::State& state, std::uint64_t bytes, std::uint64_t hits) {
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsRate);
  state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

template <class Find>
void countAll(benchmark::State& state, const std::string& text, Find find) {
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  const Bytes hay = bytesOf(text);
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    for (auto at = find(hay, 0); at; at = find(hay, *at + 1)) ++hits;
    bytes += hay.size();
  }
  report(state, bytes, hits);
}

enum Mode { kUnplanned, kPlanned, kCalibrated };

void literal(benchmark::State& state, const std::string& text, const std::string& needle_text, Mode mode) {
  const Bytes needle = bytesOf(needle_text);
  if (mode == kUnplanned) {
    countAll(state, text, [&](Bytes hay, std::uint64_t from) { return findLiteral(hay, from, needle); });
    return;
  }
  const LiteralPlan model = *makeLiteralPlan(needle);
  LiteralPlan plan = model;
  countAll(state, text, [&](Bytes hay, std::uint64_t from) {
    // The drivers calibrate once per haystack, before its first search.
    if (from == 0 && mode == kCalibrated) plan = calibratePlan(hay, needle, model);
    return findLiteralPlanned(hay, from, needle, plan);
  });
  state.SetLabel("pair " + std::to_string(plan.first) + "," + std::to_string(plan.second));
}

void BM_FindLiteral(benchmark::State& state) {
  literal(state, headers(), kNeedles[state.range(0)], static_cast<Mode>(state.range(1)));
}
BENCHMARK(BM_FindLiteral)->ArgsProduct({{0, 1}, {kUnplanned, kPlanned, kCalibrated}})->Unit(benchmark::kMillisecond);

void BM_FindLiteralOnLog(benchmark::State& state) {
  literal(state, serviceLog(), kNeedles[2], static_cast<Mode>(state.range(0)));
}
BENCHMARK(BM_FindLiteralOnLog)->Arg(kPlanned)->Arg(kCalibrated)->Unit(benchmark::kMillisecond);

void BM_FindLiteralAsciiCaseless(benchmark::State& state) {
  const Bytes needle = bytesOf(kNeedles[state.range(0)]);
  countAll(state, headers(), [&](Bytes hay, std::uint64_t from) { return findLiteralAsciiCaseless(hay, from, needle); });
}
BENCHMARK(BM_FindLiteralAsciiCaseless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindByte(benchmark::State& state) {
  countAll(state, headers(), [](Bytes hay, std::uint64_t from) { return findByte(hay, from, '@'); });
}
BENCHMARK(BM_FindByte)->Unit(benchmark::kMillisecond);

// Bytes rare in C headers, as four runs: '$', '@', '`' and '~'.
void BM_SkipToClassByte(benchmark::State& state) {
  ByteSet set{};
  for (std::uint8_t b : {'$', '@', '`', '~'}) addByteRange(set, b, b);
  const SkipAccelerator accelerator = makeSkipAccelerator(set);
  countAll(state, headers(), [&](Bytes hay, std::uint64_t from) { return skipToClassByte(accelerator, hay, from); });
}
BENCHMARK(BM_SkipToClassByte)->Unit(benchmark::kMillisecond);

// The same literal through PCRE2's JIT, matched from each hit plus one.
void BM_Pcre2Jit(benchmark::State& state) {
  const std::string& needle = kNeedles[state.range(0)];
  const std::string& text = state.range(0) == 2 ? serviceLog() : headers();
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(needle.data()), needle.size(), PCRE2_LITERAL, &error,
                                   &offset, nullptr);
  if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
    state.SkipWithError("pcre2 compile failed");
    if (code != nullptr) pcre2_code_free(code);
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  countAll(state, text, [&](Bytes hay, std::uint64_t from) -> std::optional<std::uint64_t> {
    int rc = pcre2_jit_match(code, hay.data(), hay.size(), from, 0, data, nullptr);
    if (rc < 0) return std::nullopt;
    return pcre2_get_ovector_pointer(data)[0];
  });
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}
BENCHMARK(BM_Pcre2Jit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
