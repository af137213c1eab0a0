#include "corpus/function_units.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "corpus/corpus_load.h"
#include "platform/threads.h"
#include "platform/work_split.h"
#include "config/diagnostics.h"
#include "platform/number_text.h"

namespace sorvik {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr int kMaxHeaderLinesAbove = 16;
// The texts buildFragments hands a thread at a time, and its most threads.
constexpr std::uint64_t kFragmentBatchBytes = 512u << 10;
constexpr unsigned kMaxFragmentThreads = 16;

enum class Family : std::uint8_t { None, Brace, Indentation };

Family familyOf(std::string_view path) {
  static constexpr std::string_view kBrace[] = {
      "m",  "c",  "h",   "kt",  "js",  "hh",  "rs",  "go",  "ts",  "cc",   "mm",    "gd",   "cs",
      "cpp", "cxx", "tsx", "zig", "jsx", "mjs", "cjs", "hpp", "php", "java", "swift", "scala"};
  static constexpr std::string_view kIndentation[] = {"py", "pyx", "pyi"};
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return Family::None;
  std::string_view extension = path.substr(dot + 1);
  for (std::string_view e : kBrace)
    if (e == extension) return Family::Brace;
  for (std::string_view e : kIndentation)
    if (e == extension) return Family::Indentation;
  return Family::None;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isIndent(char c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------------------
// The code/comment/string state machine.

enum class LexMode : std::uint8_t { Code, Single, Double, Back, LineComment, BlockComment };

struct LexState {
  LexMode mode = LexMode::Code;
  bool escape = false;
};

// Classifies the byte at `pos`; true when it is code. May consume one more
// byte (the second byte of a two-byte opener or closer) by advancing `pos`.
bool lexStep(LexState& state, std::string_view text, std::size_t& pos) {
  char c = text[pos];
  switch (state.mode) {
    case LexMode::Code:
      switch (c) {
        case '"': state.mode = LexMode::Double; return false;
        case '\'': state.mode = LexMode::Single; return false;
        case '`': state.mode = LexMode::Back; return false;
        case '#': state.mode = LexMode::LineComment; return false;
        case '/':
          if (pos + 1 < text.size() && text[pos + 1] == '/') {
            state.mode = LexMode::LineComment;
            ++pos;
            return false;
          }
          if (pos + 1 < text.size() && text[pos + 1] == '*') {
            state.mode = LexMode::BlockComment;
            ++pos;
            return false;
          }
          return true;
        default: return true;
      }
    case LexMode::LineComment:
      if (c == '\n') state.mode = LexMode::Code;
      return false;
    case LexMode::BlockComment:
      if (c == '*' && pos + 1 < text.size() && text[pos + 1] == '/') {
        state.mode = LexMode::Code;
        ++pos;
      }
      return false;
    case LexMode::Single:
    case LexMode::Double:
    case LexMode::Back: {
      if (state.escape) {
        state.escape = false;
        return false;
      }
      if (c == '\\') {
        state.escape = true;
        return false;
      }
      char quote = state.mode == LexMode::Single ? '\'' : state.mode == LexMode::Double ? '"' : '`';
      if (c == quote) state.mode = LexMode::Code;
      return false;
    }
  }
  return false;
}

// For every code '{' in text order, the offset of the code '}' that closes
// it, or kNone. The lexer state never needs a reset: at every code brace it
// is in code, so one continuous pass sees what a fresh scan from any brace
// would see.
std::vector<std::size_t> matchBraces(std::string_view text) {
  std::vector<std::size_t> closes;
  std::vector<std::size_t> open;  // indexes into `closes`
  LexState state;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    std::size_t at = pos;
    if (!lexStep(state, text, pos)) continue;
    if (text[at] == '{') {
      open.push_back(closes.size());
      closes.push_back(kNone);
    } else if (text[at] == '}' && !open.empty()) {
      closes[open.back()] = at;
      open.pop_back();
    }
  }
  return closes;
}

// ---------------------------------------------------------------------------
// Header start: the climb over the lines above a '{'.

// Whether a line (without its newline) stops the climb above a header.
bool endsHeader(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && isBlank(line[first])) ++first;
  if (first == line.size()) return true;
  std::size_t last = line.size() - 1;
  while (isBlank(line[last])) --last;
  std::string_view content = line.substr(first);
  if (content.starts_with("//") || content.starts_with("/*") || content.starts_with("#") ||
      content.starts_with("*") || content.starts_with("\\\\"))
    return true;
  char tail = line[last];
  return tail == ';' || tail == '{' || tail == '}';
}

// Just past the last '\n' before `pos`, or 0.
std::size_t lineStartBefore(std::string_view text, std::size_t pos) {
  while (pos > 0 && text[pos - 1] != '\n') --pos;
  return pos;
}

// The header climb depends only on the line of the '{', so consecutive braces
// of one line share it; the line is tracked forward, never rescanned.
class HeaderClimb {
 public:
  explicit HeaderClimb(std::string_view text) : text_(text) {}

