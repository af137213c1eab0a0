/*
 * Finds every match of a compiled pattern in a whole buffer through scanMatchSpans, which
 * collectMatchSpans and countMatchSpans drive with a callback. CrlfFreeView builds a copy with the
 * carriage return of each CR LF pair removed, plus a per-byte map back to buffer offsets, so spans
 * found in the copy can be converted with toBuffer.
 */
#include "service/searcher/match_spans.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "match/drivers/span_search.h"
#include "match/drivers/word_boundary.h"
#include "service/printers/accepted_matches.h"

namespace sorvik {
namespace {

// Hands each kept match to `take` until it answers false.
template <typename Take>
void scanMatchSpans(const CompiledPattern& pattern, const PrinterSettings& settings, std::string_view data,
                    Take take) {
  if (data.empty()) return;
  Result<SearchScratch> scratch = makeSearchScratch(pattern);
  if (!scratch) return;
  const std::span<const std::uint8_t> bytes = byteSpan(data);
  const std::uint64_t n = bytes.size();
  const char terminator = settings.nul_data ? '\0' : '\n';
  const bool ends_with_terminator = data.back() == terminator;
  std::optional<std::uint64_t> last_end;
  std::uint64_t from = 0;
  // The <= lets the search try the position just past the last byte, where an empty match can
  // occur.
  while (from <= n) {
    const MatchRange match = findNextMatch(pattern, *scratch, bytes, from);
    if (!match.found) return;
    if (settings.word && !isWordBoundedSpan(settings.unicode_word, bytes, match.start, match.end)) {
      from = nextWordBoundedStart(settings.unicode_word, bytes, match.start + 1);
      continue;
    }
    // After "ab" is kept as [0,2), an empty match at 2 is skipped. An empty match at the very end
    // is skipped when the data ends with the terminator, so no empty line is reported after it.
    if (match.start == match.end && (last_end == match.start || (match.start == n && ends_with_terminator))) {
      from = match.start + 1;
      continue;
    }
    if (!take(MatchSpan{match.start, match.end})) return;
    last_end = match.end;
    // This step always moves forward: an empty match at 3 resumes at 4, and a match [3,7) resumes
    // at 7.
    from = std::max(match.start + 1, match.end);
    // Once the next start reaches the end the scan stops, so no empty match at the end follows a
    // kept match that ends at the end or on its last byte.
    if (from >= n) return;
  }
}

}  // namespace

std::vector<MatchSpan> collectMatchSpans(const CompiledPattern& pattern, const PrinterSettings& settings,
                                         std::string_view data) {
  std::vector<MatchSpan> spans;
  const std::uint64_t cap = settings.max_count;
  scanMatchSpans(pattern, settings, data, [&](const MatchSpan& span) {
    spans.push_back(span);
    // Returning false stops the scan. With max_count 2, it stops once the second span is pushed.
    return cap == 0 || spans.size() < cap;
  });
  return spans;
}

std::uint64_t countMatchSpans(const CompiledPattern& pattern, const PrinterSettings& settings,
                              std::string_view data) {
  std::uint64_t count = 0;
  scanMatchSpans(pattern, settings, data, [&](const MatchSpan&) {
    ++count;
    return true;
  });
  return count;
}

CrlfFreeView::CrlfFreeView(const PrinterSettings& settings, std::string_view buffer) : buffer_(buffer) {
  // The map holds 32-bit offsets, so only buffers under 4 GiB are copied. With no pair, or no
  // copy, the map stays empty, and bytes() and toBuffer treat that as the identity.
  if (!settings.crlf || buffer.size() >= (std::uint64_t{1} << 32)) return;
  std::size_t pair = buffer.find("\r\n");
  if (pair == std::string_view::npos) return;
  copy_.reserve(buffer.size());
  map_.reserve(buffer.size());
  std::size_t done = 0;  // the buffer before this is in the copy
  while (pair != std::string_view::npos) {
    // For "a\r\nb" the pair is at 1: the map gets 0 and the copy "a", and done becomes 2, so the
    // line feed starts the next run. The final loop maps 2 and 3, giving the copy "a\nb" with the
    // map [0,2,3].
    for (std::size_t i = done; i < pair; ++i) map_.push_back(static_cast<std::uint32_t>(i));
    copy_.append(buffer, done, pair - done);
    done = pair + 1;  // the line feed starts the next run
    pair = buffer.find("\r\n", done);
  }
  for (std::size_t i = done; i < buffer.size(); ++i) map_.push_back(static_cast<std::uint32_t>(i));
  copy_.append(buffer, done);
}

std::uint64_t CrlfFreeView::toBuffer(std::uint64_t offset) const {
  if (map_.empty()) return offset;
  // Offsets at or past the copy's end map to the buffer's end.
  return offset >= map_.size() ? buffer_.size() : map_[offset];
}

MatchSpan CrlfFreeView::toBuffer(const MatchSpan& span) const {
  if (map_.empty()) return span;
  const std::uint64_t start = toBuffer(span.start);
  if (span.end <= span.start) return {start, start};
  // In the copy "a\nb", the span [0,2) has its last byte 1 mapped to 2, so it becomes [0,3).
  return {start, toBuffer(span.end - 1) + 1};
}

void CrlfFreeView::toBuffer(std::vector<MatchSpan>& spans) const {
  if (map_.empty()) return;
  for (MatchSpan& span : spans) span = toBuffer(span);
}

}  // namespace sorvik
