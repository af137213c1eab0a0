// A search as every step after the C entries reads it: the pattern and its
// options, context, the per-file limit and the path filter. Both search
// entries build one on their stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "corpus/admission.h"
#include "regex/pattern_spec.h"
#include "service/api/service_allocator.h"

namespace sorvik {

// The most spans one line of a search keeps: 256 MiB of span pairs. A line
// with more (the empty pattern on a line of hundreds of MiB) answers out of
// memory rather than take gigabytes on its way to the host.
inline constexpr std::uint64_t kLineSpanLimit = std::uint64_t{1} << 24;

struct SearchRequest {
  std::string_view pattern;  // a zero-length pattern is the empty string
  std::uint64_t before_context = 0;
  std::uint64_t after_context = 0;
  std::optional<std::uint64_t> max_count;
  ScopeFilter filter;  // the C entries leave it empty
  std::uint8_t fixed_string = 0;
  std::uint8_t ignore_case = 0;
  std::uint8_t smart_case = 0;
  std::uint8_t word = 0;
  std::uint8_t use_pcre2 = 0;  // never set from the C entries
  std::uint8_t invert = 0;
  std::uint8_t unicode = 0;
  std::uint8_t existence_only = 0;
  ServiceAllocator allocator;  // for what the request allocates on the host's behalf
  std::uint64_t line_span_limit = kLineSpanLimit;
  // The host's limit of result lines for the whole search (0: none): a
  // parallel part stops once it holds that many, since no later line of it
  // can reach the host.
  std::uint64_t max_results = 0;
};

// Option bits as the C records carry them.
namespace option {
inline constexpr std::uint32_t kFixedString = 0x01;
inline constexpr std::uint32_t kIgnoreCase = 0x02;
inline constexpr std::uint32_t kWord = 0x04;
inline constexpr std::uint32_t kExistenceOnly = 0x08;
inline constexpr std::uint32_t kMaxCount = 0x10;
inline constexpr std::uint32_t kSmartCase = 0x20;
inline constexpr std::uint32_t kAscii = 0x40;
inline constexpr std::uint32_t kInvert = 0x80;
inline constexpr std::uint32_t kAll = 0xFF;
}  // namespace option

struct RequestOptions {
  std::uint32_t flags = 0;
  std::uint64_t max_count = 0;  // read only with kMaxCount
  std::uint64_t before_context = 0;
  std::uint64_t after_context = 0;
};

// The request of a validated record; `pattern` may be null only when empty.
SearchRequest makeSearchRequest(const void* pattern, std::uint64_t pattern_len, const RequestOptions& options,
                                ServiceAllocator allocator);

// What the pattern of a request compiles from, once its case is settled:
// the request's text and switches with `ignore_case`, every other field 0.
PatternSpec patternSpecOf(const SearchRequest& request, bool ignore_case);

}  // namespace sorvik
