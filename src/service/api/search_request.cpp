/*
 * Turns a C entry's option record into a SearchRequest, and a request into the PatternSpec it
 * compiles from. Both copy fields one for one and map flag bits to bytes of 0 or 1.
 */
#include "service/api/search_request.h"

namespace sorvik {

SearchRequest makeSearchRequest(const void* pattern, std::uint64_t pattern_len, const RequestOptions& options,
                                ServiceAllocator allocator) {
  SearchRequest request;
  // A zero-length pattern becomes a view of a literal, so a null pattern pointer never enters the
  // view.
  request.pattern = pattern_len == 0 ? std::string_view("", 0)
                                     : std::string_view(static_cast<const char*>(pattern), pattern_len);
  request.before_context = options.before_context;
  request.after_context = options.after_context;
  // max_count stays empty unless its flag is set, whatever the record's max_count holds.
  if (options.flags & option::kMaxCount) request.max_count = options.max_count;
  const auto bit = [&](std::uint32_t mask) -> std::uint8_t { return (options.flags & mask) != 0 ? 1 : 0; };
  request.fixed_string = bit(option::kFixedString);
  request.ignore_case = bit(option::kIgnoreCase);
  request.smart_case = bit(option::kSmartCase);
  request.word = bit(option::kWord);
  request.invert = bit(option::kInvert);
  // Unicode is the default; the kAscii bit turns it off.
  request.unicode = bit(option::kAscii) ? 0 : 1;
  request.existence_only = bit(option::kExistenceOnly);
  request.allocator = allocator;
  return request;
}

PatternSpec patternSpecOf(const SearchRequest& request, bool ignore_case) {
  PatternSpec spec;
  spec.text = request.pattern;
  spec.fixed_string = request.fixed_string;
  spec.ignore_case = ignore_case ? 1 : 0;
  spec.unicode = request.unicode;
  spec.word = request.word;
  spec.use_pcre2 = request.use_pcre2;
  return spec;
}

}  // namespace sorvik
