#include "service/walk/preprocess.h"

#include <array>

#include "config/diagnostics.h"
#include "config/display_text.h"
#include "corpus/glob.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "service/walk/decompress.h"

namespace sorvik {
namespace {

// More standard error than this is a run gone wrong, whatever it exits with.
constexpr std::size_t kMaxErrorText = 64 * 1024;

enum class RunOutcome : std::uint8_t {
  Succeeded,     // exited normally with 0; `output` holds its standard output
  NotStarted,
  ErrorTooLong,  // standard error passed its bound
  Unread,        // a pipe failed or standard output passed the cap
  WaitFailed,
  Failed,        // a signal or a non-zero exit
};

struct FilterRun {
  RunOutcome outcome = RunOutcome::NotStarted;
  std::string output;
  std::string error_text;
};

// The child is killed and reaped on every path that does not wait for it.
FilterRun runFilter(std::span<const std::string> argv, int input_fd) {
  FilterRun run;
  Result<ChildProcess> child = ChildProcess::spawn(argv, input_fd);
  if (!child.ok()) return run;
  Error collected = child->collect(decodedOutputCap(), kMaxErrorText);
  run.error_text = std::move(child->errorText());
  if (collected != Error::None) {
    run.outcome =
        run.error_text.size() > kMaxErrorText ? RunOutcome::ErrorTooLong : RunOutcome::Unread;
    return run;
  }
  Result<int> status = child->wait();
  if (!status.ok()) {
    run.outcome = RunOutcome::WaitFailed;
  } else if (*status != 0) {
    run.outcome = RunOutcome::Failed;
  } else {
    run.outcome = RunOutcome::Succeeded;
    run.output = std::move(child->output());
  }
  return run;
}

bool anyGlobMatches(std::span<const std::string> globs, std::string_view path) {
  for (const std::string& glob : globs) {
    if (pathMatchesGlob(glob, path)) return true;
  }
  return false;
}

bool commandSelects(const PreprocessSettings& settings, std::string_view printed_path) {
  if (anyGlobMatches(settings.exclude_globs, printed_path)) return false;
  return settings.include_globs.empty() || anyGlobMatches(settings.include_globs, printed_path);
}

PreprocessedFile runCommand(const PreprocessSettings& settings, std::string_view walk_path) {
  PreprocessedFile skipped{PreprocessVerdict::Skip, {}};
  Result<FileHandle> input = openFileForReading(walk_path);
  if (!input.ok()) {
    reportPreprocessorFailure(settings.failure_flag, walk_path, {});
    return skipped;
  }
  const std::array<std::string, 2> argv{std::string(settings.command), operandPath(walk_path)};
  FilterRun run = runFilter(argv, input->fd());
  switch (run.outcome) {
    case RunOutcome::Succeeded:
      return {PreprocessVerdict::Replaced, std::move(run.output)};
    case RunOutcome::Unread:
    case RunOutcome::Failed:
      reportPreprocessorFailure(settings.failure_flag, walk_path, run.error_text);
      return skipped;
    case RunOutcome::NotStarted:
    case RunOutcome::ErrorTooLong:
    case RunOutcome::WaitFailed:
      break;
  }
  reportPreprocessorFailure(settings.failure_flag, walk_path, {});
  return skipped;
}

PreprocessedFile decompress(std::string_view walk_path, std::string_view stored) {
  CompressionKind kind = compressionKindOf(walk_path);
  if (kind == CompressionKind::None) return {};
  std::optional<std::string> decoded;
  if (std::string_view tool = externalDecoderOf(kind); tool.empty()) {
    decoded = decodeInProcess(
        kind, {reinterpret_cast<const unsigned char*>(stored.data()), stored.size()});
  } else {
    const std::array<std::string, 4> argv{std::string(tool), "-d", "-c", operandPath(walk_path)};
    decoded = runExternalFilter(argv);
  }
  if (!decoded) return {};
  return {PreprocessVerdict::Replaced, std::move(*decoded)};
}

}  // namespace

PreprocessedFile preprocessLoadedFile(const PreprocessSettings& settings, std::string_view printed_path,
                                      std::string_view walk_path, std::string_view stored) {
  if (!settings.command.empty()) {
    // A file the globs leave out is searched as stored, not decompressed.
    if (!commandSelects(settings, printed_path)) return {};
    return runCommand(settings, walk_path);
  }
  if (settings.decompress) return decompress(walk_path, stored);
  return {};
}

std::optional<std::string> runExternalFilter(std::span<const std::string> argv) {
  FilterRun run = runFilter(argv, -1);
  if (run.outcome != RunOutcome::Succeeded) return std::nullopt;
  return std::move(run.output);
}

void reportPreprocessorFailure(std::atomic<std::uint8_t>* failure_flag, std::string_view walk_path,
                               std::string_view error_text) {
  if (failure_flag != nullptr) failure_flag->store(1);
  // The command's words may echo the file: like the name, they must neither
  // act on a terminal nor split the line.
  std::string line = "sorvik: ";
  appendDisplayText(line, walk_path);
  line += ": preprocessor command failed";
  if (!error_text.empty()) {
    std::size_t end = error_text.find_last_not_of('\n');
    line += ": ";
    appendDisplayText(line, error_text.substr(0, end == std::string_view::npos ? 0 : end + 1));
  }
  line += '\n';
  writeDiagnostic(line);
}

}  // namespace sorvik
