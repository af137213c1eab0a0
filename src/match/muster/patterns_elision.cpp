#include "match/muster/patterns_elision.h"

#include <new>
#include <numeric>

#include "corpus/changed_files.h"
#include "warm/trigram_cover.h"

namespace sorvik {
namespace {

std::string_view strippedRoot(std::string_view root) {
  while (root.size() >= 2 && root.substr(0, 2) == "./") root.remove_prefix(2);
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

std::vector<std::uint32_t> everyFile(std::size_t count) {
  std::vector<std::uint32_t> all(count);
  std::iota(all.begin(), all.end(), 0u);
  return all;
}

}  // namespace

std::optional<std::vector<std::string_view>> patternsNeedles(const Muster& muster) {
  std::vector<std::string_view> needles;
  for (const CompiledPattern& pattern : muster.patterns) {
    const std::size_t before = needles.size();
    if (!pattern.compiled) {
      if (pattern.literal.size() >= 3) needles.push_back(pattern.literal);
    } else if (pattern.ignore_case) {
      needles.insert(needles.end(), pattern.case_variants.begin(), pattern.case_variants.end());
    } else {
      const CompiledRegex& regex = *pattern.regex;
      if (regex.required_literal.size() >= 3) {
        needles.push_back(regex.required_literal);
      } else if (!regex.alternatives.empty()) {
        needles.insert(needles.end(), regex.alternatives.begin(), regex.alternatives.end());
      } else if (!regex.required_literal.empty()) {
        needles.push_back(regex.required_literal);
      }
    }
    if (needles.size() == before) return std::nullopt;
  }
  return needles;
}

bool warmIndexCoversRoots(const WarmIndex& index, std::span<const std::string_view> roots) {
  if (index.roots.empty()) return true;
  for (std::string_view root : roots) {
    bool covered = false;
    for (std::string_view warm_root : index.roots)
      if (isUnderRoot(root, strippedRoot(warm_root))) covered = true;
    if (!covered) return false;
  }
  return true;
}

Result<std::vector<std::uint32_t>> patternsReadList(const Muster& muster, std::span<const CollectedFile> files,
                                                    std::span<const std::string_view> roots) {
  try {
    std::optional<std::vector<std::string_view>> needles = patternsNeedles(muster);
    if (!needles) return everyFile(files.size());
    Result<WarmIndex> index = loadWarmIndex();
    if (!index || !index->loaded) return everyFile(files.size());
    if (!warmIndexCoversRoots(*index, roots)) return everyFile(files.size());
    const std::vector<std::string_view> warm_roots(index->roots.begin(), index->roots.end());
    Result<WarmCandidates> candidates = warmCandidates(*index, *needles, roots.empty() ? std::span(warm_roots) : roots);
    if (!candidates) return candidates.error();
    if (!candidates->narrowed) return everyFile(files.size());
    const std::size_t documents = index->paths.size();
    std::vector<bool> wanted(documents, false);
    for (std::uint32_t id : candidates->candidates)
      if (id < documents) wanted[id] = true;
    const DocPathTable table = buildDocPathTable(index->paths);
    std::vector<std::uint32_t> read_list;
    for (std::uint32_t i = 0; i < files.size(); ++i) {
      std::optional<std::uint32_t> id = docIdForPath(table, index->paths, files[i].display_path);
      if (!id || *id >= documents || wanted[*id]) read_list.push_back(i);
    }
    return read_list;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
