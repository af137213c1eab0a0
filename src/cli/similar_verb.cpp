/*
 * Turns one `similar` command line into one ranked answer. parseSimilarArgs separates the flags
 * from the probe and the ROOT arguments. runSimilar then decides what the probe is: a `path#Lnnn`
 * whose path exists becomes the enclosing function, an existing path becomes a whole-file probe,
 * and anything else is text. Bare text with no --as goes to the recall road at once. Every other
 * probe passes the scope refusal, scope resolution and mass checks before similarByPath ranks it.
 * Every failure ends the process through failUsage with status 2, so no fail function here
 * returns.
 */
#include "cli/similar_verb.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "fingerprint/byte_sketch.h"
#include "fingerprint/silhouette.h"
#include "corpus/file_class.h"
#include "corpus/function_units.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "kinship/byte_phase.h"
#include "kinship/recall.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/stdio.h"
#include "config/display_text.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "output/output.h"
#include "cli/matching_patterns.h"
#include "cli/probe_mass_note.h"
#include "cli/scope_exits.h"
#include "cli/usage_errors.h"
#include "cli/verdict.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

SimilarProbe functionProbe(KinshipOptions& options, const FunctionProbeName& name) {
  if (!options.unit_given) {
    options.unit = UnitKind::Function;
    if (!options.channel_given) options.channel = channel::kShapes;
  }
  auto text = readUnitFile(name.path);
  if (!text) failProbeUnreadable(name.path, text.error());

  FragmentSet fragments;
  addFileFragments(fragments, name.path, *text);
  const FragmentRange* enclosing = nullptr;
  std::size_t which = 0;
  for (; which < fragments.ranges.size(); ++which) {
    const FragmentRange& range = fragments.ranges[which];
    if (range.first_line <= name.line && name.line <= range.last_line) {
      enclosing = &range;
      break;
    }
  }
  if (!enclosing) failNoEnclosingFunction(name.path, name.line);

  SimilarProbe probe;
  probe.label = unitLabel(name.path, enclosing->first_line);
  probe.line = enclosing->first_line;
  probe.sketch = byteSketchOrEmpty(std::string_view(*text).substr(enclosing->start, enclosing->end - enclosing->start));
  probe.silhouette = fragments.silhouettes[which];
  probe.path = std::string(name.path);
  probe.bytes = std::move(*text);
  probe.is_function = true;
  return probe;
}

SimilarProbe fileProbe(const KinshipOptions& options) {
  auto text = readUnitFile(options.probe);
  if (!text) failProbeUnreadable(options.probe, text.error());
  // A file holding only blanks is refused exactly like blank text.
  if (holdsOnlyAsciiSpace(*text)) failEmptyProbe();
  SimilarProbe probe;
  probe.sketch = byteSketchOrEmpty(*text);
  // No silhouette is computed for the copies channel, which the help text describes as LZJD over
  // raw bytes.
  if (options.channel != channel::kCopies) probe.silhouette = computeSilhouette(*text);
  probe.label = std::string(options.probe);
  probe.path = std::string(options.probe);
  probe.bytes = std::move(*text);
  return probe;
}

// A text probe carries no path and no bytes; its label is the text itself.
SimilarProbe textProbe(const KinshipOptions& options) {
  SimilarProbe probe;
  probe.sketch = byteSketchOrEmpty(options.probe);
  if (options.channel != channel::kCopies) probe.silhouette = computeSilhouette(options.probe);
  probe.label = std::string(options.probe);
  return probe;
}

// A probe that names no file but reads like a path was likely mistyped: say
// which reading it got. A path is one word on one line; longer text is
// plainly text, and echoing it back would only repeat the query.
void noteTextProbe(std::string_view probe) {
  if (std::any_of(probe.begin(), probe.end(), isAsciiSpace)) return;
  // With no slash and no known extension there is no note: `src/util` gets one, while a bare word
  // like `parse` does not.
  if (probe.find('/') == std::string_view::npos && !endsInKnownExtension(probe)) return;
  writeDiagnostic("sorvik: note: no file " + displayText(probe) + " \xE2\x80\x94 read as text\n");
}

}  // namespace

