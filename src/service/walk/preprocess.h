// What a walked file's loaded bytes become before they are transcoded and
// searched: the output of a preprocessing command, the decoded bytes of a
// compressed file, or the bytes as stored. A command that fails skips the
// file with one diagnostic line; a decoder or tool that fails leaves the
// stored bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

// Borrowed by the walk's settings; its owner keeps it unchanged while
// workers run.
struct PreprocessSettings {
  std::string_view command;                     // empty: none
  std::span<const std::string> include_globs;   // when any: only the files they match
  std::span<const std::string> exclude_globs;
  std::atomic<std::uint8_t>* failure_flag = nullptr;  // set to 1 on every failed command
  bool decompress = false;
  std::uint8_t encoding_id = 0;  // what every file searched through these settings is read as
};

enum class PreprocessVerdict : std::uint8_t {
  Stored,    // search the loaded bytes as they are
  Replaced,  // search `bytes` instead
  Skip,      // the command failed (already reported): the file is not searched
};

struct PreprocessedFile {
  PreprocessVerdict verdict = PreprocessVerdict::Stored;
  std::string bytes;
};

// The command (when one is set and its globs select `printed_path`) or the
// decompressor (with the switch on and a compression suffix on `walk_path`)
// applied to one file whose loaded bytes are `stored`. The command reads the
// file again by `walk_path`, relative to the current directory, on its
// standard input and gets the path as its one argument; a tool gets "-d",
// "-c" and the path ("./" put before a path that begins with '-'). Output
// past decodedOutputCap() is a failure.
PreprocessedFile preprocessLoadedFile(const PreprocessSettings& settings, std::string_view printed_path,
                                      std::string_view walk_path, std::string_view stored);

// Runs a decompressor's argument list, standard input empty; its standard
// output when it exited with 0 within the output cap and wrote at most
// 64 KiB of standard error, else none (a missing program included).
std::optional<std::string> runExternalFilter(std::span<const std::string> argv);

// Sets the failure flag and writes the failure line through the diagnostic
// sink: "sorvik: <walk path>: preprocessor command failed", followed by ": "
// and the error text without its trailing line feeds when there is any;
// the path and the text are written as displayText shows them.
void reportPreprocessorFailure(std::atomic<std::uint8_t>* failure_flag, std::string_view walk_path,
                               std::string_view error_text);

}  // namespace sorvik
