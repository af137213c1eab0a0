// The warm plan: which files of the warm corpus can hold a match of a
// request's pattern, decided from what the corpus holds in memory before a
// byte of content is read. Three tiers, tried in order: "cover" (the
// pattern's cover clauses looked up in the kiln's trigram postings),
// "filters" (the compiled pattern's own literals looked up the same way)
// and "none" (every file). The crest sieve then drops files whose longest
// runs are too short for any match, and last the request's path filter
// applies. Each step only narrows; none can drop a file that holds a match.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corpus/admission.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "service/kiln/file_crest.h"
#include "service/kiln/warm_corpus.h"
#include "service/plan/query_crest.h"

namespace sorvik {

struct WarmPlan {
  std::vector<std::uint32_t> candidates;  // kiln file ids, ascending
  // For sieving files the caller adds itself (crestSieveRejects).
  QueryCrest query_crest;
};

// The plan of one request. The corpus's VOKA_NO_COVER (which keeps tier
// "cover" out) and VOKA_NO_CREST (which keeps the sieve out) apply. With
// the `index` lens on it writes the tier line and, when the sieve runs, the
// sieve line. OutOfMemory only when even the list of every file cannot be
// had. The caller keeps the corpus unchanged for the call.
Result<WarmPlan> planWarmSearch(const WarmCorpus& corpus, const CompiledPattern& pattern, const ScopeFilter& filter);

// True when the file's crest satisfies no alternative of the query: the
// file cannot hold a match. An empty query rejects nothing.
bool crestSieveRejects(const QueryCrest& query, const FileCrest& crest);

// "sorvik: warm tier=<tier> candidates=<count>/<files>\n" when the `index`
// lens is on.
void traceWarmTier(std::string_view tier, std::uint64_t count, std::uint64_t files);
// "sorvik: warm sieve candidates=<kept>/<before>\n" when the `index` lens is on.
void traceWarmSieve(std::uint64_t kept, std::uint64_t before);

}  // namespace sorvik
