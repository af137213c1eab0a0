// Throughput of captureSearch in MB/s (10^6 bytes of lines per second) on
// the lines of a real text, the system's C headers (the first 16 MiB of
// their concatenation), per engine: the one-pass tables, the thread
// machine alone and PCRE2 (JIT). Every match of each line is found with
// its groups, as replacement does: the next search starts at the end of
// the last match.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "headers_text.h"
#include "regex/pcre/pcre2_pattern.h"
#include "service/capture/capture_builder.h"
#include "service/capture/capture_search.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr const char* kPatterns[] = {
    "(\\w+)\\s+(\\S+)",             // word, blanks, the next run
    "(\\w+)\\s*\\(",                // a call or declaration
    "(struct|union)\\s+(\\w+)",     // a tag
    "#\\s*define\\s+(\\w+)",        // a macro's name
};

const std::vector<Bytes>& lines() {
  static const std::string text = bench::concatenatedHeaders(std::size_t{16} << 20);
  static const std::vector<Bytes> pieces = bench::textPieces(text, true, 0);
  return pieces;
}

std::size_t lineBytes() {
  std::size_t total = 0;
  for (Bytes line : lines()) total += line.size();
  return total;
}

// The compiled forms one benchmark run keeps alive.
struct Subject {
  Pcre2Pattern code;  // PCRE2 only; the program borrows it
  std::unique_ptr<CaptureProgram> program;
};

bool prepare(benchmark::State& state, CaptureEngine engine, Subject& subject) {
  const char* pattern = kPatterns[state.range(0)];
  Result<std::unique_ptr<CaptureProgram>> program = Error::Unsupported;
  if (engine == CaptureEngine::Pcre2) {
    Result<Pcre2Pattern> code = compilePcre2Pattern(pattern, {});
    if (!code) {
      state.SkipWithError("PCRE2 refuses the pattern");
      return false;
    }
    subject.code = std::move(*code);
    program = buildPcre2CaptureProgram(subject.code, {});
  } else {
    program = buildRegexCaptureProgram(pattern, {});
  }
  if (!program) {
    state.SkipWithError("no capture program");
    return false;
  }
  subject.program = std::move(*program);
  if (engine == CaptureEngine::OnePass && subject.program->engine != CaptureEngine::OnePass) {
    state.SkipWithError("the pattern is not one-pass");
    return false;
  }
  subject.program->engine = engine;
  state.SetLabel(pattern);
  return true;
}

// `fresh`: the one-pass tables' give-ups are forgotten after every line,
// so the figure is the tables' own speed (with the restarts that end in a
// give-up) rather than that of the thread machine they leave to for good.
void runEngine(benchmark::State& state, CaptureEngine engine, bool fresh = false) {
  Subject subject;
  if (!prepare(state, engine, subject)) return;
  CaptureProgram& program = *subject.program;
  const std::vector<Bytes>& pieces = lines();  // read before the clock runs
  std::vector<std::uint64_t> slots(program.slot_count);
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (Bytes line : pieces) {
      if (fresh) {
        program.give_ups = 0;
        program.one_pass_disabled = 0;
      }
      for (std::uint64_t from = 0; from <= line.size() && captureSearch(program, line, from, slots);) {
        ++matches;
        from = slots[1] > slots[0] ? slots[1] : slots[0] + 1;
      }
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  if (engine == CaptureEngine::OnePass) state.counters["give-ups"] = static_cast<double>(program.give_ups);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(lineBytes()) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_OnePass(benchmark::State& state) { runEngine(state, CaptureEngine::OnePass); }
void BM_OnePassNeverLeft(benchmark::State& state) { runEngine(state, CaptureEngine::OnePass, true); }
void BM_ThreadMachine(benchmark::State& state) { runEngine(state, CaptureEngine::ThreadMachine); }
void BM_Pcre2(benchmark::State& state) { runEngine(state, CaptureEngine::Pcre2); }

BENCHMARK(BM_OnePass)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassNeverLeft)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadMachine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
