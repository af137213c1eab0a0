#include "service/api/line_search.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "match/drivers/span_search.h"
#include "match/drivers/word_boundary.h"
#include "match/drivers/word_confirm.h"
#include "match/literals/literal_finders.h"
#include "match/literals/windowed_find.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool isLiteralRoad(const CompiledPattern& pattern) { return !pattern.is_pcre2 && pattern.regex == nullptr; }

bool mayMatchEmpty(const CompiledPattern& pattern) {
  return pattern.is_pcre2 ? pattern.pcre_code.mayMatchEmpty() : pattern.regex->empty_match != 0;
}

// Where the line starting at `start` ends: its line feed, or the end.
std::uint64_t lineEndFrom(Bytes content, std::uint64_t start) {
  const void* feed = std::memchr(content.data() + start, '\n', content.size() - start);
  return feed == nullptr ? content.size() : static_cast<const std::uint8_t*>(feed) - content.data();
}

// The matches of one line as they are kept: an empty one only once per
// position and never right where the last kept match ended. The end of a
// last line without a line feed is a line end like any other. At most
// `bounds.most` of them; the array grows no further.
class SpanCollector {
 public:
  SpanCollector(const CompiledPattern& pattern, Bytes line, GrowArray<SpanPair>& spans, SpanBounds bounds)
      : pattern_(pattern), line_(line), spans_(spans), bounds_(bounds) {}

  // Counts one match examined; true when the stop signal, looked at every
  // kStopCheckSpans of them and before the array grows, ends the collection.
  bool stopDue() {
    if (stopped_) return true;
    if (bounds_.stop == nullptr || ++*bounds_.spans_since_check < kStopCheckSpans) return false;
    *bounds_.spans_since_check = 0;
    return bounds_.stop->reached();
  }

  bool stopped() const { return stopped_; }
  ScanStop* scan() const { return bounds_.scan; }

  // False when the span array cannot grow.
  bool offerNonEmpty(std::uint64_t start, std::uint64_t end, bool* kept) {
    *kept = !pattern_.word || isWordBoundedSpan(pattern_.unicode != 0, line_, start, end);
    return !*kept || keep(start, end);
  }
  bool offerEmpty(std::uint64_t at) {
    if (have_last_ && at == last_end_) return true;
    if (pattern_.word && !isWordBoundedSpan(pattern_.unicode != 0, line_, at, at)) return true;
    return keep(at, at);
  }

 private:
  // A growth copies the whole array: not once the host asked to stop. The
  // span is then dropped, and stopDue() ends the collection.
  bool keep(std::uint64_t start, std::uint64_t end) {
    if (spans_.size() == spans_.capacity() && bounds_.stop != nullptr && bounds_.stop->reached()) {
      stopped_ = true;
      return true;
    }
    if (!spans_.reserveOneWithin(bounds_.most) || !spans_.push(SpanPair{start, end})) return false;
    have_last_ = true;
    last_end_ = end;
    return true;
  }

  const CompiledPattern& pattern_;
  Bytes line_;
  GrowArray<SpanPair>& spans_;
  SpanBounds bounds_;
  bool stopped_ = false;
  bool have_last_ = false;
  std::uint64_t last_end_ = 0;
};

// As findAllMatches: true when complete, false when stopped.
Result<bool> regexMatches(const CompiledPattern& pattern, Bytes line, SearchScratch& scratch,
                          SpanCollector& collector) {
  const bool empty_allowed = mayMatchEmpty(pattern);
  std::uint64_t offset = 0;
  while (offset <= line.size()) {
    if (collector.stopDue()) return false;
    const MatchRange match = findNextMatch(pattern, scratch, line, offset);
    if (!match.found) break;
    if (match.end > match.start) {
      bool kept = false;
      if (!collector.offerNonEmpty(match.start, match.end, &kept)) return Error::OutOfMemory;
      offset = kept ? match.end : match.start + 1;
    } else {
      if (empty_allowed && !collector.offerEmpty(match.start)) return Error::OutOfMemory;
      offset = match.start + 1;
    }
  }
  return !collector.stopped();
}

// Lines up to this long are scanned without the engines' stop: the looks
// between lines (stopDue) already bound them, every kStopCheckBytes, and
// charging costs an engine a little on every call, which short lines,
// being many, would feel. A longer line lends the stop for its scan.
constexpr std::uint64_t kChargedLineBytes = 4096;

