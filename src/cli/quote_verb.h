// The `quote` verb: a text rewritten as the longest verbatim quotations of
// the whole corpus (found by backward search on the codex shelf) and one-byte
// escapes, each priced in bits and attributed to one exemplar file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codex/shelf_file.h"
#include "cli/verb_args.h"

namespace sorvik {

// One parse step; occurrences 0 marks a one-byte escape.
struct QuotePhrase {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t occurrences = 0;
  std::uint32_t first_row = 0;
};

struct QuoteTotals {
  double bits = 0;
  std::uint64_t phrases = 0;
  std::uint64_t escapes = 0;
  std::uint64_t quoted_bytes = 0;
  std::uint64_t query_bytes = 0;
};

// The cross-parse, run from the end of the query; records in query order.
std::vector<QuotePhrase> crossParseQuote(const Codex& codex, std::string_view query);
// 2·log2(L + 1) + 1 + log2(n / k) for a phrase; 11 for an escape.
double quotePhraseBits(const QuotePhrase& phrase, std::uint64_t n);
QuoteTotals sumQuote(const std::vector<QuotePhrase>& phrases, std::uint64_t n, std::uint64_t query_bytes);

// Summary line, then one row per record, as text or NDJSON.
std::string formatQuoteAnswer(const CodexShelf& shelf, std::string_view query,
                              const std::vector<QuotePhrase>& phrases, bool json);

Error runQuote(VerbArgs args);

}  // namespace sorvik
