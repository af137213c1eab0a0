// serviceRequest, the reserved entry for further request kinds (none is
// served yet), and serviceTrigrams, the corpus's trigram keys of a text.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "service/api/entry_codes.h"
#include "service/service_handle.h"
#include "sorvik/service.h"

namespace sorvik {
namespace {

// Row k - 1 describes kind k. Only a row whose first value is 17 is a kind
// the interface accepts.
constexpr std::uint32_t kRequestKinds[17][3] = {
    {1, 3, 257},  {2, 4, 257},   {3, 5, 257},   {4, 6, 257},   {5, 7, 257},  {6, 8, 257},
    {7, 9, 257},  {8, 10, 259},  {9, 11, 259},  {10, 13, 3},   {11, 15, 260}, {12, 16, 260},
    {13, 11, 256}, {14, 8, 256}, {15, 14, 256}, {16, 21, 0},   {17, 22, 258},
};
constexpr std::uint32_t kAcceptedKind = 17;
constexpr std::uint32_t kRequestRecordSize = 32;
constexpr std::uint32_t kRequestFlagsLimit = 511;

int answerRequest(ServiceHandle& handle) {
  // The working state of a request is set up and released again: no kind
  // has a body yet, so the host is told to answer it another way.
  void* work = handle.results.take(256);
  if (work == nullptr) return kFailed;
  (void)monotonicNs();
  handle.results.give(work);
  return kCannotServe;
}

}  // namespace
}  // namespace sorvik

extern "C" int serviceRequest(ServiceHandle* handle, uint32_t kind, const void* options, const void* /*reserved*/,
                              void* out) {
  if (handle == nullptr || kind < 1 || kind > 17 || out == nullptr) return sorvik::kBadArgument;
  if (sorvik::kRequestKinds[kind - 1][0] != sorvik::kAcceptedKind) return sorvik::kBadArgument;
  if (options == nullptr) return sorvik::kBadArgument;
  std::uint32_t header[2];
  std::memcpy(header, options, sizeof header);
  if (header[0] != sorvik::kRequestRecordSize || header[1] > sorvik::kRequestFlagsLimit) return sorvik::kBadArgument;
  return sorvik::guardEntry([&] { return sorvik::answerRequest(*handle); });
}

extern "C" size_t serviceTrigrams(const void* bytes, size_t length, uint32_t* out) {
  if (length < 3 || bytes == nullptr || out == nullptr) return 0;
  const auto* text = static_cast<const std::uint8_t*>(bytes);
  const size_t count = length - 2;
  for (size_t i = 0; i < count; ++i)
    out[i] = std::uint32_t{text[i]} << 16 | std::uint32_t{text[i + 1]} << 8 | text[i + 2];
  std::sort(out, out + count);
  return static_cast<size_t>(std::unique(out, out + count) - out);
}