// The engines hold the stop for one line's scan: the buffers it lives in
// may not outlive the scratch.
class LineLending {
 public:
  LineLending(SearchScratch* scratch, ScanStop* scan) : scratch_(scratch) {
    if (scratch_ != nullptr) lendScanStop(*scratch_, scan);
  }
  ~LineLending() {
    if (scratch_ != nullptr) lendScanStop(*scratch_, nullptr);
  }
  LineLending(const LineLending&) = delete;
  LineLending& operator=(const LineLending&) = delete;

 private:
  SearchScratch* scratch_;
};

std::optional<std::uint64_t> plainLiteral(const CompiledPattern& pattern, Bytes haystack, std::uint64_t from) {
  const Bytes needle(reinterpret_cast<const std::uint8_t*>(pattern.literal.data()), pattern.literal.size());
  return pattern.plan ? findLiteralPlanned(haystack, from, needle, *pattern.plan) : findLiteral(haystack, from, needle);
}

// Out of line, and the lambda with it, so that the search without a stop
// keeps its locals in registers.
[[gnu::noinline]] std::optional<std::uint64_t> chargedPlainLiteral(const CompiledPattern& pattern, Bytes haystack,
                                                                   std::uint64_t from, ScanStop& scan) {
  return findInWindows(haystack, from, pattern.literal.size(), &scan,
                       [&](Bytes window, std::uint64_t at) { return plainLiteral(pattern, window, at); });
}

// The next occurrence of a non-empty plain literal at or after `from`;
// under word the next word-bounded one, a refused occurrence resuming one
// byte after its start, since a word-bounded one may overlap it. None as
// well once `scan` (may be null) is reached.
std::optional<std::uint64_t> nextLiteral(const CompiledPattern& pattern, Bytes haystack, std::uint64_t from,
                                         ScanStop* scan) {
  if (pattern.word) return findWordBoundedLiteral(pattern.literal, pattern.unicode != 0, haystack, from, scan);
  if (scan != nullptr) return chargedPlainLiteral(pattern, haystack, from, *scan);
  return plainLiteral(pattern, haystack, from);
}

Result<bool> literalMatches(const CompiledPattern& pattern, Bytes line, SpanCollector& collector) {
  const std::string_view needle = pattern.literal;
  // An empty fixed string is the empty pattern: an empty match at every
  // position, kept by the same rules as a regex's.
  if (needle.empty()) {
    for (std::uint64_t at = 0; at <= line.size(); ++at) {
      if (collector.stopDue()) return false;
      if (!collector.offerEmpty(at)) return Error::OutOfMemory;
    }
    return !collector.stopped();
  }
  std::uint64_t offset = 0;
  while (offset <= line.size()) {
    if (collector.stopDue()) return false;
    const std::optional<std::uint64_t> at = nextLiteral(pattern, line, offset, collector.scan());
    if (!at) break;
    bool kept = false;
    if (!collector.offerNonEmpty(*at, *at + needle.size(), &kept)) return Error::OutOfMemory;
    offset = *at + needle.size();
  }
  return !collector.stopped();
}

// Whether the host asked to stop, looked at once `lines` more lines of
// `bytes` bring either count to its stride.
bool stopDue(LineSearchBuffers& buffers, const StopSignal* stop, std::uint64_t lines, std::uint64_t bytes) {
  if (stop == nullptr) return false;
  buffers.lines_since_check += lines;
  buffers.bytes_since_check += bytes;
  if (buffers.lines_since_check < kStopCheckLines && buffers.bytes_since_check < kStopCheckBytes) return false;
  buffers.lines_since_check = 0;
  buffers.bytes_since_check = 0;
  return stop->reached();
}

// A plain literal is sought across the whole remaining content, so lines
// without it are passed over at the finder's speed. The same occurrences
// as line by line: a needle without a line feed never crosses one, and a
// line feed is no word character, like the ends of a line.
class LiteralSkip {
 public:
  LiteralSkip(const CompiledPattern& pattern, const SearchRequest& request, Bytes content, ScanStop* scan)
      : pattern_(pattern), content_(content), scan_(scan) {
    const std::string_view needle = pattern.literal;
    on_ = isLiteralRoad(pattern) && !request.invert && !needle.empty();
    never_ = on_ && needle.find('\n') != std::string_view::npos;
  }

  // The start of the first line at or after `start` (a line start) that
  // holds an occurrence; the content's size when none does, or when the
  // scan stop was reached.
  std::uint64_t nextLineFrom(std::uint64_t start) const {
    if (!on_) return start;
    if (never_ || start >= content_.size()) return content_.size();
    const std::optional<std::uint64_t> at = nextLiteral(pattern_, content_, start, scan_);
    if (!at) return content_.size();
    const void* feed = memrchr(content_.data() + start, '\n', *at - start);
    return feed == nullptr ? start : static_cast<const std::uint8_t*>(feed) - content_.data() + 1;
  }

