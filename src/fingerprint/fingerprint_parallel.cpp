#include "fingerprint/fingerprint_parallel.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <vector>

#include "platform/work_split.h"
#include "platform/threads.h"
#include "config/diagnostics.h"
#include "platform/number_text.h"

namespace sorvik {

namespace {

constexpr unsigned kMaxFingerprintThreads = 16;
// Texts are handed out in batches of about this many bytes (or one text past
// it): small enough that a share of large files cannot leave one thread
// working alone at the end, large enough that taking a batch costs nothing.
constexpr std::uint64_t kBatchBytes = 256u << 10;

// Runs `fingerprint(text, record)` over every text, each thread taking the
// next batch not yet taken; `fingerprint` returns false when the text failed.
template <class Record, class Fingerprint>
std::uint64_t runFingerprints(std::span<const std::string_view> texts, std::span<Record> out,
                              unsigned processors, const Fingerprint& fingerprint) {
  assert(out.size() >= texts.size());
  if (texts.empty()) return 0;
  const std::vector<std::size_t> bounds = batchBounds(texts, kBatchBytes);
  std::atomic<std::uint64_t> failures{0};
  runQueue(bounds.size() - 1, std::min(processors, kMaxFingerprintThreads), [&](std::size_t batch) {
    std::uint64_t failed = 0;
    for (std::size_t i = bounds[batch]; i < bounds[batch + 1]; ++i) {
      if (!fingerprint(texts[i], out[i])) {
        out[i] = Record{};
        ++failed;
      }
    }
    if (failed != 0) failures.fetch_add(failed, std::memory_order_relaxed);
  });
  return failures.load();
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
