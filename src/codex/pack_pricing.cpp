#include "codex/pack_pricing.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ascii.h"
#include "platform/threads.h"
#include "platform/work_split.h"

namespace sorvik {
namespace {

// Below this many holders an aspect is priced however common it is among
// few files; from it on, one held by more than a twentieth is glue.
constexpr std::uint64_t kGlueMinHolders = 8;
constexpr double kGlueShare = 20.0;
// Density at which a file of mean length covers an aspect by a half.
constexpr double kHalfCoverDensity = 2.0;

void foldInto(std::string& out, std::string_view text) {
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(), lowerAscii);
}

// memmem is linear in the text whatever the needle, so a long repetitive
// aspect cannot turn the count quadratic.
std::uint64_t countFolded(std::string_view folded_text, std::string_view folded_aspect) {
  const std::size_t length = folded_aspect.size();
  if (length == 0 || length > folded_text.size()) return 0;
  std::uint64_t count = 0;
  const char* at = folded_text.data();
  const char* const end = at + folded_text.size();
  while (static_cast<std::size_t>(end - at) >= length) {
    const void* hit = memmem(at, static_cast<std::size_t>(end - at), folded_aspect.data(), length);
    if (!hit) break;
    ++count;
    at = static_cast<const char*>(hit) + length;
  }
  return count;
}

// Fills the occurrence count of every wanted column into the cells, one share
// of texts per thread; each share folds its texts into its own buffer.
void countColumns(PackPricing& pricing, std::span<const std::string_view> texts,
                  const std::vector<bool>& wanted) {
  const std::size_t width = pricing.aspects.size();
  std::vector<std::string> folded_aspects(width);
  for (std::size_t i = 0; i < width; ++i)
    if (wanted[i]) folded_aspects[i] = foldAscii(pricing.aspects[i].text);

  auto count = [&](std::size_t begin, std::size_t end) {
    std::string folded;
    for (std::size_t j = begin; j < end; ++j) {
      foldInto(folded, texts[j]);
      for (std::size_t i = 0; i < width; ++i)
        if (wanted[i]) pricing.cells[j * width + i] = static_cast<double>(countFolded(folded, folded_aspects[i]));
    }
  };
  const std::vector<std::uint64_t> bounds = splitByBytes(texts);
  if (bounds.empty()) {
    count(0, texts.size());
    return;
  }
  runShares(bounds.size() - 1, [&](std::size_t share) { count(bounds[share], bounds[share + 1]); });
}

// Replaces the counts by coverages: x = count × mean length / length, and
// x / (x + 2), so a file of mean length holding the aspect once covers a
// third of it and no file covers all of it.
void coverFromCounts(PackPricing& pricing, std::span<const std::string_view> texts) {
  const std::size_t width = pricing.aspects.size();
  double total = 0;
  for (std::string_view text : texts) total += static_cast<double>(text.size());
  const double mean = texts.empty() ? 0.0 : total / static_cast<double>(texts.size());
  for (std::size_t j = 0; j < texts.size(); ++j) {
    double* row = pricing.cells.data() + j * width;
    const bool covers = mean > 0 && !texts[j].empty();
    for (std::size_t i = 0; i < width; ++i) {
      const double count = row[i];
      if (!covers || pricing.aspects[i].kind != AspectKind::Priced || count == 0) {
        row[i] = 0;
        continue;
      }
      const double x = count * mean / static_cast<double>(texts[j].size());
      row[i] = x / (x + kHalfCoverDensity);
    }
  }
}

PackPricing emptyPricing(std::span<const std::string_view> aspects, std::size_t texts) {
  PackPricing pricing;
  const std::size_t width = std::min(aspects.size(), kPackAspectLimit);
  pricing.aspects.resize(width);
  for (std::size_t i = 0; i < width; ++i) pricing.aspects[i].text = aspects[i];
  pricing.candidates = texts;
  pricing.cells.assign(texts * width, 0.0);
  return pricing;
}

}  // namespace

std::uint64_t countFoldedOccurrences(std::string_view text, std::string_view aspect) {
  return countFolded(foldAscii(text), foldAscii(aspect));
}

PackAspect classifyAspect(std::string_view text, std::uint64_t holders, std::uint64_t population,
                          std::size_t aspect_count) {
  PackAspect aspect{text, 0.0, holders, AspectKind::Foreign};
  if (holders == 0) return aspect;
  const double documents = static_cast<double>(population);
  const double held = static_cast<double>(holders);
  if (aspect_count != 1 && holders >= kGlueMinHolders && kGlueShare * held > documents) {
    aspect.kind = AspectKind::Glue;
    return aspect;
  }
  aspect.kind = AspectKind::Priced;
  aspect.weight = population == 0 ? 0.0 : std::log2(documents / held);
  return aspect;
}

PackPricing countAspectOccurrences(std::span<const std::string_view> aspects,
                                   std::span<const std::string_view> texts) {
  PackPricing pricing = emptyPricing(aspects, texts.size());
  const std::size_t width = pricing.aspects.size();
  countColumns(pricing, texts, std::vector<bool>(width, true));
  for (std::size_t i = 0; i < width; ++i) {
    std::uint64_t holders = 0;
    for (std::size_t j = 0; j < texts.size(); ++j) holders += pricing.cells[j * width + i] > 0 ? 1 : 0;
    pricing.aspects[i] = classifyAspect(aspects[i], holders, texts.size(), aspects.size());
  }
  coverFromCounts(pricing, texts);
  return pricing;
}

PackPricing priceFromHolderCounts(std::span<const std::string_view> aspects,
                                  std::span<const std::uint64_t> holder_counts, std::uint64_t documents,
                                  std::span<const std::string_view> texts) {
  PackPricing pricing = emptyPricing(aspects.first(std::min(aspects.size(), holder_counts.size())), texts.size());
  const std::size_t width = pricing.aspects.size();
  std::vector<bool> priced(width);
  for (std::size_t i = 0; i < width; ++i) {
    pricing.aspects[i] = classifyAspect(aspects[i], holder_counts[i], documents, width);
    priced[i] = pricing.aspects[i].kind == AspectKind::Priced;
  }
  countColumns(pricing, texts, priced);
  coverFromCounts(pricing, texts);
  return pricing;
}

}  // namespace sorvik