  std::size_t startFor(std::size_t brace) {
    // Move the known line start forward to the brace's line.
    while (scanned_ < brace) {
      const void* hit = std::memchr(text_.data() + scanned_, '\n', brace - scanned_);
      if (hit == nullptr) {
        scanned_ = brace;
        break;
      }
      line_start_ = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) + 1;
      scanned_ = line_start_;
      cached_ = false;
    }
    if (!cached_) {
      result_ = climb(line_start_);
      cached_ = true;
    }
    return result_;
  }

 private:
  std::size_t climb(std::size_t line_start) const {
    if (line_start == 0) return 0;
    std::size_t start = line_start;
    for (int taken = 0; taken < kMaxHeaderLinesAbove; ++taken) {
      std::size_t above_end = start - 1;  // its '\n'
      std::size_t above_start = lineStartBefore(text_, above_end);
      if (endsHeader(text_.substr(above_start, above_end - above_start))) break;
      start = above_start;
      if (start == 0) break;
    }
    return start;
  }

  std::string_view text_;
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t result_ = 0;
  bool cached_ = false;
};

// ---------------------------------------------------------------------------
// The function-header test, kept incremental: braces whose headers start at
// the same offset extend one summary instead of rescanning the header.

constexpr std::string_view kControlKeywords[] = {
    "if ",  "if(",     "for ",    "for(",   "while ", "while(", "switch ",
    "switch(", "match ", "catch ", "else", "do ",    "defer "};

constexpr std::string_view kFunctionMarks[] = {" fn ", "func ", "function ", "=>"};

class HeaderSummary {
 public:
  explicit HeaderSummary(std::string_view text) : text_(text) {}

  // Whether text[start, end) is a function header.
  bool isFunction(std::size_t start, std::size_t end) {
    if (start != start_ || end < scanned_) reset(start);
    extend(end);
    if (first_nonblank_ == kNone) return false;
    const std::size_t trimmed_end = last_nonblank_ + 1;
    std::string_view trimmed = text_.substr(first_nonblank_, trimmed_end - first_nonblank_);
    for (std::string_view keyword : kControlKeywords)
      if (trimmed.starts_with(keyword)) return false;
    if (trimmed.starts_with("fn ") || mark_end_ <= trimmed_end) return true;
    if (first_open_ == kNone || first_open_ == first_nonblank_) return false;
    if (last_close_ == kNone || last_close_ <= first_open_) return false;
    return last_separator_ == kNone || last_separator_ < last_close_;
  }

 private:
  void reset(std::size_t start) {
    start_ = scanned_ = start;
    first_nonblank_ = last_nonblank_ = first_open_ = last_close_ = last_separator_ = kNone;
    mark_end_ = kNone;
  }

  void extend(std::size_t end) {
    for (std::size_t x = scanned_; x < end; ++x) {
      char c = text_[x];
      if (isBlank(c)) {
        if (c == ' ' && mark_end_ == kNone) noteMark(x);
        continue;
      }
      if (first_nonblank_ == kNone) first_nonblank_ = x;
      last_nonblank_ = x;
      switch (c) {
        case '(':
          if (first_open_ == kNone) first_open_ = x;
          break;
        case ')': last_close_ = x; break;
        case ',':
        case ';':
        case '=': last_separator_ = x; break;
        case '>':
          if (mark_end_ == kNone) noteMark(x);
          break;
        default: break;
      }
    }
    scanned_ = std::max(scanned_, end);
  }

