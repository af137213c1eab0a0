// Lookaround and backreference patterns counted line by line over the
// system's C headers concatenated (every *.h under /usr/include in byte
// order of their paths, cut at 64 MiB): plain PCRE2 with JIT on every
// line, against the road a PCRE2 pattern takes with the own engine in
// front: the required literal found over the whole buffer picks candidate
// lines, and the widened prefilter turns lines away before PCRE2 sees
// them. The prefilter runs twice over: compiled by PCRE2 (the widening
// alone), and as compilePattern builds it, by the own engine, with the
// literal it offers, through the line driver. Every mode reports the same
// line count. SORVIK_HEADERS_FILE names a ready concatenation
// (bench/pcre_widening_bench.sh writes one and times grep -P -c beside it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "headers_text.h"
#include "match/compile_pattern.h"
#include "match/drivers/match_drivers.h"
#include "match/drivers/search_scratch.h"
#include "match/pcre/pcre2_scratch.h"
#include "regex/pcre/pcre2_pattern.h"
#include "regex/pcre/pcre_required_literal.h"
#include "regex/pcre/pcre_widening.h"

namespace sorvik {
namespace {

using bench::headers;

const char* const kPatterns[] = {
    "(?<=struct )\\w+_t\\b",
    "\\b(\\w+)\\s+\\1\\b",
    "(?<!un)signed\\s+(?=long)",
    "#\\s*define\\s+(\\w+)\\s+\\1\\b",
    "(?>\\w+)\\(void\\)",
    "typedef\\s+struct\\s+(\\w+)\\s+\\1\\b",
};

struct Compiled {
  Pcre2Pattern pattern;
  Pcre2Scratch scratch;
  std::optional<Pcre2Pattern> prefilter;
  std::optional<Pcre2Scratch> prefilter_scratch;
  std::string literal;
};

std::optional<Compiled> compile(const char* text) {
  auto pattern = compilePcre2Pattern(text, {});
  if (!pattern) return std::nullopt;
  auto scratch = makePcre2Scratch(*pattern, Pcre2Limits{});
  if (!scratch) return std::nullopt;
  Compiled compiled{std::move(*pattern), std::move(*scratch), std::nullopt, std::nullopt, {}};
  if (auto widened = widenPcreText(text)) {
    if (auto prefilter = compilePcre2Pattern(*widened, {}); prefilter && !prefilter->mayMatchEmpty()) {
      if (auto prefilter_scratch = makePcre2Scratch(*prefilter, Pcre2Limits{})) {
        compiled.prefilter = std::move(*prefilter);
        compiled.prefilter_scratch = std::move(*prefilter_scratch);
      }
    }
  }
  if (auto literal = extractPcreLiteral(text)) compiled.literal = std::move(*literal);
  return compiled;
}

std::string_view lineAt(std::string_view text, std::size_t start) {
  const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
  std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
  return text.substr(start, end - start);
}

std::size_t plainLines(Compiled& c, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::string_view line = lineAt(text, start);
    if (runPcre2Match(c.scratch, c.pattern, line, 0) >= 0) ++count;
    start += line.size() + 1;
  }
  return count;
}

bool passesRoad(Compiled& c, std::string_view line) {
  if (c.prefilter && runPcre2Match(*c.prefilter_scratch, *c.prefilter, line, 0) < 0) return false;
  return runPcre2Match(c.scratch, c.pattern, line, 0) >= 0;
}

// The lines that hold the literal (every line without one), each judged
// by `passes`.
template <class Passes>
std::size_t literalLines(std::string_view literal, std::string_view text, Passes passes) {
  std::size_t count = 0;
  if (literal.empty()) {
    for (std::size_t start = 0; start < text.size();) {
      std::string_view line = lineAt(text, start);
      if (passes(line)) ++count;
      start += line.size() + 1;
    }
    return count;
  }
  for (std::size_t from = 0; from < text.size();) {
    const void* hit = memmem(text.data() + from, text.size() - from, literal.data(), literal.size());
    if (!hit) break;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t start = text.rfind('\n', at);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = lineAt(text, start);
    if (passes(line)) ++count;
    from = start + line.size() + 1;
  }
  return count;
}

std::size_t roadLines(Compiled& c, std::string_view text) {
  return literalLines(c.literal, text, [&](std::string_view line) { return passesRoad(c, line); });
}

void BM_OwnEnginePrefilterRoad(benchmark::State& state) {
  PatternSpec spec;
  spec.text = kPatterns[state.range(0)];
  spec.use_pcre2 = 1;
  Result<CompiledPattern> pattern = compilePattern(spec);
  Result<SearchScratch> scratch = pattern ? makeMatchScratch(*pattern) : Result<SearchScratch>(Error::Unsupported);
  if (!scratch) {
    state.SkipWithError("pattern did not compile");
    return;
  }
  state.SetLabel(std::string(spec.text) + (pattern->prefilter ? " +prefilter" : " -prefilter") +
                 (pattern->pcre_literal.empty() ? "" : " literal=" + pattern->pcre_literal));
  std::string_view haystack = headers();
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = literalLines(pattern->pcre_literal, haystack, [&](std::string_view line) {
      return testPatternLines(*pattern, *scratch, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    });
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["errors"] = static_cast<double>(scratch->pcre2->pcre2.matchErrors());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * haystack.size()));
}

void run(benchmark::State& state, bool road) {
  const char* text = kPatterns[state.range(0)];
  auto compiled = compile(text);
  if (!compiled) {
    state.SkipWithError("pattern did not compile");
    return;
  }
  state.SetLabel(std::string(text) + (road ? (compiled->prefilter ? " +prefilter" : " -prefilter") : "") +
                 (road && !compiled->literal.empty() ? " literal=" + compiled->literal : ""));
  std::string_view haystack = headers();
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = road ? roadLines(*compiled, haystack) : plainLines(*compiled, haystack);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["errors"] = static_cast<double>(compiled->scratch.matchErrors());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * haystack.size()));
}

void BM_PlainPcre2PerLine(benchmark::State& state) { run(state, false); }
void BM_PrefilterAndLiteralRoad(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_PlainPcre2PerLine)->DenseRange(0, std::size(kPatterns) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefilterAndLiteralRoad)->DenseRange(0, std::size(kPatterns) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnEnginePrefilterRoad)->DenseRange(0, std::size(kPatterns) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