std::optional<FunctionProbeName> splitFunctionProbe(std::string_view probe) {
  if (probe.size() < 2) return std::nullopt;
  std::size_t mark = probe.rfind("#L");
  if (mark == std::string_view::npos) return std::nullopt;
  auto line = parseUnsignedDecimal(probe.substr(mark + 2));
  if (!line || *line > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return FunctionProbeName{probe.substr(0, mark), static_cast<std::uint32_t>(*line)};
}

// Until "--", each argument is first offered to the shared kinship flags. Any other word of two or
// more characters that starts with '-' is an unknown flag, but a lone "-" counts as a positional.
// After "--" everything is positional, which lets a probe begin with '-'. The first positional is
// the probe and the rest are ROOTs. An empty probe "" fails only after the missing-probe check.
KinshipOptions parseSimilarArgs(VerbArgs args) {
  KinshipOptions options = similarDefaults();
  bool have_probe = false;
  bool positional_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!positional_only) {
      if (arg == "--") {
        positional_only = true;
        continue;
      }
      if (readSharedKinshipFlag(args, i, options)) continue;
      if (arg.size() > 1 && arg.front() == '-') failSimilarUnknownFlag(arg);
    }
    if (!have_probe) {
      options.probe = arg;
      have_probe = true;
    } else {
      options.roots.push_back(normalizePathArg(arg));
    }
  }
  applyUnitChannelRule(options);
  if (!have_probe) failSimilarUsage();
  if (options.probe.empty()) failEmptyProbe();
  return options;
}

// The steps run in a fixed order: blank probe, --matching patterns, ROOT existence, probe shape,
// scope refusal, scope resolution, then mass. A function split wins whenever its path part exists,
// even if a file named by the full text exists too.
Error runSimilar(VerbArgs args) {
  KinshipOptions options = parseSimilarArgs(args);
  // Blank text asks nothing, on any road: every file shares its blanks, and
  // the recall road would rank them as sources. A file of that name is
  // still a file probe.
  if (holdsOnlyAsciiSpace(options.probe) && !statPath(options.probe)) failEmptyProbe();
  options.muster = compileMatchingOrExit(options);
  exitIfNoRootExists(options.roots);

  SimilarProbe probe;
  auto function = splitFunctionProbe(options.probe);
  if (function && statPath(function->path)) {
    probe = functionProbe(options, *function);
  } else if (statPath(options.probe)) {
    probe = fileProbe(options);
  } else {
    noteTextProbe(options.probe);
    // Text with no --as takes the recall road with its own run context and skips the scope refusal
    // and mass checks below.
    if (!options.channel_given)
      return closeKinshipRun(options.probe,
                             similarByText(options, options.probe, RunContext{monotonicNs(), options.json}));
    probe = textProbe(options);
  }

  // This check comes only after the probe is built, because a function probe may have changed
  // options.unit and options.channel.
  exitIfScopeRefused(similarScopeRequest(options));
  RunContext context;
  context.start = monotonicNs();
  context.json = options.json;
  auto scope = resolveSimilarScope(options);
  if (!scope) return scope.error();
  // Asked only now, so that what resolving reports (a bad charter, a missing
  // root) still comes first.
  const std::vector<MassShortfall> shortfalls = probeMassShortfalls(probe, options.channel, options.min_mass);
  if (!shortfalls.empty()) answerProbeTooSmall(options, probe, shortfalls);
  return closeKinshipRun(probe.label, similarByPath(options, probe, *scope, context));
}

void failSimilarUsage() {
  failUsage(
      "usage: sorvik similar <path | path#Lnnn | text> [--as copies|twins|shapes|any]\n"
      "       [--unit file|function] [--matching PAT]... [--min-grade G] [--top N]\n"
      "       [--json] [--no-index] [ROOT...]");
}

void failEmptyProbe() { failUsage("sorvik similar: empty probe"); }

void failSimilarUnknownFlag(std::string_view arg) {
  failUsage("sorvik similar: unknown flag ", arg);
}

void failProbeUnreadable(std::string_view path, Error error) {
  failUsage("cannot read " + displayText(path) + ": " + std::string(errorName(error)));
}

// The line shown is the one the user asked for, not a fragment boundary.
void failNoEnclosingFunction(std::string_view path, std::uint32_t line) {
  std::string text = "sorvik similar: no function contains " + displayText(path) + ":";
  appendUnsignedDecimal(text, line);
  text += " \xE2\x80\x94 pass the file alone to compare whole files";
  failUsage(std::move(text));
}

}  // namespace sorvik