 private:
  const CompiledPattern& pattern_;
  Bytes content_;
  ScanStop* scan_;
  bool on_ = false;
  bool never_ = false;  // a needle with a line feed lies in no line
};

std::uint64_t countFeeds(Bytes content, std::uint64_t from, std::uint64_t to) {
  return static_cast<std::uint64_t>(std::count(content.data() + from, content.data() + to, '\n'));
}

struct FileSearch {
  const CompiledPattern& pattern;
  SearchScratch* scratch;
  LineSearchBuffers& buffers;
  const SearchRequest& request;
  const StopSignal* stop;
  ScanStop* scan;  // null without a stop signal
  std::string_view path;
  Bytes content;
  LineConsumer consumer;
  FileLinesOutcome outcome;

  // The spans of content[start, end) into buffers.spans; false on failure
  // or when the stop signal cut them short.
  bool matchLine(std::uint64_t start, std::uint64_t end) {
    if (scan != nullptr && end - start > kChargedLineBytes) return matchLongLine(start, end);
    return matchLineWith(start, end, nullptr);
  }
  // Out of line, so that the many short lines keep their code.
  [[gnu::noinline]] bool matchLongLine(std::uint64_t start, std::uint64_t end) {
    const LineLending lending(scratch, scan);
    return matchLineWith(start, end, scan);
  }
  bool matchLineWith(std::uint64_t start, std::uint64_t end, ScanStop* line_scan) {
    buffers.spans.clear();
    const SpanBounds bounds{stop, &buffers.spans_since_check, request.line_span_limit, line_scan};
    const Result<bool> complete =
        findAllMatches(pattern, content.subspan(start, end - start), scratch, buffers.spans, bounds);
    if (!complete) {
      outcome.error = complete.error();
      return false;
    }
    if (!*complete) outcome.stop = true;
    return *complete;
  }
  bool selected() const { return (buffers.spans.size() != 0) != (request.invert != 0); }
  // Hands on the line whose spans were just computed; false when the
  // consumer answers stop.
  bool hand(std::uint64_t number, std::uint64_t start, std::uint64_t end, std::uint8_t is_context) {
    FoundLine line{path, number, content.subspan(start, end - start), buffers.spans.view(), is_context};
    if (!consumer(line)) return true;
    outcome.stop = true;
    return false;
  }
  // `lines` more lines, content[from, to), were passed or are to be searched.
  bool stopNow(std::uint64_t lines, std::uint64_t from, std::uint64_t to) {
    if (!stopDue(buffers, stop, lines, to - from)) return false;
    outcome.stop = true;
    return true;
  }
  // Whether the literal skip was cut by the scan stop, which ends the
  // search; a cut skip answers the content's end, so only that asks.
  bool skipCut() {
    outcome.stop = outcome.stop || scanStopped(scan);
    return outcome.stop;
  }

  void withoutContext();
  void withContext();
  bool splitLines();
  std::optional<std::uint64_t> markLines();
  void markContext(std::uint64_t k, std::uint64_t& after_marked_to);
};

void FileSearch::withoutContext() {
  const LiteralSkip skip(pattern, request, content, scan);
  std::uint64_t count = 0;
  for (std::uint64_t start = 0, number = 1; start < content.size(); ++number) {
    const std::uint64_t next = skip.nextLineFrom(start);
    if (next != start) {
      if (next >= content.size()) {
        skipCut();
        return;
      }
      const std::uint64_t passed = countFeeds(content, start, next);
      if (stopNow(passed, start, next)) return;
      number += passed;
      start = next;
    }
    const std::uint64_t end = lineEndFrom(content, start);
    if (stopNow(1, start, end) || !matchLine(start, end)) return;
    if (selected()) {
      outcome.yielded = true;
      if (!hand(number, start, end, 0)) return;
      if (request.max_count && ++count >= *request.max_count) return;
    }
    start = end + 1;
  }
}

