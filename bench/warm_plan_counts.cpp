// The warm plan's reach over the current directory: for each query of
// standard input (the format of service_search_timing), the kiln files the
// plan keeps out of N, with the defaults, with VOKA_NO_COVER and with
// VOKA_NO_CREST. An inverted query reads every file, as the service does.
// Usage: warm_plan_counts <queries
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "match/compile_pattern.h"
#include "service/kiln/warm_corpus.h"
#include "service/plan/warm_plan.h"

namespace {

// Kept candidates, or -1 when the plan fails.
long long planned(const sorvik::WarmCorpus& corpus, const sorvik::CompiledPattern& pattern) {
  sorvik::Result<sorvik::WarmPlan> plan = sorvik::planWarmSearch(corpus, pattern, sorvik::ScopeFilter{});
  return plan ? static_cast<long long>(plan->candidates.size()) : -1;
}

}  // namespace

int main() {
  sorvik::WarmCorpus corpus;
  if (sorvik::loadKiln({}, corpus) != sorvik::Error::None) return 1;
  const std::size_t files = corpus.kiln.paths.size();
  for (std::string query; std::getline(std::cin, query);) {
    const std::size_t tab = query.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view letters = std::string_view(query).substr(0, tab);
    const std::string pattern = query.substr(tab + 1);
    if (letters.find('v') != std::string_view::npos) {
      std::printf("candidates %zu/%zu (inverted: every file)\n", files, files);
      continue;
    }
    sorvik::PatternSpec spec;
    spec.text = pattern;
    spec.fixed_string = letters.find('F') != std::string_view::npos;
    spec.ignore_case = letters.find('i') != std::string_view::npos;
    sorvik::Result<sorvik::CompiledPattern> compiled = sorvik::compilePattern(spec);
    if (!compiled) return 1;
    const long long plain = planned(corpus, *compiled);
    setenv("VOKA_NO_COVER", "1", 1);
    const long long no_cover = planned(corpus, *compiled);
    unsetenv("VOKA_NO_COVER");
    setenv("VOKA_NO_CREST", "1", 1);
    const long long no_crest = planned(corpus, *compiled);
    unsetenv("VOKA_NO_CREST");
    std::printf("candidates %lld/%zu  no cover %lld  no crest %lld\n", plain, files, no_cover, no_crest);
  }
  return 0;
}
