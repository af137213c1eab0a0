/*
 * Routes a searched file's finished output block either into the worker's collected records or,
 * under the walk output's mutex, onto the shared output with its separators and budget.
 * writeBlockSeparators runs only for file-result blocks and clears first_block, so separators go
 * between blocks and never before the first one. A refused or failed write makes writeSharedOutput
 * stop the walk through the output's queue.
 */
#include "service/printers/file_output.h"

#include <mutex>
#include <utility>

#include "output/output.h"
#include "service/walk/walk_queue.h"

namespace sorvik {
namespace {

// What separates a result block from the one before it; true unless a
// write was refused or failed.
bool writeBlockSeparators(WalkOutput& output, std::string_view text) {
  const bool later = !output.first_block;
  // first_block is cleared before any write is tried, so after a failed first block the next one
  // is still treated as a later block.
  output.first_block = false;
  if (later && output.blank_line && writeWithinBudget("\n") != BudgetedWrite::Written) return false;
  if (later && output.separator && !text.empty() && output.separator_enable != 0) {
    if (writeWithinBudget(output.file_separator) != BudgetedWrite::Written) return false;
    if (writeWithinBudget(output.file_separator_end) != BudgetedWrite::Written) return false;
  }
  return true;
}

}  // namespace

void handOffFileOutput(WalkWorkerState& worker, BlockKind kind, std::string_view path, std::string text,
                       std::uint64_t decoration) {
  const SearchSettings& settings = *worker.settings;
  if (settings.collect_lines) {
    WalkFileRecord record;
    record.path = std::string(path);
    record.output = std::move(text);
    record.decoration = decoration;
    record.block_kind = static_cast<std::uint8_t>(kind);
    worker.collected.push_back(std::move(record));
    return;
  }
  if (settings.output) writeSharedOutput(*settings.output, kind, text, decoration);
}

void writeSharedOutput(WalkOutput& output, BlockKind kind, std::string_view text, std::uint64_t decoration) {
  std::lock_guard guard(output.mutex);
  // Checked under the lock, so once one writer stops the walk, no block that takes the lock later
  // reaches the output.
  if (output.queue && output.queue->stop.load()) return;
  bool written = true;
  if (kind == BlockKind::FileResult) written = writeBlockSeparators(output, text);
  // lines_written counts every block except plain text, even when the separator writes failed and
  // the text is then skipped.
  if (kind != BlockKind::PlainText) output.lines_written += 1;
  if (kind == BlockKind::Undecorated) decoration = 0;
  if (written && !text.empty()) written = writeWithinWalkBudget(output, text, decoration);
  if (!written && output.queue) stopWalk(*output.queue);
}

void listPathHook(WalkWorkerState& worker, std::string_view path) {
  const PrinterSettings& printer = worker.settings->printer;
  if (printer.output_mode == OutputMode::FilesWithoutMatch) emitPathLine(worker, path, pathLineTerminator(printer));
  if (printer.statistics) worker.statistics.files_searched += 1;
}

}  // namespace sorvik
