#include "service/api/service_open.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "config/diagnostics.h"
#include "platform/threads.h"
#include "service/api/callback_scope.h"
#include "service/api/entry_codes.h"
#include "service/api/warm_steps.h"
#include "service/service_handle.h"
#include "sorvik/service.h"

namespace sorvik {
namespace {

// Counts from here on cannot be the length of any array of pointers.
constexpr std::size_t kRootCountLimit = std::size_t{1} << 60;

// A host's process keeps its standard streams: the service writes no
// diagnostics and only reads which trace lenses are on.
void quietDiagnostics() {
  DiagnosticPreset preset;
  preset.mode = DiagnosticSink::Off;
  configureDiagnostics(preset);
}

int openHandle(const char* const* roots, std::size_t root_count, ServiceHandle** out) {
  const ServiceAllocator heap = cHeapAllocator();
  // On the C heap, whose failure is a code.
  GrowArray<std::string_view> root_list(heap);
  if (!root_list.reserve(root_count)) return kFailed;
  for (std::size_t i = 0; i < root_count; ++i) root_list.push(std::string_view(roots[i], std::strlen(roots[i])));

  void* memory = heap.take(sizeof(ServiceHandle));
  if (memory == nullptr) return kFailed;
  ServiceHandle* handle = new (memory) ServiceHandle();
  handle->results = heap;
  const unsigned processors = processorCount();
  handle->thread_limit = processors > 1 ? processors - 1 : 1;
  Error error = Error::None;
  try {
    error = loadHandleCorpus(handle->corpus, root_list.view());
  } catch (const std::bad_alloc&) {
    error = Error::OutOfMemory;
  }
  if (failed(error)) {
    handle->~ServiceHandle();
    heap.give(memory);
    return openCodeOf(error);
  }
  *out = handle;
  return kNothing;
}

}  // namespace

int openCodeOf(Error error) {
  switch (error) {
    case Error::Unsupported:
    case Error::BadPattern:
    case Error::BoundUnsupported:
    case Error::TooManyPatterns:
    case Error::PowersetCapHit:
    case Error::NeedleTooShort:
      return kBadArgument;
    case Error::OutOfMemory:
    case Error::TimedOut:
    case Error::Exhausted:
    case Error::BudgetExceeded:
      return kFailed;
    default:
      return kOpenFailed;
  }
}

}  // namespace sorvik

extern "C" int serviceVersion(void) { return SORVIK_SERVICE_VERSION; }

extern "C" int serviceOpen(const char* const* roots, size_t root_count, ServiceHandle** out) {
  if (out == nullptr) return sorvik::kBadArgument;
  if (root_count >= sorvik::kRootCountLimit) return sorvik::kFailed;
  if (root_count != 0 && roots == nullptr) return sorvik::kBadArgument;
  for (size_t i = 0; i < root_count; ++i)
    if (roots[i] == nullptr) return sorvik::kBadArgument;
  return sorvik::guardEntry([&] {
    sorvik::quietDiagnostics();
    return sorvik::openHandle(roots, root_count, out);
  });
}

extern "C" void deinitWarmCorpus(ServiceHandle* handle) {
  // Closing a handle from inside one of its own callbacks would free the
  // search that is running; the call is ignored there.
  if (handle == nullptr || sorvik::CallbackScope::active(handle)) return;
  // The corpus releases everything it owns as it is destroyed.
  const sorvik::ServiceAllocator heap = handle->results;
  handle->~ServiceHandle();
  heap.give(handle);
}
