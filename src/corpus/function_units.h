// Function units of source files, found without parsing the language: brace
// languages by matched braces after a function-like header, indentation
// languages by "def" blocks. The fragment set gives every unit of a corpus
// its structure silhouette.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fingerprint/silhouette.h"

namespace sorvik {

struct FunctionUnit {
  std::uint64_t start = 0;         // first byte (a decorator line, if any)
  std::uint64_t end = 0;           // past the newline of the last line
  std::uint64_t header_start = 0;  // start of the header ("def" line)
  std::uint32_t first_line = 0;    // 1-based line of `start`
  std::uint32_t last_line = 0;     // 1-based line of the last byte
  bool operator==(const FunctionUnit&) const = default;
};

// The persisted form of a unit's place in its file (texts stay far below
// 4 GiB).
struct FragmentRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
  bool operator==(const FragmentRange&) const = default;
};
static_assert(sizeof(FragmentRange) == 16);

// One entry per fragment in `file_ids`, `ranges` and `silhouettes`; one path
// per file with at least one unit. The path bytes belong to the corpus, which
// must outlive the set.
struct FragmentSet {
  std::vector<std::string_view> paths;
  std::vector<std::uint32_t> file_ids;
  std::vector<FragmentRange> ranges;
  std::vector<Silhouette> silhouettes;
};

// Appends the units of `text`, in text order, when the path's extension
// names a brace or indentation language.
void extractFunctionUnits(std::string_view path, std::string_view text,
                          std::vector<FunctionUnit>& out);

// Whether the text before a '{' reads as a function header.
bool isFunctionHeader(std::string_view header);

// Adds the file's units (and its path, when it has any) to the set.
void addFileFragments(FragmentSet& set, std::string_view path, std::string_view text);

// The fragments of a corpus (parallel lists of texts and paths), in file
// order; equal to adding every file in turn. The second form splits the
// work for a given processor count.
FragmentSet buildFragments(std::span<const std::string_view> texts,
                           std::span<const std::string_view> paths);
FragmentSet buildFragments(std::span<const std::string_view> texts,
                           std::span<const std::string_view> paths, unsigned processors);

// "<path>#L<line>".
std::string unitLabel(std::string_view path, std::uint32_t line);

// Bytes [start, end) of a text.
struct ByteSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteSpan&) const = default;
};

// The function that holds a line, asked for lines in ascending order, in
// time linear in the text however many lines are asked. An indented "def"
// block holds the line first: the nearest definition at or above it whose
// block (the deeper or blank lines below it, trailing blank lines given
// back) reaches the line, from its decorators to the block's end. Else the
// braces still open at the end of the line are tried from the innermost
// out, and the first that closes and follows a function header gives the
// span from its header to the end of the closing brace's line. The brace
// stack is carried from line to line, never rescanned.
class FunctionSpanWalk {
 public:
  explicit FunctionSpanWalk(std::string_view text);
  ~FunctionSpanWalk();
  FunctionSpanWalk(const FunctionSpanWalk&) = delete;
  FunctionSpanWalk& operator=(const FunctionSpanWalk&) = delete;

  // `line_start` begins a line and is not below the previous call's.
  std::optional<ByteSpan> spanOf(std::size_t line_start);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sorvik
