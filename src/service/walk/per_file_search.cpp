#include "service/walk/per_file_search.h"

#include <algorithm>
#include <cstring>

#include "corpus/walk_warnings.h"
#include "match/drivers/match_drivers.h"
#include "platform/paths.h"
#include "service/kiln/kiln.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/file_output.h"
#include "service/printers/json_printer.h"
#include "service/searcher/literal_pretests.h"
#include "service/searcher/searcher_core.h"
#include "service/transcode/encoding_id.h"
#include "service/transcode/transcode.h"
#include "service/walk/file_loading.h"
#include "service/walk/preprocess.h"
#include "service/walk/walk_output.h"

namespace sorvik {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool isUtf16(ByteOrderMark mark) { return mark == ByteOrderMark::Utf16Le || mark == ByteOrderMark::Utf16Be; }

// Whether a match found in a block cut anywhere is a match of the whole
// file: nothing in the pattern looks at the bytes after the match.
bool fitForBlockTest(const CompiledPattern& pattern) {
  if (pattern.is_pcre2 || pattern.word) return false;
  if (pattern.regex == nullptr) return true;
  for (const NfaInstruction& instruction : pattern.regex->program.instructions) {
    switch (instruction.kind()) {
      case InstructionKind::LineEnd:
      case InstructionKind::BufferEnd:
      case InstructionKind::Look:
        return false;
      default:
        break;
    }
  }
  return true;
}

bool conclusiveLiteralHit(const SearchSettings& settings, std::span<const std::uint8_t> tested) {
  if (settings.file_pretest.present) return findProbeLiteral(settings.file_pretest, tested, 0).has_value();
  return multiLiteralFind(tested, literalsOf(settings.any_of_literals));
}

bool patternHit(WalkWorkerState& worker, std::span<const std::uint8_t> tested) {
  const SearchSettings& settings = *worker.settings;
  const CompiledPattern& pattern = *settings.pattern;
  SearchScratch* scratch = workerSearchScratch(worker);
  if (scratch == nullptr) return false;
  if (!settings.printer.multi_line) return testPatternLines(pattern, *scratch, tested);
  return fitForBlockTest(pattern) && bufferHasMatch(pattern, *scratch, tested);
}

void printPathOf(WalkWorkerState& worker, std::string_view printed_path) {
  emitPathLine(worker, printed_path, pathLineTerminator(worker.settings->printer));
}

// Searches `data` unless it is empty, which only the path hook hears of.
void searchOrList(WalkWorkerState& worker, std::string_view printed_path, std::string_view data,
                  std::uint64_t nul_scan_from, std::uint64_t pretest_from) {
  if (data.empty()) return listPathHook(worker, printed_path);
  searchBuffer(worker, printed_path, data, nul_scan_from, pretest_from);
}

// JSON lines: the bytes as stored, only a byte-order mark handled.
void searchJson(WalkWorkerState& worker, FileReader& reader, std::string_view printed_path) {
  const LoadedFile loaded = loadFileForSearch(reader);
  if (!loaded.loaded) return;
  std::string decoded;
  printJson(worker, printed_path, textWithoutByteOrderMark(loaded.data(), decoded));
}

// Through the preprocessing record: the whole file, then the command's
// output or the decoded bytes when there are any, transcoded.
void searchPreprocessed(WalkWorkerState& worker, FileReader& reader, const FileToSearch& file) {
  const PreprocessSettings& preprocess = *worker.settings->preprocess;
  const LoadedFile loaded = loadFileForSearch(reader);
  if (!loaded.loaded) return;
  const PreprocessedFile processed =
      preprocessLoadedFile(preprocess, file.printed_path, file.walk_path, loaded.data());
  if (processed.verdict == PreprocessVerdict::Skip) return;
  const std::string_view data =
      processed.verdict == PreprocessVerdict::Replaced ? std::string_view(processed.bytes) : loaded.data();
  const TranscodedText text = transcodeToUtf8(preprocess.encoding_id, data);
  searchOrList(worker, file.printed_path, text.bytes(), 0, 0);
}

// The bytes as stored. The first block skips binary files and, in the path
// modes, answers for a matching file before the rest is read.
void searchStored(WalkWorkerState& worker, FileReader& reader, std::string_view printed_path) {
  const SearchSettings& settings = *worker.settings;
  const PrinterSettings& printer = settings.printer;
  const std::string_view block = reader.firstBlock();
  const ByteOrderMark mark = byteOrderMarkOf(block);
  const bool utf16 = isUtf16(mark);
  const bool nul = !utf16 && std::memchr(block.data(), 0, block.size()) != nullptr;
  // A binary file is decided by the searcher core on this block alone: its
  // search stops at the first NUL byte anyway.
  const bool binary = nul && settings.binary_detection == 1;
  if (binary && !printer.statistics) {
    if (printer.output_mode == OutputMode::FilesWithoutMatch && settings.output != nullptr)
      countSearchedFile(*settings.output);
    return noteLoadRoad(LoadRoad::FirstBlock);
  }

  std::uint64_t reached = 0;
  if (!utf16 && !binary && settings.path_only && reader.filled && settings.pattern != nullptr) {
    const WholeBufferTest early = searchWholeBuffer(worker, block);
    if (early.matched) {
      if (printer.output_mode != OutputMode::FilesWithoutMatch) printPathOf(worker, printed_path);
      return noteLoadRoad(LoadRoad::FirstBlock);
    }
    reached = early.offset;
  }

  LoadedFile loaded;
  if (binary) {
    loaded.buffered = block;
    loaded.loaded = true;
    noteLoadRoad(LoadRoad::FirstBlock);
  } else {
    loaded = loadFileForSearch(reader);
    if (!loaded.loaded) return;
  }
  std::string decoded;
  const std::string_view data = textWithoutByteOrderMark(loaded.data(), decoded);
  const std::uint64_t dropped = mark == ByteOrderMark::Utf8 ? kUtf8Mark.size() : 0;
  const std::uint64_t nul_scan_from = utf16 || nul ? 0 : block.size() - dropped;
  std::uint64_t pretest_from = 0;
  if (settings.conclusive_pretest && !nul) {
    const std::uint64_t overlap = dropped + std::max<std::uint64_t>(settings.longest_literal, 1) - 1;
    pretest_from = reached > overlap ? reached - overlap : 0;
  }
  searchOrList(worker, printed_path, data, nul_scan_from, pretest_from);
}

// The file opened by name in its directory, or by its open path. Neither
// open can wait, and the kind is asked of what was opened, so a directory or
// a pipe swapped in since the listing is refused, never read as the file.
Result<FileHandle> openForSearch(const Directory* dir, const FileToSearch& file) {
  if (dir == nullptr) return openFileForReading(file.open_path);
  Result<FileHandle> opened = dir->openFile(file.name);
  if (!opened) return opened;
  const Result<FileStat> st = opened->stat();
  if (!st) return st.error();
  if (st->kind == FileKind::Directory) return Error::IsDir;
  if (st->kind != FileKind::File) return Error::Unsupported;
  return opened;
}

}  // namespace

