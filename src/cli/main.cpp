/*
 * Runs one sorvik process. runProcess reads the environment, installs the out-of-memory handler
 * and hands the arguments to runMain. runMain sets --no-config wherever it appears before "--",
 * answers the help, schema and version words, and removes --no-config from the verb's arguments.
 * It then looks up the verb, consults the keep for a keepable verb and runs the handler. A success
 * offers the answer to the keep with status 0 and settles standard output, and a failure exits
 * through the charter check and exitWithError without an offer.
 */
#include "cli/main.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/stdio.h"
#include "cli/process_exit.h"
#include "config/charter.h"
#include "config/diagnostics.h"
#include "config/display_text.h"
#include "output/hyperlinks.h"
#include "cli/introspection.h"
#include "cli/keep.h"
#include "output/output.h"
#include "cli/truncation_hints.h"
#include "cli/verb_table.h"
#include "cli/output_status.h"

namespace sorvik {
namespace {

constexpr std::string_view kNoConfig = "--no-config";

}  // namespace

void failUnknownVerb(std::string_view name) {
  std::string text;
  if (auto folded = findFoldedVerb(name)) {
    // An empty command means the program's own name.
    std::string_view command = folded->command.empty() ? kProgramName : folded->command;
    text += "sorvik: '";
    text += name;
    text += "' folded into ";
    appendSpacedPair(text, command, folded->replacement);
    text += "sorvik: try: ";
    appendSpacedPair(text, command, folded->replacement);
    text += "sorvik: note: ";
    text += folded->reason;
    text += '\n';
  } else {
    text += "sorvik: unknown verb '";
    appendDisplayText(text, name);
    text += "' (";
    bool first = true;
    // The reply lists every verb in the table, joined by " | ".
    for (const VerbEntry& verb : verbTable()) {
      if (!first) text += " | ";
      first = false;
      text += verb.name;
    }
    text += "; --help)\n";
  }
  writeDiagnostic(text);
  exitProcess(2);
}

Error runMain(const StartRecord& start) {
  configureDiagnostics(DiagnosticPreset{});
  setCharterStrict(true);

  std::span<const std::string_view> argv = start.argv;
  // The switch is set before anything else runs, and "--" ends the search.
  for (std::string_view arg : argv) {
    if (arg == "--") break;
    if (arg == kNoConfig) {
      setNoConfigFlag(true);
      break;
    }
  }

  std::size_t next = argv.empty() ? 0 : 1;  // skip the program's own name
  while (next < argv.size() && argv[next] == kNoConfig) ++next;
  if (next >= argv.size()) {
    writeHelp();
    return Error::None;
  }
  std::string_view verb_name = argv[next++];
  if (verb_name == "-h" || verb_name == "--help") {
    writeHelp();
    return Error::None;
  }
  if (verb_name == "--schema") {
    writeSchema();
    return Error::None;
  }
  if (verb_name == "-V" || verb_name == "--version") {
    writeVersion();
    return Error::None;
  }

  // The output budget is configured only after the introspection words, which return before this
  // point.
  configureOutputBudget();

  std::vector<std::string_view> args;
  args.reserve(argv.size() - next);
  for (; next < argv.size(); ++next)
    if (argv[next] != kNoConfig) args.push_back(argv[next]);

  decideLinkPosture(start.env, args);

  std::optional<VerbEntry> verb = findVerb(verb_name);
  if (!verb) failUnknownVerb(verb_name);
  setTruncationHints(truncationHintsFor(*verb));
  // The keep is consulted only after the verb is known and its hints are set. On a hit consultKeep
  // does not return, and its outcome is otherwise unused.
  if (verb->keepable) consultKeep(start.env, verb->name, args);
  return verb->handler(args);
}

int runProcess(int argc, char** argv) {
  ignoreBrokenPipeSignal();

  // The environment is read before the out-of-memory handler is installed:
  // failing here has its own line and status.
  std::optional<EnvironmentMap> env;
  try {
    // Reading the environment happens before the handler below: once that handler is installed, a
    // failed allocation exits instead of throwing, and this catch could never report its line and
    // status 1.
    env.emplace(EnvironmentMap::fromProcess());
  } catch (const std::bad_alloc&) {
    writeStderrLocked("error: failed to parse environment variables: OutOfMemory\n");
    return 1;
  }
  // Allocation failures that nobody tolerates end the run with the oom note.
  std::set_new_handler([] { exitOutOfMemory(); });
  std::vector<std::string_view> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

  Error result = runMain(StartRecord{arguments, *env});
  // A failed run returns before offerToKeep, so its output is never offered.
  if (failed(result)) {
    exitIfCharterRefused();
    settleOutputStatus(2);
    exitWithError(result);
  }
  // The offer carries status 0 and comes before settleOutputStatus.
  offerToKeep(0);
  return settleOutputStatus(0);
}

}  // namespace sorvik
