/*
 * Counts matching lines in count mode without splitting the buffer: classRunCountFits is checked
 * first, and countClassRunLines relies on its checks, reading state.pattern->regex->class_run with
 * no null test. Each found run counts its line once, then the scan jumps past that line's
 * terminator.
 */
#include "service/searcher/class_run_count.h"

#include <cstring>

#include "match/vector/class_run_scan.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"

namespace sorvik {

bool classRunCountFits(const SearcherState& state) {
  const PrinterSettings& printer = state.printer;
  const CompiledPattern& pattern = *state.pattern;
  if (printer.output_mode != OutputMode::Count || printer.invert || printer.word || printer.no_skip) return false;
  // With after-context, the line printer also counts selected lines inside the after-context of
  // the last counted line, which this scan does not do.
  if (printer.max_count != 0 && printer.after_context != 0) return false;
  if (pattern.is_pcre2 || pattern.regex == nullptr || pattern.word) return false;
  const ClassRunProgram& program = pattern.regex->class_run;
  if (!classRunSpanUsable(program)) return false;
  // A run must end at a line end, as the line-by-line test sees it.
  const ByteSet& members = program.byte_set;
  const std::uint8_t terminator = printer.nul_data ? '\0' : '\n';
  if (hasByte(members, terminator) || hasByte(members, '\n')) return false;
  return !(printer.crlf && hasByte(members, '\r'));
}

std::uint64_t countClassRunLines(SearcherState& state, std::string_view path) {
  const PrinterSettings& printer = state.printer;
  const ClassRunProgram& program = state.pattern->regex->class_run;
  const std::span<const std::uint8_t> data = byteSpan(state.data);
  const char terminator = printer.nul_data ? '\0' : '\n';
  std::uint64_t count = 0;
  std::uint64_t from = 0;
  while (from < data.size()) {
    const ClassRunSpan run = findClassRunSpan(program, data, from, data.size());
    if (run.found != 1) break;
    ++count;
    if (printer.max_count != 0 && count == printer.max_count) break;
    // The next search starts on the following line, so a line holding several runs counts once.
    // When no terminator follows, the run was on the last line.
    const void* end = std::memchr(state.data.data() + run.end, terminator, data.size() - run.end);
    if (end == nullptr) break;
    from = static_cast<std::uint64_t>(static_cast<const char*>(end) - state.data.data()) + 1;
  }
  return writeCountLine(state, path, count);
}

}  // namespace sorvik
