// Fingerprints of many texts at once, on up to 16 threads that take batches
// of texts as they free up. Record i always receives the fingerprint of text
// i; a text whose fingerprint fails gets the empty record and is counted.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "fingerprint/byte_sketch.h"
#include "fingerprint/silhouette.h"

namespace sorvik {

// `out` holds one record per text. Returns the number of texts that failed.
std::uint64_t computeSketchesParallel(std::span<const std::string_view> texts,
                                      std::span<ByteSketch> out,
                                      const ScratchAllocator& scratch = heapScratch());
std::uint64_t computeSilhouettesParallel(std::span<const std::string_view> texts,
                                         std::span<Silhouette> out);

// The same on at most `processors` threads.
std::uint64_t computeSketchesParallel(std::span<const std::string_view> texts,
                                      std::span<ByteSketch> out, const ScratchAllocator& scratch,
                                      unsigned processors);
std::uint64_t computeSilhouettesParallel(std::span<const std::string_view> texts,
                                         std::span<Silhouette> out, unsigned processors);

// "sorvik: <n> file(s) failed to fingerprint (skipped)\n" on standard error.
void warnFingerprintFailures(std::uint64_t failures);

}  // namespace sorvik
