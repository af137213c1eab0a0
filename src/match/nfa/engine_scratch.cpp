/*
 * Builds a matching thread's scratch for one compiled regex, every array sized by the program's
 * instruction count and allocated without throwing, so that any shortage comes back as OutOfMemory
 * instead of an exception. The is-match entry point leaves out the start-offset arrays; the span
 * entry point adds them and prepares the span DFA's storage up front.
 */
#include "match/nfa/engine_scratch.h"

#include <new>

namespace sorvik {
namespace {

template <class T>
std::unique_ptr<T[]> allocateArray(std::size_t count, bool& failed) {
  // Once one allocation has failed the later ones are skipped, so a single check after all of them
  // covers every array.
  if (failed) return nullptr;
  // A zero count still allocates one element, so a null pointer can only mean failure; the zeroed
  // marks never equal a generation, since advanceGeneration never returns 0.
  std::unique_ptr<T[]> array(new (std::nothrow) T[count == 0 ? 1 : count]());
  if (!array) failed = true;
  return array;
}

Result<std::unique_ptr<EngineScratch>> makeScratch(const CompiledRegex& regex, bool with_starts) {
  const std::size_t n = regex.program.size();
  // Capping the count here keeps the uint32 cast below from truncating.
  if (n > kMaxProgramInstructions) return Error::OutOfMemory;
  std::unique_ptr<EngineScratch> scratch(new (std::nothrow) EngineScratch);
  if (!scratch) return Error::OutOfMemory;
  bool failed = false;
  scratch->visited = allocateArray<std::uint32_t>(n, failed);
  scratch->current.ids = allocateArray<std::uint32_t>(n, failed);
  scratch->next.ids = allocateArray<std::uint32_t>(n, failed);
  // One slot per split taken plus one for the first push of nfaAddState.
  scratch->closure_stack = allocateArray<std::uint32_t>(n + 1, failed);
  if (with_starts) {
    scratch->current_starts = allocateArray<std::uint64_t>(n, failed);
    scratch->next_starts = allocateArray<std::uint64_t>(n, failed);
  }
  if (failed) return Error::OutOfMemory;
  scratch->instruction_count = static_cast<std::uint32_t>(n);
  for (const NfaInstruction& instruction : regex.program.instructions)
    if (instruction.kind() == InstructionKind::Look) scratch->word_aware = true;
  scratch->first_byte_skip = makeSkipAccelerator(regex.first_byte_set);
  if (regex.lazy_program) {
    Result<LazyDfaCache> cache =
        initLazyDfaCache(*regex.lazy_program, lazyDfaBudget(regex.program.size()), kLazyDfaClearLimit);
    // On failure the scratch built so far is freed when the unique_ptr goes out of scope.
    if (!cache) return cache.error();
    scratch->lazy_dfa = std::move(*cache);
  }
  return scratch;
}

}  // namespace

Result<std::unique_ptr<EngineScratch>> makeEngineScratch(const CompiledRegex& regex) {
  return makeScratch(regex, false);
}

Result<std::unique_ptr<EngineScratch>> makeSpanEngineScratch(const CompiledRegex& regex) {
  Result<std::unique_ptr<EngineScratch>> scratch = makeScratch(regex, true);
  // The span DFA's storage now, so that searches allocate nothing.
  if (scratch && regex.span_dfa) prepareSpanDfa((*scratch)->span_dfa.emplace(*regex.span_dfa));
  return scratch;
}

}  // namespace sorvik
