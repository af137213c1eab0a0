/*
 * Finds, reads, parses and caches the project charter, and formats its errors. readCharter picks
 * the file, either named by the environment or found by climbing parent directories.
 * readCharterFile reads the file into a growing C-heap buffer, and CharterParser turns the text
 * into three string lists, noting any failure's line and key in a CharterErrorContext. loadCharter
 * keeps the result or error in a process-lifetime state under a mutex, while findCharter repeats
 * the search into a local state. Reports for an unknown key add the nearest known key, found with
 * a bounded optimal-string-alignment distance.
 */
#include "config/charter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "config/display_text.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/fs.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

constexpr std::string_view kCharterName = ".orbanex.toml";
constexpr std::size_t kContextPathBytes = 152;
constexpr std::size_t kContextKeyBytes = 128;
// Parent levels climbed above the current directory, so at most 41 charter paths are tried.
constexpr std::size_t kMaxClimb = 40;
constexpr std::string_view kKeys[] = {"roots", "skip", "types"};

// Commas count as filler, so list separators are optional and repeated or trailing commas are
// accepted.
bool isFiller(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

bool isKeyByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

class CharterParser {
 public:
  CharterParser(std::string_view text, CharterErrorContext& context)
      : text_(text), context_(context) {}

  Result<Charter> parse() {
    Charter charter;
    std::vector<std::string>* lists[] = {&charter.roots, &charter.skip, &charter.types};
    bool seen[3] = {false, false, false};
    for (;;) {
      skipFiller();
      if (atEnd()) return charter;
      std::size_t start = pos_;
      while (!atEnd() && isKeyByte(text_[pos_])) ++pos_;
      if (pos_ == start) return fail(Error::ExpectedValue);
      std::string_view key = text_.substr(start, pos_ - start);
      // The key is recorded before the `=` check, so ExpectedEquals, UnknownKey and DuplicateKey
      // reports all carry it.
      context_.key.assign(key.substr(0, kContextKeyBytes));
      skipFiller();
      if (atEnd() || text_[pos_] != '=') return fail(Error::ExpectedEquals);
      auto known = std::find(std::begin(kKeys), std::end(kKeys), key);
      if (known == std::end(kKeys)) return fail(Error::UnknownKey);
      std::size_t index = static_cast<std::size_t>(known - std::begin(kKeys));
      // `seen` is set only after a whole value is read, so a key given twice fails before its
      // second value is read.
      if (seen[index]) return fail(Error::DuplicateKey);
      ++pos_;
      skipFiller();
      if (Error error = readValue(*lists[index]); failed(error)) return fail(error);
      seen[index] = true;
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }

  // A `#` comment runs up to the line end, and the newline is then consumed as filler.
  void skipFiller() {
    while (!atEnd()) {
      char c = text_[pos_];
      if (isFiller(c)) {
        ++pos_;
      } else if (c == '#') {
        while (!atEnd() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  Error readValue(std::vector<std::string>& list) {
    if (atEnd() || text_[pos_] != '[') return readString(list);
    ++pos_;
    for (;;) {
      skipFiller();
      if (atEnd()) return Error::ExpectedValue;
      if (text_[pos_] == ']') {
        ++pos_;
        return Error::None;
      }
      // This is checked before each string, so a list holds up to 1,024 strings and the 1,025th
      // fails.
      if (list.size() >= kCharterMaxEntries) return Error::TooManyEntries;
      if (Error error = readString(list); failed(error)) return error;
    }
  }

  Error readString(std::vector<std::string>& list) {
    if (atEnd() || text_[pos_] != '"') return Error::ExpectedValue;
    ++pos_;
    std::string value;
    for (;;) {
      if (atEnd()) return Error::UnterminatedString;
      char c = text_[pos_];
      if (c == '"') break;
      if (c == '\n') return Error::UnterminatedString;  // reported on the opening line
      if (c == '\\') {
        // A backslash as the last byte leaves the string unterminated.
        if (pos_ + 1 >= text_.size()) return Error::UnterminatedString;
        char next = text_[pos_ + 1];
        if (next != '"' && next != '\\') return Error::BadEscape;
        value += next;
        pos_ += 2;
        continue;
      }
      value += c;
      ++pos_;
    }
    // This is checked before stepping past the closing quote, so the line reported is that of the
    // quote.
    if (value.empty()) return Error::EmptyValue;
    ++pos_;
    list.push_back(std::move(value));
    return Error::None;
  }

  Error fail(Error error) {
    // The line number is counted only on failure: it is one plus the newlines before pos_.
    context_.line =
        1 + static_cast<std::uint64_t>(std::count(text_.begin(), text_.begin() + pos_, '\n'));
    context_.error = error;
    return error;
  }

  std::string_view text_;
  CharterErrorContext& context_;
  std::size_t pos_ = 0;
};

// Optimal-string-alignment distance, or nothing once it must exceed the limit.
std::optional<std::size_t> boundedAlignmentDistance(std::string_view a, std::string_view b,
                                                    std::size_t limit) {
  // Three rolling rows are kept: before is row i − 2 for transpositions, previous is row i − 1 and
  // current is row i. Example: `tpyes` against `types` costs 1, a single adjacent swap.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    std::size_t row_min = current[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        best = std::min(best, before[j - 2] + 1);
      current[j] = best;
      row_min = std::min(row_min, best);
    }
    // Once every cell of a row is above the limit, the call gives nothing without finishing the
    // table.
    if (row_min > limit) return std::nullopt;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  if (previous[b.size()] > limit) return std::nullopt;
  return previous[b.size()];
}

struct LoadedCharter {
  std::mutex lock;
  bool loaded = false;
  std::optional<Charter> charter;
  CharterErrorContext error;
};

LoadedCharter& loadedCharter() {
  static LoadedCharter* state = new LoadedCharter;  // lives for the process
  return *state;
}

std::atomic<bool> g_charter_strict{false};
std::atomic<bool> g_no_config{false};

bool refusedInStrictMode(const LoadedCharter& state) { return failed(state.error.error) && charterStrict(); }

// Reads and parses one charter file; false when the file gave nothing to parse.
bool tryCharterFile(LoadedCharter& state, std::string_view path) {
  // Any failed read, whether missing, oversized or out of memory, counts as no file, so the climb
  // goes on.
  auto text = readCharterFile(path);
  if (!text) return false;
  CharterErrorContext context;
  auto parsed = parseCharter(path, text->view(), context);
  // A malformed file still ends the search: its error is kept and no charter is set.
  if (parsed) {
    state.charter = std::move(*parsed);
  } else {
    state.error = std::move(context);
  }
  return true;
}

bool charterOff() { return noConfigFlag() || envFlag("VOKA_NO_CONFIG"); }

// The charter VOKA_CHARTER names, else the nearest one up from the current
// directory, never above the repository top.
void readCharter(LoadedCharter& state) {
  if (auto named = getEnv("VOKA_CHARTER")) {
    // A named charter is the only one tried, even when it cannot be read.
    tryCharterFile(state, *named);
    return;
  }
  std::string prefix;
  for (std::size_t i = 0; i <= kMaxClimb; ++i, prefix += "../") {
    // A directory's charter is tried before its .git check, so the charter at the repository top
    // is still found.
    if (tryCharterFile(state, prefix + std::string(kCharterName))) break;
    // A charter above the repository top belongs to some other project.
    if (pathExists(prefix + ".git")) break;
  }
}

}  // namespace

Result<CharterText> readCharterFile(std::string_view path) {
  auto file = openFileForReading(path);
  if (!file) return file.error();
  CharterText text;
  std::size_t capacity = 4'096;
  text.bytes.reset(static_cast<char*>(std::malloc(capacity)));
  if (!text.bytes) return Error::OutOfMemory;
  for (;;) {
    if (text.size == capacity) {
      // A full buffer at 65,536 bytes is refused even if the file ends exactly there.
      if (capacity >= kCharterMaxBytes) return Error::Oversized;
      char* grown = static_cast<char*>(std::realloc(text.bytes.get(), capacity * 2));
      if (!grown) return Error::OutOfMemory;
      // realloc now owns the old block, so it is released rather than freed. On failure the old
      // block stays owned and is freed on return.
      text.bytes.release();
      text.bytes.reset(grown);
      capacity *= 2;
    }
    auto n = file->read(std::span<char>(text.bytes.get() + text.size, capacity - text.size));
    if (!n) return Error::Unexpected;
    if (*n == 0) break;
    text.size += *n;
  }
  return text;
}

Result<Charter> parseCharter(std::string_view path, std::string_view text,
                             CharterErrorContext& context) {
  context = CharterErrorContext{};
  context.path.assign(path.substr(0, kContextPathBytes));
  return CharterParser(text, context).parse();
}

std::string_view charterErrorMessage(Error error) {
  switch (error) {
    case Error::UnknownKey: return "unknown key (the charter declares roots, skip, types)";
    case Error::DuplicateKey: return "the same key is declared twice";
    case Error::ExpectedEquals: return "expected `=` after a key";
    case Error::ExpectedValue: return "expected a string or a list of strings";
    case Error::UnterminatedString: return "unterminated string";
    case Error::BadEscape: return "unsupported escape (only \\\" and \\\\ are recognized)";
    case Error::TooManyEntries: return "too many entries";
    case Error::EmptyValue: return "empty string (a corpus fact cannot be blank)";
    case Error::Oversized: return "file is too large to be a corpus declaration";
    case Error::OutOfMemory: return "out of memory reading it";
    default: return "unreadable";
  }
}

std::optional<std::string_view> nearestCharterKey(std::string_view unknown) {
  // Example: an 8-byte unknown key allows distance 2, and up to 7 bytes allows 1. A length gap
  // above the limit skips the key, since the distance is never smaller than that gap.
  std::size_t limit = std::max<std::size_t>(1, unknown.size() / 4);
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  bool tie = false;
  for (std::string_view key : kKeys) {
    if (key.size() > 63) continue;
    std::size_t gap = key.size() > unknown.size() ? key.size() - unknown.size()
                                                  : unknown.size() - key.size();
    if (gap > limit) continue;
    auto distance = boundedAlignmentDistance(key, unknown, limit);
    if (!distance) continue;
    // A strictly nearer key clears an earlier tie, and an equal distance marks one.
    if (!best || *distance < best_distance) {
      best = key;
      best_distance = *distance;
      tie = false;
    } else if (*distance == best_distance) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

std::string suggestCharterKey(std::string_view suggested, std::string_view unknown) {
  std::string line = "sorvik: try `";
  line += suggested;
  line += " = [...]` — `";
  appendDisplayText(line, unknown);
  line += "` is not a charter key\n";
  return line;
}

std::string charterErrorReport(const CharterErrorContext& context) {
  std::string text = "sorvik: ";
  appendDisplayText(text, context.path);
  if (context.line != 0) {
    text += ':';
    appendUnsignedDecimal(text, context.line);
  }
  text += ": ";
  text += charterErrorMessage(context.error);
  text += '\n';
  if (context.error == Error::UnknownKey && !context.key.empty()) {
    if (auto key = nearestCharterKey(context.key)) text += suggestCharterKey(*key, context.key);
  }
  text += "sorvik: note: --no-config ignores it for this run\n";
  return text;
}

void reportCharterError(const CharterErrorContext& context) {
  writeDiagnostic(charterErrorReport(context));
}

void setCharterStrict(bool on) { g_charter_strict.store(on, std::memory_order_relaxed); }
bool charterStrict() { return g_charter_strict.load(std::memory_order_relaxed); }
void setNoConfigFlag(bool on) { g_no_config.store(on, std::memory_order_relaxed); }
bool noConfigFlag() { return g_no_config.load(std::memory_order_relaxed); }

Result<const Charter*> loadCharter() {
  // This is checked before the cache, so turning the charter off takes effect even after a load.
  if (charterOff()) return nullptr;
  LoadedCharter& state = loadedCharter();
  std::lock_guard guard(state.lock);
  if (!state.loaded) {
    // The state is marked loaded before reading, so a missing or malformed charter is not searched
    // for again.
    state.loaded = true;
    readCharter(state);
  }
  if (refusedInStrictMode(state)) return state.error.error;
  // The pointer refers into the process-lifetime state and stays valid until resetCharterForTest
  // clears it.
  return state.charter ? &*state.charter : nullptr;
}

std::optional<Charter> findCharter() {
  if (charterOff()) return std::nullopt;
  // A local state, with no lock and no cache; a parse error is dropped and leaves no charter.
  LoadedCharter state;
  readCharter(state);
  return std::move(state.charter);
}

const CharterErrorContext* charterRefusal() {
  LoadedCharter& state = loadedCharter();
  std::lock_guard guard(state.lock);
  return refusedInStrictMode(state) ? &state.error : nullptr;
}

void resetCharterForTest() {
  LoadedCharter& state = loadedCharter();
  std::lock_guard guard(state.lock);
  // Clearing `loaded` makes the next loadCharter search again.
  state.loaded = false;
  state.charter.reset();
  state.error = CharterErrorContext{};
}

}  // namespace sorvik
