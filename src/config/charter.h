// The charter `.orbanex.toml`: facts a project declares about its corpus
// (`roots`, `skip`, `types`), found by climbing from the current directory
// (never above the repository top) or named by VOKA_CHARTER, loaded at most
// once per process (findCharter excepted). `--no-config` and VOKA_NO_CONFIG
// turn it off.
//
// Grammar: `key = "string"` or `key = ["a", "b"]`; blanks, tabs, line ends,
// commas and `#` comments are filler between any two tokens; strings know
// only the escapes \" and \\.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct Charter {
  std::vector<std::string> roots;  // relative to the current directory, as written
  std::vector<std::string> skip;   // directory names no walk enters
  std::vector<std::string> types;  // validated and kept; nothing consults them
};

// Where a charter failed: the path it was read from (first 152 bytes), the
// 1-based line (0: none), the key last read (first 128 bytes), the error.
struct CharterErrorContext {
  std::string path;
  std::uint64_t line = 0;
  std::string key;
  Error error = Error::None;
};

inline constexpr std::size_t kCharterMaxBytes = 65'536;   // refused from this size on
inline constexpr std::size_t kCharterMaxEntries = 1'024;  // strings per key

// Strict mode and the no-config switch belong to the run: main sets them
// before any handler runs; code that runs without main leaves both off.
void setCharterStrict(bool on);
bool charterStrict();
void setNoConfigFlag(bool on);
bool noConfigFlag();

// The process's charter, or nullptr when it is off, absent or, outside
// strict mode, malformed. In strict mode a malformed charter is the error
// (UnknownKey, DuplicateKey, ...) on this call and on any later one; its
// context comes from charterRefusal. Unreadable and oversized files count as
// absent, silently.
Result<const Charter*> loadCharter();

// The charter found afresh, and cached nowhere, from the directory the
// calling thread's relative paths start from: nothing when it is off, absent
// or malformed. For a caller that serves several projects in one process.
std::optional<Charter> findCharter();
// The stored parse error of a strict run, or nullptr: the command line ends
// the run with its report.
const CharterErrorContext* charterRefusal();

// The bytes of a charter file, held in a C-heap buffer so that a failed
// allocation is an error value (the charter is then absent), not the end of
// the process.
struct CharterText {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> bytes;
  std::size_t size = 0;
  std::string_view view() const { return {bytes.get(), size}; }
};

// Reads the file whole: FileNotFound and the other open errors, Oversized
// (65,536 bytes or more), Unexpected (a failed read), OutOfMemory.
Result<CharterText> readCharterFile(std::string_view path);

// Parses a charter text. On failure `context` receives the path, the line
// and the key, and the error is returned: UnknownKey, DuplicateKey,
// ExpectedEquals, ExpectedValue, UnterminatedString, BadEscape,
// TooManyEntries or EmptyValue.
Result<Charter> parseCharter(std::string_view path, std::string_view text,
                             CharterErrorContext& context);

// The message for a charter error ("unknown key (...)", "unreadable", ...).
std::string_view charterErrorMessage(Error error);
// The two or three diagnostic lines of a charter error: the located message,
// a key suggestion for an unknown key, the --no-config note.
std::string charterErrorReport(const CharterErrorContext& context);
// Writes charterErrorReport to the diagnostic stream.
void reportCharterError(const CharterErrorContext& context);

// The charter key nearest to an unknown key by optimal-string-alignment
// distance, within max(1, length / 4); nothing on a tie or when none is near.
std::optional<std::string_view> nearestCharterKey(std::string_view unknown);
// "sorvik: try `<key> = [...]` — `<unknown>` is not a charter key\n"
std::string suggestCharterKey(std::string_view suggested, std::string_view unknown);

// Tests only: forget the loaded charter and the stored error.
void resetCharterForTest();

}  // namespace sorvik