void PerFileSearcher::searchPath(WalkWorkerState& worker, const Directory* dir, const FileToSearch& file) const {
  Result<FileHandle> opened = openForSearch(dir, file);
  if (!opened) {
    warnRootError(file.printed_path, opened.error());
    worker.queue->error_seen.store(true, std::memory_order_relaxed);
    return;
  }
  FileReader reader = readFirstBlock(*opened, worker.search_buffer);
  const SearchSettings& settings = *worker.settings;
  if (settings.printer.output_mode == OutputMode::JsonLines) return searchJson(worker, reader, file.printed_path);
  if (settings.preprocess != nullptr) return searchPreprocessed(worker, reader, file);
  searchStored(worker, reader, file.printed_path);
}

bool PerFileSearcher::searchKilnHit(WalkWorkerState& worker, const FileToSearch& file) const {
  const Kiln* kiln = worker.settings->kiln;
  if (kiln == nullptr || !file.mtime.known || !file.ctime.known) return false;
  // The walk knows the times; the kiln also compares the length.
  const Result<FileStat> st = statPath(file.open_path);
  if (!st || st->kind != FileKind::File) return false;
  const FileVersion version{file.mtime.ns, file.ctime.ns, st->size};
  const std::optional<std::string_view> bytes = kilnLookup(*kiln, stripDotSlash(file.walk_path), version);
  if (!bytes) return false;
  searchReader(worker, file.printed_path, *bytes);
  return true;
}

void searchReader(WalkWorkerState& worker, std::string_view printed_path, std::string_view bytes) {
  std::string decoded;
  const std::string_view data = textWithoutByteOrderMark(bytes, decoded);
  if (worker.settings->printer.output_mode == OutputMode::JsonLines) return printJson(worker, printed_path, data);
  searchOrList(worker, printed_path, data, 0, 0);
}

WholeBufferTest searchWholeBuffer(WalkWorkerState& worker, std::string_view block) {
  const SearchSettings& settings = *worker.settings;
  const PrinterSettings& printer = settings.printer;
  std::uint64_t skipped = 0;
  if (printer.encoding_id != encoding_id::kNone && block.starts_with(kUtf8Mark)) skipped = kUtf8Mark.size();
  std::string_view tested = block.substr(skipped);
  if (!wholeBufferMode(printer, *settings.pattern)) {
    const std::size_t last_line_feed = tested.rfind('\n');
    if (last_line_feed == std::string_view::npos) return WholeBufferTest{skipped, false};
    tested = tested.substr(0, last_line_feed + 1);
  }
  WholeBufferTest result;
  result.offset = skipped + tested.size();
  const bool has_literal = settings.file_pretest.present || !settings.any_of_literals.empty();
  if (settings.conclusive_pretest && has_literal) {
    result.matched = conclusiveLiteralHit(settings, byteSpan(tested));
  } else {
    result.matched = patternHit(worker, byteSpan(tested));
  }
  return result;
}

}  // namespace sorvik
