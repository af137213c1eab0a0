/*
 * Turns hit lines into byte spans. collectHitSpans walks one file's lines, asks the predicate
 * about each line that is not comment-like, and builds a span from either the enclosing function
 * or a window of context lines. HitSpanList merges overlapping spans of the current file through a
 * map ordered by start. Spans absorbed in a merge are flagged rather than erased, so take()
 * returns the survivors in first-recorded order. The map holds only the current file's spans, so
 * beginFile must come before each file's spans are recorded.
 */
#include "artifacts/hit_spans.h"

#include <algorithm>
#include <optional>

#include "corpus/function_units.h"

namespace sorvik {
namespace {

// Returns the offset just past the line's '\n', or the text's end when no '\n' follows.
std::size_t lineEndAt(std::string_view text, std::size_t start) {
  const std::size_t newline = text.find('\n', start);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

// Line numbers of offsets, from the line starts of one text (found once).
class LineNumbers {
 public:
  // Stores the offset where each line starts: "a\nb" gives {0, 2}.
  explicit LineNumbers(std::string_view text) {
    starts_.push_back(0);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
      starts_.push_back(at + 1);
  }
  // 1 + the number of '\n' bytes before `offset`.
  std::uint32_t lineBefore(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
  }
  // Lines are 1-based and must exist.
  std::uint64_t startOfLine(std::uint64_t line) const { return starts_[line - 1]; }
  // Past the '\n' of the line `after` lines below `line`, or the text's end.
  std::uint64_t endBelow(std::uint64_t line, std::uint64_t after, std::uint64_t text_size) const {
    const std::uint64_t next = line + 1;  // the line whose start ends the span
    if (after >= starts_.size() || next + after > starts_.size()) return text_size;
    return starts_[next + after - 1];
  }

 private:
  std::vector<std::uint64_t> starts_;
};

}  // namespace

void HitSpanList::beginFile(std::uint32_t file) {
  (void)file;
  // Only the map is cleared; spans_ keeps growing across files until take().
  file_spans_.clear();
}

void HitSpanList::record(const HitSpan& span) {
  // Kept spans of the file never overlap, so those overlapping the new one
  // are neighbours in start order, just below its end.
  auto above = file_spans_.lower_bound(span.end);
  std::vector<std::uint32_t> overlapping;
  for (auto it = above; it != file_spans_.begin();) {
    --it;
    const HitSpan& kept = spans_[it->second];
    if (kept.end <= span.start) break;
    // An exact duplicate is dropped.
    if (kept.start == span.start && kept.end == span.end) return;
    overlapping.push_back(it->second);
  }
  if (overlapping.empty()) {
    file_spans_.emplace(span.start, static_cast<std::uint32_t>(spans_.size()));
    spans_.push_back(span);
    merged_away_.push_back(false);
    return;
  }
  // The merge goes into the earliest recorded index. With kept spans [0,10) at index 0 and [20,30)
  // at index 3, a new span [8,22) makes [0,30) at index 0, and index 3 is flagged as merged away.
  const std::uint32_t into = *std::min_element(overlapping.begin(), overlapping.end());
  HitSpan grown = spans_[into];
  grown.start = std::min(grown.start, span.start);
  grown.end = std::max(grown.end, span.end);
  grown.first_line = std::min(grown.first_line, span.first_line);
  grown.last_line = std::max(grown.last_line, span.last_line);
  for (std::uint32_t k : overlapping) {
    const HitSpan& kept = spans_[k];
    grown.start = std::min(grown.start, kept.start);
    grown.end = std::max(grown.end, kept.end);
    grown.first_line = std::min(grown.first_line, kept.first_line);
    grown.last_line = std::max(grown.last_line, kept.last_line);
    // Each absorbed span is erased under its old start; the grown span is put back under its new
    // start below.
    file_spans_.erase(kept.start);
    if (k != into) merged_away_[k] = true;
  }
  spans_[into] = grown;
  file_spans_.emplace(grown.start, into);
}

// Returns the surviving spans in recording order and resets the list for reuse.
std::vector<HitSpan> HitSpanList::take() {
  std::vector<HitSpan> kept;
  for (std::size_t k = 0; k < spans_.size(); ++k)
    if (!merged_away_[k]) kept.push_back(spans_[k]);
  spans_.clear();
  merged_away_.clear();
  file_spans_.clear();
  return kept;
}

// Only spaces and tabs are skipped before the prefix test.
bool isCommentLikeLine(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  const std::string_view rest = line.substr(first);
  return rest.starts_with("//") || rest.starts_with("#") || rest.starts_with("/*") || rest.starts_with("*") ||
         rest.starts_with("\\\\");
}

void collectHitSpans(std::string_view text, std::uint32_t file, UnitKind unit, std::uint64_t context_lines,
                     const std::function<bool(std::string_view)>& is_hit, HitSpanList& spans) {
  spans.beginFile(file);
  // Both helpers are built on the first hit, so a file without hits pays for neither.
  std::optional<LineNumbers> lines;
  std::optional<FunctionSpanWalk> functions;
  std::uint32_t line_number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = lineEndAt(text, start);
    ++line_number;
    std::string_view line = text.substr(start, end - start);
    // The trailing '\n' is stripped before the predicate sees the line; a last line with no '\n'
    // is passed whole.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const std::size_t line_start = start;
    start = end;
    if (isCommentLikeLine(line) || !is_hit(line)) continue;
    if (!lines) lines.emplace(text);

    HitSpan span;
    span.hit = line_start;
    span.file = file;
    if (unit == UnitKind::Function) {
      if (!functions) functions.emplace(text);
      const std::optional<ByteSpan> found = functions->spanOf(line_start);
      // A hit outside every function yields no span.
      if (!found) continue;
      span.start = found->start;
      span.end = found->end;
    } else {
      const std::uint64_t first = line_number > context_lines ? line_number - context_lines : 1;
      span.start = lines->startOfLine(first);
      span.end = lines->endBelow(line_number, context_lines, text.size());
    }
    span.first_line = lines->lineBefore(span.start);
    // The last line is taken from the last byte, so a span ending just after a '\n' does not count
    // the next line. An empty span uses its end.
    span.last_line = lines->lineBefore(span.end > span.start ? span.end - 1 : span.end);
    spans.record(span);
  }
}

}  // namespace sorvik