  // Records the end of a function mark that finishes at byte x.
  void noteMark(std::size_t x) {
    for (std::string_view mark : kFunctionMarks) {
      if (mark.back() != text_[x] || x + 1 < start_ + mark.size()) continue;
      if (text_.substr(x + 1 - mark.size(), mark.size()) == mark) {
        mark_end_ = x + 1;
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t start_ = kNone;
  std::size_t scanned_ = 0;
  std::size_t first_nonblank_ = kNone;
  std::size_t last_nonblank_ = kNone;
  std::size_t first_open_ = kNone;
  std::size_t last_close_ = kNone;
  std::size_t last_separator_ = kNone;
  std::size_t mark_end_ = kNone;  // end of the earliest function mark
};

// ---------------------------------------------------------------------------

// 1-based line numbers of offsets, cheap when asked in ascending order.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::uint32_t lineOf(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset >= pos_) {
      line_ += static_cast<std::uint32_t>(std::count(text_.begin() + pos_, text_.begin() + offset, '\n'));
    } else {
      line_ -= static_cast<std::uint32_t>(std::count(text_.begin() + offset, text_.begin() + pos_, '\n'));
    }
    pos_ = offset;
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
};

std::size_t pastLineEnd(std::string_view text, std::size_t pos) {
  std::size_t newline = text.find('\n', pos);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

void braceUnits(std::string_view text, std::vector<FunctionUnit>& out) {
  std::vector<std::size_t> closes = matchBraces(text);
  HeaderClimb climb(text);
  HeaderSummary header(text);
  LineCounter start_lines(text);
  LineCounter end_lines(text);
  LexState state;
  std::size_t ordinal = 0;
  std::size_t resume = 0;  // past the previous unit's '}'
  const std::size_t first = out.size();
  std::size_t newline = 0;  // past the line end after the latest '}'
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    std::size_t at = pos;
    if (!lexStep(state, text, pos) || text[at] != '{') continue;
    std::size_t close = closes[ordinal++];
    if (at < resume) continue;  // inside the previous unit
    std::size_t start = std::max(climb.startFor(at), resume);
    if (close == kNone || !header.isFunction(start, at)) continue;
    if (close >= newline) newline = pastLineEnd(text, close);
    // A unit that shares its last line with the next one ends at its '}':
    // units of a one-line file would otherwise each run to the end of it.
    if (out.size() > first && out.back().end > start) out.back().end = start;
    FunctionUnit unit;
    unit.start = unit.header_start = start;
    unit.end = newline;
    unit.first_line = start_lines.lineOf(start);
    unit.last_line = end_lines.lineOf(unit.end - 1);
    out.push_back(unit);
    resume = close + 1;
  }
}

struct Line {
  std::size_t start = 0;
  std::size_t end = 0;     // past its '\n'
  std::size_t indent = 0;  // leading spaces and tabs
  bool blank = false;
};

Line lineAt(std::string_view text, std::size_t start) {
  Line line;
  line.start = start;
  line.end = pastLineEnd(text, start);
  std::size_t x = start;
  while (x < line.end && isIndent(text[x])) ++x;
  line.indent = x - start;
  while (x < line.end && isBlank(text[x])) ++x;
  line.blank = x == line.end;
  return line;
}

bool startsDef(std::string_view text, const Line& line) {
  std::string_view content = text.substr(line.start, line.end - line.start);
  std::size_t first = 0;
  while (first < content.size() && isBlank(content[first])) ++first;
  content.remove_prefix(first);
  while (!content.empty() && isBlank(content.back())) content.remove_suffix(1);
  return content.starts_with("def ") || content.starts_with("async def ");
}

void indentationUnits(std::string_view text, std::vector<FunctionUnit>& out) {
  LineCounter start_lines(text);
  LineCounter end_lines(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    Line def = lineAt(text, pos);
    if (def.blank || !startsDef(text, def)) {
      pos = def.end;
      continue;
    }
    // The block: deeper or blank lines; trailing blank lines are given back.
    std::size_t end = def.end;
    for (std::size_t next = def.end; next < text.size();) {
      Line line = lineAt(text, next);
      if (!line.blank && line.indent <= def.indent) break;
      if (!line.blank) end = line.end;
      next = line.end;
    }
    // Decorators: '@' lines of the same indentation directly above.
    std::size_t start = def.start;
    while (start > 0) {
      Line above = lineAt(text, lineStartBefore(text, start - 1));
      if (above.blank || above.indent != def.indent || text[above.start + above.indent] != '@') break;
      start = above.start;
    }
    FunctionUnit unit;
    unit.start = start;
    unit.header_start = def.start;
    unit.end = end;
    unit.first_line = start_lines.lineOf(start);
    unit.last_line = end_lines.lineOf(end - 1);
    out.push_back(unit);
    pos = end;
  }
}

// ---------------------------------------------------------------------------
// The function that holds a line, line after line.

constexpr std::uint32_t kNoBlock = std::numeric_limits<std::uint32_t>::max();

// For every line of the text, the innermost "def" block that holds it, and
// the span of every block: one pass with the stack of the blocks still open.
// A blank line belongs to the blocks that the next non-blank line stays in,
// so that a block never ends on a blank line.
struct IndentBlocks {
  std::vector<ByteSpan> blocks;
  std::vector<std::uint32_t> holder;  // per line, an index into `blocks` or kNoBlock

