/*
 * Derives a verb's truncation hints from its verb-table entry. ROOT arguments are offered when its
 * positionals include "ROOT...". --top and --min-grade are offered when its flags list them,
 * spelled as its usage shows them. --top counts both as fewer rows and as a narrower scope.
 * Alternatives within one field are joined with " / ".
 */
#include "cli/truncation_hints.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace sorvik {
namespace {

// Names are compared whole, so an entry spelled with a short form, as "--matching/-e" is, matches
// only that full text.
bool takesFlag(const VerbEntry& verb, std::string_view flag) {
  return std::any_of(verb.flags.begin(), verb.flags.end(), [&](const VerbFlag& f) { return f.name == flag; });
}

bool takesRoots(const VerbEntry& verb) {
  return std::any_of(verb.positionals.begin(), verb.positionals.end(),
                     [](const VerbPositional& p) { return p.name == "ROOT..."; });
}

// The flag as the verb's usage spells it with its value ("--top N" from
// "[--top N]"), or the bare flag when the usage gives no value.
std::string spelledAsInUsage(const VerbEntry& verb, std::string_view flag) {
  // A usage of "[--top N] [--json]" gives "--top N". The search stops at ']' or at the end of the
  // line, so a bracket group must not wrap across lines.
  const std::string opening = "[" + std::string(flag) + " ";
  const std::size_t at = verb.usage.find(opening);
  if (at == std::string_view::npos) return std::string(flag);
  const std::size_t start = at + 1;
  const std::size_t end = verb.usage.find_first_of("]\n", start);
  return std::string(verb.usage.substr(start, end - start));
}

void appendAlternative(std::string& out, std::string_view words) {
  if (!out.empty()) out += " / ";
  out += words;
}

}  // namespace

TruncationHints truncationHintsFor(const VerbEntry& verb) {
  TruncationHints hints;
  hints.roots = takesRoots(verb);
  if (hints.roots) appendAlternative(hints.scope, "ROOT args");
  for (std::string_view flag : {"--top", "--min-grade"}) {
    if (!takesFlag(verb, flag)) continue;
    const std::string spelled = spelledAsInUsage(verb, flag);
    appendAlternative(hints.fewer_rows, spelled);
    if (flag == "--top") appendAlternative(hints.scope, spelled);
  }
  return hints;
}

}  // namespace sorvik
