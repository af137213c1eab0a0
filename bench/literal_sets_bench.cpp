// Throughput in GB/s (10^9 bytes) of the multi-literal searches on real
// text, the system's C headers concatenated (headers_text.h), for 16, 64 and
// 1,000 identifiers taken from that text:
//   - the literal tier's two forms (scanMuster, dragnet and trawl forced),
//     one pattern per identifier, over the text cut into 16 KiB files, as
//     the patterns verb hands it one file at a time;
//   - runLiteralSearcher counting every leftmost occurrence over the whole
//     text (packed set for 16 and 64, trie for 1,000);
//   - PCRE2 with JIT counting the matches of the identifiers' alternation.
// bench/literal_sets_bench.sh runs it on a ready concatenation.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "headers_text.h"
#include "match/literals/literal_plan.h"
#include "match/literals/literal_set_scan.h"
#include "match/muster/muster_scan.h"
#include "regex/literals/literal_searcher.h"
#include "regex/literals/muster_tier.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;
using bench::headers;

constexpr std::size_t kFileSize = 16 * 1024;

Bytes bytesOf(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// `count` distinct identifiers of 4 bytes or more from the text, drawn at
// random (fixed seed) from every distinct one, so common and rare mix as
// in a real list of names.
// With SORVIK_LITERAL_LISTS set, the lists are that directory's files
// 16.txt, 64.txt and 1000.txt (one literal a line), which the script also
// hands to the system's fixed-string counter.
const std::vector<std::string>& identifiers(std::size_t count) {
  static std::vector<std::vector<std::string>> made(3);
  std::vector<std::string>& list = made[count == 16 ? 0 : count == 64 ? 1 : 2];
  if (!list.empty()) return list;
  if (const char* dir = std::getenv("SORVIK_LITERAL_LISTS")) {
    std::ifstream in(std::string(dir) + "/" + std::to_string(count) + ".txt");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) list.push_back(line);
    return list;
  }
  std::set<std::string> distinct;
  const std::string& text = headers();
  auto word_byte = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
  for (std::size_t i = 0; i < text.size() && distinct.size() < 200000;) {
    if (!word_byte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_byte(static_cast<unsigned char>(text[end]))) ++end;
    if (end - i >= 4 && !std::isdigit(static_cast<unsigned char>(text[i]))) distinct.insert(text.substr(i, end - i));
    i = end;
  }
  std::vector<std::string> all(distinct.begin(), distinct.end());
  std::mt19937_64 rng(1000);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::min(count, all.size()));
  list = all;
  return list;
}

std::vector<Literal> viewsOf(const std::vector<std::string>& texts) {
  std::vector<Literal> views;
  for (const std::string& text : texts) views.push_back(bytesOf(text));
  return views;
}

void report(benchmark::State& state, std::uint64_t bytes, std::uint64_t hits) {
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsRate);
  state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

void tier(benchmark::State& state, TierForm form) {
  const std::vector<std::string>& names = identifiers(static_cast<std::size_t>(state.range(0)));
  const std::vector<Literal> literals = viewsOf(names);
  std::vector<std::uint32_t> owners(literals.size());
  for (std::uint32_t i = 0; i < owners.size(); ++i) owners[i] = i;
  const std::vector<std::uint64_t> none((literals.size() + 63) / 64, 0);
  const MusterTier built = buildMusterTier(TierLiterals{literals, owners, none, none, literals.size()}, form);
  if (!built.present || (form == TierForm::Trawl) != built.is_trawl) {
    state.SkipWithError("tier not built in the asked form");
    return;
  }
  const Bytes text = bytesOf(headers());
  std::vector<std::uint64_t> out(none.size());
  std::uint64_t bytes = 0, marks = 0;
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < text.size(); at += kFileSize) {
      scanMuster(built, text.subspan(at, std::min<std::uint64_t>(kFileSize, text.size() - at)), out);
      for (std::uint64_t word : out) marks += std::popcount(word);
    }
    bytes += text.size();
  }
  report(state, bytes, marks);
}

void BM_Dragnet(benchmark::State& state) { tier(state, TierForm::Dragnet); }
BENCHMARK(BM_Dragnet)->Arg(16)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Trawl(benchmark::State& state) { tier(state, TierForm::Trawl); }
BENCHMARK(BM_Trawl)->Arg(16)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond);

template <class Find>
void countAll(benchmark::State& state, Find find) {
  const Bytes text = bytesOf(headers());
  std::uint64_t bytes = 0, hits = 0;
  for (auto _ : state) {
    for (auto at = find(text, 0); at; at = find(text, *at + 1)) ++hits;
    bytes += text.size();
  }
  report(state, bytes, hits);
}

void BM_RunLiteralSearcher(benchmark::State& state) {
  const std::vector<Literal> literals = viewsOf(identifiers(static_cast<std::size_t>(state.range(0))));
  Result<LiteralSearcher> searcher = chooseLiteralSearcher(literals, false, makeLiteralPlan);
  if (!searcher) {
    state.SkipWithError("no searcher");
    return;
  }
  state.SetLabel(searcher->kind == LiteralSearcherKind::Trie ? "trie" : "packed set");
  countAll(state, [&](Bytes text, std::uint64_t from) -> std::optional<std::uint64_t> {
    auto at = runLiteralSearcher(*searcher, text.subspan(from));
    if (!at) return std::nullopt;
    return from + *at;
  });
}
BENCHMARK(BM_RunLiteralSearcher)->Arg(16)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Pcre2JitAlternation(benchmark::State& state) {
  std::string pattern;
  for (const std::string& name : identifiers(static_cast<std::size_t>(state.range(0)))) {
    if (!pattern.empty()) pattern += '|';
    pattern += name;  // identifiers hold no pattern syntax
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr);
  if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
    state.SkipWithError("pcre2 compile failed");
    if (code != nullptr) pcre2_code_free(code);
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  countAll(state, [&](Bytes text, std::uint64_t from) -> std::optional<std::uint64_t> {
    if (pcre2_jit_match(code, text.data(), text.size(), from, 0, data, nullptr) < 0) return std::nullopt;
    return pcre2_get_ovector_pointer(data)[0];
  });
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}
BENCHMARK(BM_Pcre2JitAlternation)->Arg(16)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
