// The running state of one file's search: what the searcher builds for one
// buffer and hands to every printer and line writer. It lives for that one
// call; only its output buffer outlives it, handed to the shared output or
// to the worker's collected list.
//
// Who fills what: the searcher sets the pattern, the printer copy, the
// buffer, the probes and plans, the scratch and the three switches; the
// line writers (service/printers/) append to `out` and keep `decoration`,
// `link_open` and the caches current. A state serves one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "match/drivers/search_scratch.h"
#include "output/hyperlinks.h"
#include "regex/compiled_pattern.h"
#include "regex/literals/literal_plan_record.h"
#include "service/searcher/literal_probe.h"
#include "service/walk/search_settings.h"

namespace sorvik {

// Where a capture program plugs into the printers: the replacement writers
// need each match with the offsets of its groups, which plain span search
// does not give. A searcher serves one thread at a time (a search may
// change its scratch).
class CaptureSearcher {
 public:
  virtual ~CaptureSearcher() = default;

  // Slots per match: two per group, group 0 (the whole match) included.
  virtual std::size_t slotCount() const = 0;

  // The leftmost match starting at or after `start` in `bytes`: true with
  // slot 2g the start and slot 2g + 1 the end of group g (all ones for a
  // group outside the match); false when there is none or `start` lies past
  // the end. `slots` holds slotCount() entries.
  virtual bool search(std::string_view bytes, std::uint64_t start, std::span<std::uint64_t> slots) = 0;

  // The number of the group with this name, or none. A PCRE2 program asks
  // PCRE2, and only for names shorter than 128 bytes.
  virtual std::optional<std::uint32_t> groupIndex(std::string_view name) const = 0;
};

// A match within a line: [start, end) in bytes from the line's first byte.
struct MatchSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const MatchSpan&) const = default;
};

struct SearcherState {
  const CompiledPattern* pattern = nullptr;
  // A copy of the settings' printer block.
  PrinterSettings printer;

  // The file's output; starts empty.
  std::string out;
  // The searched buffer; a binary file's search moves its end to the cut.
  // Lines handed to the writers point into it, which gives their offsets
  // and tells whether a line ends the buffer without a terminator.
  std::string_view data;

  // The line prefilter, recalibrated for this buffer.
  LiteralProbe line_probe;
  std::optional<LiteralPlan> haystack_plan;

  // The scratch in use: the worker's cached one, or `local_scratch`.
  SearchScratch* scratch = nullptr;
  std::optional<SearchScratch> local_scratch;

  // The capture program for replacements; none until one is built for the
  // pattern, and then replacement leaves lines as they are.
  CaptureSearcher* capture = nullptr;

  // The last expanded link, reused while the same path is printed, and a
  // copy of that path: a caller's path need not outlive its line.
  std::optional<LinkTemplate> link_cache;
  std::string link_cache_path;

  // Colour and link bytes in `out`, which the output budget does not count.
  std::uint64_t decoration = 0;

  bool show_path = false;  // the path prefix is printed
  bool colour = false;
  bool link_open = false;  // a link is open in `out`

  // The match colouring's own scratch, made on first need (a failure leaves
  // lines uncoloured), and the spans of the line coloured last, so that a
  // line printed once per match is searched once.
  std::optional<SearchScratch> colour_scratch;
  bool colour_scratch_tried = false;
  std::string_view coloured_line;
  std::vector<MatchSpan> coloured_spans;
};

}  // namespace sorvik
