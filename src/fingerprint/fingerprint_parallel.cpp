#include "fingerprint/fingerprint_parallel.h"

#include <cassert>
#include <vector>

#include "platform/work_split.h"
#include "platform/threads.h"
#include "config/diagnostics.h"
#include "platform/number_text.h"

namespace sorvik {

namespace {

// Runs `fingerprint(text, record)` over every text, shares on their own
// threads; `fingerprint` returns false when the text failed.
template <class Record, class Fingerprint>
std::uint64_t runFingerprints(std::span<const std::string_view> texts, std::span<Record> out,
                              unsigned processors, const Fingerprint& fingerprint) {
  assert(out.size() >= texts.size());
  if (texts.empty()) return 0;
  std::vector<std::uint64_t> bounds = splitByBytes(texts, processors);
  if (bounds.empty()) bounds = {0, texts.size()};
  std::size_t shares = bounds.size() - 1;
  std::vector<std::uint64_t> failures(shares, 0);
  runShares(shares, [&](std::size_t share) {
    for (std::uint64_t i = bounds[share]; i < bounds[share + 1]; ++i) {
      if (!fingerprint(texts[i], out[i])) {
        out[i] = Record{};
        ++failures[share];
      }
    }
  });
  std::uint64_t total = 0;
  for (std::uint64_t count : failures) total += count;
  return total;
}

}  // namespace

std::uint64_t computeSketchesParallel(std::span<const std::string_view> texts,
                                      std::span<ByteSketch> out, const ScratchAllocator& scratch,
                                      unsigned processors) {
  return runFingerprints(texts, out, processors, [&](std::string_view text, ByteSketch& record) {
    Result<ByteSketch> sketch = computeByteSketch(text, scratch);
    if (!sketch) return false;
    record = *sketch;
    return true;
  });
}

std::uint64_t computeSketchesParallel(std::span<const std::string_view> texts,
                                      std::span<ByteSketch> out, const ScratchAllocator& scratch) {
  return computeSketchesParallel(texts, out, scratch, processorCount());
}

std::uint64_t computeSilhouettesParallel(std::span<const std::string_view> texts,
                                         std::span<Silhouette> out, unsigned processors) {
  return runFingerprints(texts, out, processors, [](std::string_view text, Silhouette& record) {
    record = computeSilhouette(text);
    return true;
  });
}

std::uint64_t computeSilhouettesParallel(std::span<const std::string_view> texts,
                                         std::span<Silhouette> out) {
  return computeSilhouettesParallel(texts, out, processorCount());
}

void warnFingerprintFailures(std::uint64_t failures) {
  std::string line = "sorvik: ";
  appendUnsignedDecimal(line, failures);
  line += " file(s) failed to fingerprint (skipped)\n";
  writeStderrLocked(line);
}

}  // namespace sorvik