  explicit IndentBlocks(std::string_view text) {
    if (text.find("def ") == std::string_view::npos) return;
    struct Open {
      std::uint32_t block;
      std::size_t indent;
    };
    std::vector<Open> open;
    std::size_t last_nonblank_end = 0;
    std::size_t blank_run = kNone;  // first line of the pending blank run
    auto innermost = [&] { return open.empty() ? kNoBlock : open.back().block; };
    for (std::size_t pos = 0; pos < text.size();) {
      const Line line = lineAt(text, pos);
      pos = line.end;
      const std::size_t index = holder.size();
      holder.push_back(kNoBlock);
      if (line.blank) {
        if (blank_run == kNone) blank_run = index;
        continue;
      }
      while (!open.empty() && open.back().indent >= line.indent) {
        blocks[open.back().block].end = last_nonblank_end;
        open.pop_back();
      }
      if (blank_run != kNone) std::fill(holder.begin() + blank_run, holder.begin() + index, innermost());
      blank_run = kNone;
      if (startsDef(text, line)) {
        std::size_t start = line.start;
        while (start > 0) {
          Line above = lineAt(text, lineStartBefore(text, start - 1));
          if (above.blank || above.indent != line.indent || text[above.start + above.indent] != '@') break;
          start = above.start;
        }
        open.push_back(Open{static_cast<std::uint32_t>(blocks.size()), line.indent});
        blocks.push_back(ByteSpan{start, 0});
      }
      holder[index] = innermost();
      last_nonblank_end = line.end;
    }
    for (const Open& o : open) blocks[o.block].end = last_nonblank_end;
  }
};

// The braces open at the end of each line asked, lexed once from the text's
// start. Every open brace knows the nearest brace at or outside it that
// makes a span, so a line finds its function without walking the stack.
struct BraceStack {
  struct Open {
    std::size_t header_start = 0;
    std::size_t close = kNone;
    std::size_t function = kNone;  // stack index of the nearest brace that makes a span
  };

  explicit BraceStack(std::string_view text) : text(text), climb(text), header(text) {}

  std::optional<ByteSpan> spanAtLineEnd(std::size_t line_end) {
    if (!matched) {
      closes = matchBraces(text);
      matched = true;
    }
    for (; pos < line_end; ++pos) {
      const std::size_t at = pos;
      if (!lexStep(state, text, pos)) continue;
      if (text[at] == '{') {
        Open open;
        open.close = closes[ordinal++];
        open.header_start = climb.startFor(at);
        const bool function = open.close != kNone && header.isFunction(open.header_start, at);
        open.function = function ? stack.size() : stack.empty() ? kNone : stack.back().function;
        stack.push_back(open);
      } else if (text[at] == '}' && !stack.empty()) {
        stack.pop_back();
      }
    }
    if (stack.empty() || stack.back().function == kNone) return std::nullopt;
    const Open& f = stack[stack.back().function];
    return ByteSpan{f.header_start, pastLineEnd(text, f.close)};
  }

  std::string_view text;
  HeaderClimb climb;
  HeaderSummary header;
  std::vector<std::size_t> closes;
  bool matched = false;
  LexState state;
  std::size_t pos = 0;
  std::size_t ordinal = 0;
  std::vector<Open> stack;
};

}  // namespace

bool isFunctionHeader(std::string_view header) {
  HeaderSummary summary(header);
  return summary.isFunction(0, header.size());
}

void extractFunctionUnits(std::string_view path, std::string_view text,
                          std::vector<FunctionUnit>& out) {
  switch (familyOf(path)) {
    case Family::Brace: braceUnits(text, out); break;
    case Family::Indentation: indentationUnits(text, out); break;
    case Family::None: break;
  }
}

