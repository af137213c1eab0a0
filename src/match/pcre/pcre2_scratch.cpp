/*
 * Builds and owns one thread's PCRE2 match data, match context and optional JIT stack, and runs
 * pcre2_match through them. makePcre2Scratch creates the handles in order and puts the limits on
 * the context; runPcre2Match then reuses them for every subject and counts each failure other than
 * no match. Moves hand the handles over, and release frees them on destruction or move assignment.
 */
#include "match/pcre/pcre2_scratch.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <utility>

namespace sorvik {
namespace {

// Clamps rather than wraps: 5'000'000'000 becomes 4'294'967'295.
std::uint32_t saturate32(std::uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

}  // namespace

Pcre2LimitValues pcre2LimitValues(const Pcre2Limits& limits) {
  Pcre2LimitValues values;
  if (limits.match_limit_set) values.match_limit = saturate32(limits.match_limit);
  if (limits.depth_limit_set) values.depth_limit = limits.depth_limit;
  // Unset limits keep the defaults; the shift turns bytes into KiB, so 1'048'576 bytes gives 1024
  // and anything under 1024 bytes gives 0.
  if (limits.heap_limit_set) values.heap_limit_kib = saturate32(limits.heap_limit_bytes >> 10);
  return values;
}

Pcre2Scratch::~Pcre2Scratch() { release(); }

// The PCRE2 free functions do nothing on null, and the handles are nulled after, so a second
// release or a moved-from scratch frees nothing twice.
void Pcre2Scratch::release() {
  pcre2_jit_stack_free(jit_stack_);
  pcre2_match_context_free(match_context_);
  pcre2_match_data_free(match_data_);
  jit_stack_ = nullptr;
  match_context_ = nullptr;
  match_data_ = nullptr;
}

// The source is left holding nulls, so its destructor frees nothing.
Pcre2Scratch::Pcre2Scratch(Pcre2Scratch&& other) noexcept
    : match_data_(std::exchange(other.match_data_, nullptr)),
      match_context_(std::exchange(other.match_context_, nullptr)),
      jit_stack_(std::exchange(other.jit_stack_, nullptr)),
      limits_(other.limits_),
      match_errors_(other.match_errors_) {}

Pcre2Scratch& Pcre2Scratch::operator=(Pcre2Scratch&& other) noexcept {
  // Self-move is skipped, because release would free the very handles about to be taken.
  if (this != &other) {
    release();
    match_data_ = std::exchange(other.match_data_, nullptr);
    match_context_ = std::exchange(other.match_context_, nullptr);
    jit_stack_ = std::exchange(other.jit_stack_, nullptr);
    limits_ = other.limits_;
    match_errors_ = other.match_errors_;
  }
  return *this;
}

Result<Pcre2Scratch> makePcre2Scratch(const Pcre2Pattern& pattern, const Pcre2Limits& limits) {
  Pcre2Scratch scratch;
  scratch.match_data_ = pcre2_match_data_create_from_pattern(pattern.code(), nullptr);
  if (!scratch.match_data_) return Error::OutOfMemory;
  scratch.match_context_ = pcre2_match_context_create(nullptr);
  // On this early return the partly built scratch is destroyed, and its destructor frees the match
  // data already made.
  if (!scratch.match_context_) return Error::OutOfMemory;

  Pcre2LimitValues values = pcre2LimitValues(limits);
  pcre2_set_match_limit(scratch.match_context_, values.match_limit);
  pcre2_set_depth_limit(scratch.match_context_, values.depth_limit);
  // Without a configured heap limit the context keeps PCRE2's default.
  if (values.heap_limit_kib) pcre2_set_heap_limit(scratch.match_context_, *values.heap_limit_kib);

  // A stack that cannot be made is not an error; the context then keeps PCRE2's default JIT stack.
  if (pattern.jitReady()) {
    scratch.jit_stack_ = pcre2_jit_stack_create(kPcre2JitStackStart, kPcre2JitStackMax, nullptr);
    if (scratch.jit_stack_) pcre2_jit_stack_assign(scratch.match_context_, nullptr, scratch.jit_stack_);
  }
  scratch.limits_ = limits;
  return scratch;
}

int runPcre2Match(Pcre2Scratch& scratch, const Pcre2Pattern& pattern, std::string_view subject,
                  std::size_t start) {
  // An empty view may have no address, which PCRE2 refuses.
  const char* bytes = subject.data() ? subject.data() : "";
  int rc = pcre2_match(pattern.code(), reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(),
                       start, 0, scratch.matchData(), scratch.matchContext());
  // Results of zero and above are matches and no match is an ordinary answer; only the rest are
  // counted.
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) scratch.countMatchError();
  return rc;
}

}  // namespace sorvik
