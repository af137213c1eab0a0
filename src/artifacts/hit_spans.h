// The spans around matching lines that become function and match units:
// each hit line gives the function that holds it or a window of lines
// around it, and spans of one file that overlap merge, so no two units of a
// file share a byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "artifacts/scope.h"

namespace sorvik {

struct HitSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // past the last byte
  std::uint64_t hit = 0;  // start of the line that created the span
  std::uint32_t file = 0;
  std::uint32_t first_line = 0;  // 1-based
  std::uint32_t last_line = 0;   // the line of the span's last byte
  bool operator==(const HitSpan&) const = default;
};

// Spans in the order they were first recorded. A span equal to one already
// kept changes nothing; one that overlaps kept spans of its file merges
// with all of them into the earliest; spans that only touch stay apart.
class HitSpanList {
 public:
  // Spans of one file are recorded together; a new file starts here.
  void beginFile(std::uint32_t file);
  void record(const HitSpan& span);
  std::vector<HitSpan> take();

 private:
  std::vector<HitSpan> spans_;
  std::vector<bool> merged_away_;
  std::map<std::uint64_t, std::uint32_t> file_spans_;  // start → index, the current file's kept spans
};

// Whether a line (without its '\n') reads as a comment: after spaces and
// tabs it begins with "//", "#", "/*", "*" or two backslashes. Such lines
// are never hits.
bool isCommentLikeLine(std::string_view line);

// Walks the lines of one file and records, for every line `is_hit` accepts
// (comment-like lines are not asked), the function that holds it
// (UnitKind::Function; a line outside every function gives nothing) or the
// window of `context_lines` lines on each side (UnitKind::Match).
void collectHitSpans(std::string_view text, std::uint32_t file, UnitKind unit, std::uint64_t context_lines,
                     const std::function<bool(std::string_view)>& is_hit, HitSpanList& spans);

}  // namespace sorvik