void addFileFragments(FragmentSet& set, std::string_view path, std::string_view text) {
  std::vector<FunctionUnit> units;
  extractFunctionUnits(path, text, units);
  if (units.empty()) return;
  auto file_id = static_cast<std::uint32_t>(set.paths.size());
  set.paths.push_back(path);
  for (const FunctionUnit& unit : units) {
    set.silhouettes.push_back(computeSilhouette(text.substr(unit.start, unit.end - unit.start)));
    set.ranges.push_back(FragmentRange{static_cast<std::uint32_t>(unit.start),
                                       static_cast<std::uint32_t>(unit.end), unit.first_line,
                                       unit.last_line});
    set.file_ids.push_back(file_id);
  }
}

FragmentSet buildFragments(std::span<const std::string_view> texts,
                           std::span<const std::string_view> paths, unsigned processors) {
  const std::size_t files = std::min(texts.size(), paths.size());
  texts = texts.first(files);
  // Batches from a queue rather than one fixed share per thread: the cost
  // of a byte varies with the language and the shape of the code, and the
  // fingerprints run beside this on the same cores.
  std::vector<std::size_t> bounds = {0, files};
  if (!splitByBytes(texts, processors).empty()) bounds = batchBounds(texts, kFragmentBatchBytes);
  std::vector<FragmentSet> shares(bounds.size() - 1);
  runQueue(shares.size(), std::min(processors, kMaxFragmentThreads), [&](std::size_t share) {
    for (std::size_t i = bounds[share]; i < bounds[share + 1]; ++i)
      addFileFragments(shares[share], paths[i], texts[i]);
  });
  if (shares.size() == 1) return std::move(shares[0]);
  // Each share's place in the merged lists is known before any record
  // moves, so the shares are copied in parallel: the silhouettes alone are
  // some 2 KiB a fragment, hundreds of megabytes on a large tree.
  std::vector<std::size_t> path_at(shares.size() + 1, 0), fragment_at(shares.size() + 1, 0);
  for (std::size_t k = 0; k < shares.size(); ++k) {
    path_at[k + 1] = path_at[k] + shares[k].paths.size();
    fragment_at[k + 1] = fragment_at[k] + shares[k].file_ids.size();
  }
  FragmentSet merged;
  merged.paths.resize(path_at.back());
  merged.file_ids.resize(fragment_at.back());
  merged.ranges.resize(fragment_at.back());
  merged.silhouettes.resize(fragment_at.back());
  runQueue(shares.size(), std::min(processors, kMaxFragmentThreads), [&](std::size_t k) {
    FragmentSet& share = shares[k];
    const auto base = static_cast<std::uint32_t>(path_at[k]);
    std::copy(share.paths.begin(), share.paths.end(), merged.paths.begin() + path_at[k]);
    for (std::size_t j = 0; j < share.file_ids.size(); ++j)
      merged.file_ids[fragment_at[k] + j] = base + share.file_ids[j];
    std::copy(share.ranges.begin(), share.ranges.end(), merged.ranges.begin() + fragment_at[k]);
    std::copy(share.silhouettes.begin(), share.silhouettes.end(),
              merged.silhouettes.begin() + fragment_at[k]);
    share = FragmentSet{};
  });
  return merged;
}

FragmentSet buildFragments(std::span<const std::string_view> texts,
                           std::span<const std::string_view> paths) {
  return buildFragments(texts, paths, processorCount());
}

std::string unitLabel(std::string_view path, std::uint32_t line) {
  std::string label(path);
  label += "#L";
  appendUnsignedDecimal(label, line);
  return label;
}

struct FunctionSpanWalk::State {
  std::string_view text;
  IndentBlocks indent;
  BraceStack braces;
  std::size_t line_start = 0;
  std::size_t line_index = 0;

  explicit State(std::string_view t) : text(t), indent(t), braces(t) {}
};

FunctionSpanWalk::FunctionSpanWalk(std::string_view text) : state_(std::make_unique<State>(text)) {}
FunctionSpanWalk::~FunctionSpanWalk() = default;

std::optional<ByteSpan> FunctionSpanWalk::spanOf(std::size_t line_start) {
  State& s = *state_;
  s.line_index += static_cast<std::size_t>(
      std::count(s.text.begin() + s.line_start, s.text.begin() + line_start, '\n'));
  s.line_start = line_start;
  if (s.line_index < s.indent.holder.size() && s.indent.holder[s.line_index] != kNoBlock)
    return s.indent.blocks[s.indent.holder[s.line_index]];
  return s.braces.spanAtLineEnd(pastLineEnd(s.text, line_start));
}

}  // namespace sorvik
