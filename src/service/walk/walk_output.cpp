/*
 * Buffers each worker's path lines and writes them under the walk's shared output mutex and the
 * process-wide output budget. emitPathLine appends a line to the worker's own buffer, or collects
 * a record instead. flushWorkerOutput sends the whole buffer as one block once it reaches
 * kWalkFlushBytes, or whenever it is called. writeWithinWalkBudget then counts the bytes and
 * decoration that were written, and a refused write stops the walk through the worker's queue.
 */
#include "service/walk/walk_output.h"

#include <mutex>
#include <string>

#include "config/display_text.h"
#include "output/hyperlinks.h"
#include "output/output.h"
#include "service/walk/walk_worker.h"

namespace sorvik {
namespace {

constexpr std::string_view kColourEnd = "\x1b[0m";

}  // namespace

bool writeWithinWalkBudget(WalkOutput& output, std::string_view bytes, std::uint64_t decoration) {
  if (writeWithinBudget(bytes) != BudgetedWrite::Written) return false;
  output.bytes_written += bytes.size();
  if (decoration != 0) {
    // Decoration joins the total only after the write went through, and a zero decoration leaves
    // the baseline alone.
    output.decoration_total += decoration;
    raiseOutputBaseline(output.decoration_total);
  }
  return true;
}

void countSearchedFile(WalkOutput& output) {
  std::lock_guard guard(output.mutex);
  output.binary_files += 1;
}

std::string_view pathLineTerminator(const PrinterSettings& printer) {
  // Either NUL switch wins over CRLF.
  if (printer.nul_after_path || printer.nul_data) return std::string_view("\0", 1);
  return printer.crlf ? "\r\n" : "\n";
}

void emitPathLine(WalkWorkerState& worker, std::string_view path, std::string_view terminator) {
  const SearchSettings& settings = *worker.settings;
  if (settings.collect_lines) {
    WalkFileRecord record;
    record.path = std::string(path);
    worker.collected.push_back(std::move(record));
    return;
  }
  const std::string_view colour = settings.printer.path_colour;
  const bool coloured = settings.colour && !colour.empty();
  // If the shown text is 40 bytes and the display text 10, then 30 link bytes count; the min keeps
  // a shorter shown text at 0 instead of wrapping.
  const std::string shown = unitLabelLinkTarget(path);
  // Only the link's own bytes are decoration, not the escapes of control
  // bytes in the name.
  const std::size_t link_bytes =
      hyperlinkPosture().enabled ? shown.size() - std::min(shown.size(), displayText(path).size()) : 0;
  std::string& out = worker.output;
  if (coloured) out += colour;
  out += shown;
  if (coloured) out += kColourEnd;
  out += terminator;
  worker.pending_records += 1;
  worker.decoration_bytes += link_bytes + (coloured ? colour.size() + kColourEnd.size() : 0);
  if (out.size() >= kWalkFlushBytes) flushWorkerOutput(worker);
}

void flushWorkerOutput(WalkWorkerState& worker) {
  // Lines are appended only along with a pending record, so no record means an empty buffer and
  // the mutex is not taken.
  if (worker.pending_records == 0) return;
  if (WalkOutput* output = worker.settings->output) {
    std::lock_guard guard(output->mutex);
    // A stopped walk drops the block unwritten and uncounted, yet the buffer is still cleared
    // below.
    if (!worker.queue->stop.load()) {
      output->lines_written += worker.pending_records;
      if (!writeWithinWalkBudget(*output, worker.output, worker.decoration_bytes)) stopWalk(*worker.queue);
    }
  }
  worker.output.clear();
  worker.pending_records = 0;
  worker.decoration_bytes = 0;
}

}  // namespace sorvik
