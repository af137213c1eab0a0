#include "match/patterns_probe.h"

#include <cstring>
#include <new>
#include <string_view>

#include "match/nfa_simulation.h"

namespace sorvik {
namespace {

bool contains(std::span<const std::uint8_t> text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// Line by line, for programs with looks: without the line switches their
// ^ and $ hold only at the window's ends. With a required literal only the
// lines that hold it are run.
bool probeLines(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> text,
                std::string_view required) {
  const std::uint8_t* const base = text.data();
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size || (pos == 0 && size == 0)) {
    std::size_t start = pos;
    if (!required.empty()) {
      const void* hit = ::memmem(base + pos, size - pos, required.data(), required.size());
      if (hit == nullptr) return false;
      const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - base);
      const void* before = at > pos ? memrchr(base + pos, '\n', at - pos) : nullptr;
      start = before ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(before) - base) + 1 : pos;
    }
    const void* nl = std::memchr(base + start, '\n', size - start);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - base) : size;
    if (nfaRun(regex, scratch, text.subspan(start, end - start))) return true;
    if (end == size) return false;
    pos = end + 1;
  }
  return false;
}

}  // namespace

Result<PatternProbeScratch> makePatternProbeScratch(const CompiledPattern& pattern) {
  PatternProbeScratch scratch;
  if (!pattern.compiled) return scratch;
  Result<std::unique_ptr<EngineScratch>> engine = makeEngineScratch(*pattern.regex);
  if (!engine) return engine.error();
  scratch.engine = std::move(*engine);
  return scratch;
}

bool probePattern(const CompiledPattern& pattern, PatternProbeScratch& scratch,
                  std::span<const std::uint8_t> text) {
  if (!pattern.compiled) return contains(text, pattern.literal);
  const CompiledRegex& regex = *pattern.regex;
  if (regex.matches_any) return true;
  // Every match holds the required literal byte for byte unless case is
  // folded, so its absence settles the question without the engine.
  const std::string_view required = pattern.ignore_case ? std::string_view() : std::string_view(regex.required_literal);
  if (!contains(text, required)) return false;
  // Outside the line switches no match crosses a newline but through a
  // class that names it, so a program without looks may run over many lines
  // at once: it may admit more, never less.
  if (regex.assertion_free || std::memchr(text.data(), '\n', text.size()) == nullptr)
    return nfaRun(regex, *scratch.engine, text);
  return probeLines(regex, *scratch.engine, text, required);
}

}  // namespace sorvik
