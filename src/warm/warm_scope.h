// The warm index asked about a caller's ROOT list: whether it answers for
// files there at all, which of its documents lie under the roots, the refresh
// of the files changed there since the index was built, and a changed file's
// bytes as the warm roads read them. What the documents are worth to a query
// is the caller's business.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corpus/admission.h"
#include "warm/trigram_cover.h"
#include "warm/warm_index.h"
#include "platform/result.h"

namespace sorvik {

// Whether every ROOT lies under a root the index was built over; no ROOT
// asks for the whole index, which it always answers for.
bool warmIndexHoldsRoots(const WarmIndex& index, std::span<const std::string_view> roots);

// A filter that admits the paths under the ROOTs, or every path when there
// is none. Its views point into the ROOT strings.
ScopeFilter warmScopeFilter(std::span<const std::string_view> roots);

// Whether the document exists and its normalised path passes the filter.
bool warmDocumentInScope(const WarmIndex& index, const ScopeFilter& scope, std::uint32_t document);

// The documents a search for `needles` under the ROOTs must read (see
// warmCandidates); with no ROOT, the files changed under the index's own
// roots are refreshed.
Result<WarmCandidates> refreshWarmScope(WarmIndex& index, std::span<const std::string_view> needles,
                                        std::span<const std::string_view> roots);

// Largest file the warm roads read.
inline constexpr std::uint64_t kWarmFileLimit = 4'194'304;
// A corpus file's bytes as the warm roads read them: a regular file, read
// relative to the current directory, of 1 to kWarmFileLimit bytes, with no
// NUL among its first 8 KiB; nothing otherwise.
std::optional<std::string> readWarmTextFile(std::string_view path);

}  // namespace sorvik