bool FileSearch::splitLines() {
  buffers.lines.clear();
  for (std::uint64_t start = 0; start < content.size();) {
    const std::uint64_t end = lineEndFrom(content, start);
    if (!buffers.lines.push(LineRecord{start, end, kHidden})) {
      outcome.error = Error::OutOfMemory;
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Marks the context lines of line k. Both walks stop where earlier lines
// already did the marking, so a file costs linear time whatever the counts.
void FileSearch::markContext(std::uint64_t k, std::uint64_t& after_marked_to) {
  LineRecord* lines = buffers.lines.data();
  const std::uint64_t last = buffers.lines.size() - 1;
  const std::uint64_t before = std::min(request.before_context, k);
  // A shown line below k has every line below it within k's reach shown too.
  for (std::uint64_t j = k; j > k - before && lines[j - 1].mark == kHidden; --j) lines[j - 1].mark = kContext;
  const std::uint64_t after_end = k + std::min(request.after_context, last - k);
  for (std::uint64_t j = std::max(k + 1, after_marked_to + 1); j <= after_end; ++j)
    if (lines[j].mark == kHidden) lines[j].mark = kContext;
  after_marked_to = std::max(after_marked_to, after_end);
}

// Marks the reported lines and their context; the number reported, or
// nothing when the file must not be handed on (an error or a stop).
std::optional<std::uint64_t> FileSearch::markLines() {
  const LiteralSkip skip(pattern, request, content, scan);
  const std::uint64_t n = buffers.lines.size();
  std::uint64_t count = 0;
  bool limit_reached = false;
  std::uint64_t limit_line = 0;
  std::uint64_t after_marked_to = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t next = skip.nextLineFrom(buffers.lines[k].start);
    const std::uint64_t from = k;
    while (k < n && buffers.lines[k].start < next) ++k;
    if (k == n && skipCut()) return std::nullopt;
    if (stopNow(k - from + 1, buffers.lines[from].start, buffers.lines[std::min(k, n - 1)].end))
      return std::nullopt;
    if (k == n) break;
    if (!matchLine(buffers.lines[k].start, buffers.lines[k].end)) return std::nullopt;
    if (!selected()) continue;
    if (limit_reached) {
      // Inside the trailing context of the line that reached the limit it
      // is still reported, without context of its own.
      if (request.after_context == 0 || k - limit_line > request.after_context) break;
      buffers.lines[k].mark = kReported;
      ++count;
      continue;
    }
    if (request.max_count && count >= *request.max_count) break;
    buffers.lines[k].mark = kReported;
    ++count;
    if (request.max_count && count == *request.max_count) {
      limit_reached = true;
      limit_line = k;
    }
    markContext(k, after_marked_to);
  }
  return count;
}

void FileSearch::withContext() {
  if (!splitLines()) return;
  const std::optional<std::uint64_t> count = markLines();
  if (!count || *count == 0) return;
  outcome.yielded = true;
  for (std::uint64_t k = 0; k < buffers.lines.size(); ++k) {
    const LineRecord line = buffers.lines[k];
    if (line.mark == kHidden) continue;
    if (stopNow(1, line.start, line.end) || !matchLine(line.start, line.end)) return;
    if (!hand(k + 1, line.start, line.end, line.mark == kContext ? 1 : 0)) return;
  }
}

}  // namespace

Result<std::optional<SearchScratch>> initSearchScratch(const CompiledPattern& pattern) {
  if (isLiteralRoad(pattern)) return std::optional<SearchScratch>();
  try {
    Result<SearchScratch> scratch = makeSearchScratch(pattern);
    if (!scratch) return Error::OutOfMemory;
    return std::optional<SearchScratch>(std::move(*scratch));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<bool> findAllMatches(const CompiledPattern& pattern, Bytes line, SearchScratch* scratch,
                            GrowArray<SpanPair>& spans, SpanBounds bounds) {
  SpanCollector collector(pattern, line, spans, bounds);
  const Result<bool> complete =
      isLiteralRoad(pattern) ? literalMatches(pattern, line, collector) : regexMatches(pattern, line, *scratch, collector);
  // An engine the scan stop cut answered no match: the spans may be short.
  if (complete && *complete && scanStopped(bounds.scan)) return false;
  return complete;
}

FileLinesOutcome searchFileLines(const CompiledPattern& pattern, SearchScratch* scratch, LineSearchBuffers& buffers,
                                 const SearchRequest& request, const StopSignal* stop, std::string_view path,
                                 Bytes content, LineConsumer consumer) {
  buffers.scan.signal = stop;
  ScanStop* scan = stop != nullptr ? &buffers.scan : nullptr;
  FileSearch search{pattern, scratch, buffers, request, stop, scan, path, content, consumer, {}};
  if (request.max_count && *request.max_count == 0) return search.outcome;
  if (request.before_context == 0 && request.after_context == 0) {
    search.withoutContext();
  } else {
    search.withContext();
  }
  return search.outcome;
}

}  // namespace sorvik
