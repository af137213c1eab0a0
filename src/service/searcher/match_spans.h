// Every match of a pattern in a whole buffer, found once, as byte spans
// ordered by start; and the copy of a CRLF buffer that whole-buffer
// matching runs on, with the way back to the buffer's own offsets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "match/drivers/search_scratch.h"
#include "regex/compiled_pattern.h"
#include "service/searcher/searcher_state.h"
#include "service/walk/search_settings.h"

namespace sorvik {

// The matches of the pattern in the data, left to right. With the word
// switch a match that is not word-bounded is dropped and the search goes
// on one byte past its start. An empty match is kept except where the
// previous kept match ended, and at the very end only when the data does
// not end with the terminator (NUL with the NUL-data switch, else a line
// feed). The next search starts one byte past a kept match's start or at
// its end, whichever is later, and the scan ends when that reaches the
// end, or at the maximum count (0: none). An empty buffer has no match.
// No scratch for the pattern: no match.
std::vector<MatchSpan> collectMatchSpans(const CompiledPattern& pattern, const PrinterSettings& settings,
                                         std::string_view data);

// The number of matches collectMatchSpans would list, without the
// maximum count and without holding them; 0 when no scratch can be made.
std::uint64_t countMatchSpans(const CompiledPattern& pattern, const PrinterSettings& settings,
                              std::string_view data);

// What whole-buffer matching runs on. With the CRLF switch, a buffer
// shorter than 4 GiB that holds a CR LF pair is copied without the
// carriage return of each pair, and each byte of the copy remembers its
// offset in the buffer; otherwise the view is the buffer itself.
class CrlfFreeView {
 public:
  CrlfFreeView(const PrinterSettings& settings, std::string_view buffer);
  CrlfFreeView(const CrlfFreeView&) = delete;
  CrlfFreeView& operator=(const CrlfFreeView&) = delete;

  std::string_view bytes() const { return map_.empty() ? buffer_ : std::string_view(copy_); }
  bool copied() const { return !map_.empty(); }

  // An offset of the view as an offset of the buffer; the view's end is
  // the buffer's end.
  std::uint64_t toBuffer(std::uint64_t offset) const;
  // A span of the view as a span of the buffer: its last byte maps to the
  // byte it was, so a match that ends in a line feed keeps the carriage
  // return before it.
  MatchSpan toBuffer(const MatchSpan& span) const;
  void toBuffer(std::vector<MatchSpan>& spans) const;

 private:
  std::string_view buffer_;
  std::string copy_;
  std::vector<std::uint32_t> map_;
};

}  // namespace sorvik
