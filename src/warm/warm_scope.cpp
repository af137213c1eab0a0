/*
 * Answers scope questions against a loaded warm index. Root strings are normalised into a
 * ScopeFilter's under_paths, and documents or caller roots are tested with admitPath. A refresh
 * hands the needles to warmCandidates, using the index's recorded roots when the caller gives
 * none. Corpus files are read through a size-bounded regular-file read that turns away empty and
 * binary-looking files.
 */
#include "warm/warm_scope.h"

#include "platform/fs.h"
#include "platform/paths.h"

namespace sorvik {
namespace {

constexpr std::size_t kBinarySniffBytes = 8192;

}  // namespace

bool warmIndexHoldsRoots(const WarmIndex& index, std::span<const std::string_view> roots) {
  const ScopeFilter recorded = warmScopeFilter(index.roots);
  for (std::string_view root : roots)
    if (!admitPath(recorded, normalizePathArg(root))) return false;
  return true;
}

ScopeFilter warmScopeFilter(std::span<const std::string_view> roots) {
  ScopeFilter filter;
  for (std::string_view root : roots) filter.under_paths.push_back(normalizePathArg(root));
  return filter;
}

bool warmDocumentInScope(const WarmIndex& index, const ScopeFilter& scope, std::uint32_t document) {
  return document < index.paths.size() && admitPath(scope, normalizePathArg(index.paths[document]));
}

Result<WarmCandidates> refreshWarmScope(WarmIndex& index, std::span<const std::string_view> needles,
                                        std::span<const std::string_view> roots) {
  return warmCandidates(index, needles, roots.empty() ? std::span<const std::string_view>(index.roots) : roots);
}

std::optional<std::string> readWarmTextFile(std::string_view path) {
  // Only a regular file: a FIFO or device would block the read.
  auto text = readRegularFile(path, kWarmFileLimit);
  if (!text || text->empty()) return std::nullopt;
  // Only the first 8192 bytes are searched, so a NUL further in does not refuse the file.
  const std::string_view head = std::string_view(*text).substr(0, kBinarySniffBytes);
  if (head.find('\0') != std::string_view::npos) return std::nullopt;
  return std::move(*text);
}

}  // namespace sorvik
