/*
 * Builds a pattern's search scratch through one routine that differs only in the engine builder:
 * lists with start offsets for the span search, or without them for is-match tests. A PCRE2
 * pattern gets its own scratch, a plain fixed string an empty record, and an own-engine regex an
 * engine scratch whose lines_only flag is set from its program.
 */
#include "match/drivers/search_scratch.h"

namespace sorvik {
namespace {

using EngineBuilder = Result<std::unique_ptr<EngineScratch>> (*)(const CompiledRegex&);

// Whether every match keeps to one line: no byte set holds '\n'.
void noteLinesOnly(const CompiledRegex& regex, EngineScratch& scratch) {
  bool newline = false;
  // One ByteSet instruction that holds '\n' is enough to mark the program as able to cross lines;
  // instructions of other kinds are not examined.
  for (const NfaInstruction& instruction : regex.program.instructions)
    newline = newline || (instruction.kind() == InstructionKind::ByteSet && hasByte(instruction.set, '\n'));
  scratch.lines_only = !newline;
}

Result<SearchScratch> buildScratch(const CompiledPattern& pattern, EngineBuilder build) {
  SearchScratch scratch;
  if (pattern.is_pcre2) {
    Result<std::unique_ptr<Pcre2SearchScratch>> pcre2 = makePcre2SearchScratch(pattern);
    // Any failure to build the PCRE2 scratch is reported as OutOfMemory.
    if (!pcre2) return Error::OutOfMemory;
    scratch.pcre2 = std::move(*pcre2);
    scratch.kind = kPcre2Scratch;
    return scratch;
  }
  if (pattern.regex == nullptr) return scratch;
  Result<std::unique_ptr<EngineScratch>> engine = build(*pattern.regex);
  if (!engine) return Error::OutOfMemory;
  scratch.engine = std::move(*engine);
  noteLinesOnly(*pattern.regex, *scratch.engine);
  return scratch;
}

}  // namespace

Result<SearchScratch> makeSearchScratch(const CompiledPattern& pattern) {
  return buildScratch(pattern, &makeSpanEngineScratch);
}

Result<SearchScratch> makeMatchScratch(const CompiledPattern& pattern) {
  return buildScratch(pattern, &makeEngineScratch);
}

void lendScanStop(SearchScratch& scratch, ScanStop* stop) {
  // Only the own engine's scratch takes the stop, so a record with a null engine is left as it is.
  if (scratch.engine) scratch.engine->stop = stop;
}

}  // namespace sorvik
