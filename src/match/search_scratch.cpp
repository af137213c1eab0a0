/*
 * Makes the scratch that one own-engine pattern needs, for the span search or for the is-match
 * run; both makers share buildScratch and differ only in the engine builder passed in. The scratch
 * also records whether any byte set of the program contains a newline.
 */
#include "match/search_scratch.h"

namespace sorvik {
namespace {

using EngineBuilder = Result<std::unique_ptr<EngineScratch>> (*)(const CompiledRegex&);

// Whether every match keeps to one line: no byte set holds '\n'.
void noteLinesOnly(const CompiledRegex& regex, EngineScratch& scratch) {
  bool newline = false;
  for (const NfaInstruction& instruction : regex.program.instructions)
    newline = newline || (instruction.kind() == InstructionKind::ByteSet && hasByte(instruction.set, '\n'));
  scratch.lines_only = !newline;
}

Result<SearchScratch> buildScratch(const CompiledPattern& pattern, EngineBuilder build) {
  // PCRE2 patterns are refused here with Unsupported.
  if (pattern.is_pcre2) return Error::Unsupported;
  SearchScratch scratch;
  // A pattern record with no regex gets a scratch without an engine.
  if (pattern.regex == nullptr) return scratch;
  Result<std::unique_ptr<EngineScratch>> engine = build(*pattern.regex);
  // Any builder failure is reported as OutOfMemory.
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

}  // namespace sorvik
