#include "match/muster/patterns_worker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "config/diagnostics.h"
#include "config/display_text.h"
#include "corpus/walk_warnings.h"
#include "match/muster/attribute_patterns.h"
#include "match/muster/muster_scratch.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

void spare(std::string_view path, Error error) {
  if (lensOn(lens::kFault) && diagnosticsOn()) writeDiagnostic(sparedLine("file " + displayText(path), error));
}

// Reads until `want` bytes are in or the file ends; the count read.
Result<std::size_t> readUpTo(FileHandle& file, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    Result<std::size_t> n = file.read(std::span(reinterpret_cast<char*>(into.data()) + got, into.size() - got));
    if (!n) return n.error();
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// A read buffer that grows to what is read into it and is never filled
// with zeros first: the pages of a small file are the only ones touched.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer() { std::free(data_); }

  std::uint8_t* data() { return data_; }
  std::size_t capacity() const { return capacity_; }

  // Room for at least `bytes`, the contents kept; growing, it at least
  // doubles, but not past `ceiling` (unless `bytes` is). False when the heap
  // is out.
  bool reserve(std::size_t bytes, std::size_t ceiling) {
    if (bytes <= capacity_) return true;
    return resize(std::max(bytes, std::min(2 * capacity_, ceiling)));
  }

  // Gives back what lies past `bytes`.
  void shrink(std::size_t bytes) {
    if (bytes < capacity_) resize(bytes);
  }

 private:
  bool resize(std::size_t bytes) {
    void* grown = std::realloc(data_, std::max<std::size_t>(bytes, 1));
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = bytes;
    return true;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Literal occurrences a worker gathers for one pass over a piece (16 MiB);
// a piece with more, such as a huge line dense with hits, is attributed line
// by line.
constexpr std::size_t kOnePassHits = std::size_t{1} << 20;

// Whole pieces go through the tier once instead of once to admit them and
// again line by line, when the tier can say alone which patterns a line
// may match.
class FileAttributor {
 public:
  FileAttributor(PatternsTask& task, MusterScratch& scratch, std::size_t read_bytes)
      : task_(task), muster_(*task.muster), scratch_(scratch), read_bytes_(std::max<std::size_t>(read_bytes, 1)) {}

  // Error::None also for a skipped file; OutOfMemory, and a file that could
  // not open for a shortage of descriptors (not the file's fault, and its
  // hits would be missing), end the worker.
  Error run(const CollectedFile& file) {
    const std::size_t mark = task_.hits.size();
    Error error = attributeFile(file);
    if (error == Error::None) return Error::None;
    task_.hits.resize(mark);
    if (isWalkShortage(error)) return error;
    spare(file.display_path, error);
    return Error::None;
  }

 private:
  Error attributeFile(const CollectedFile& file) {
    FileStat stat;
    Result<FileHandle> handle = FileHandle::openRegular(file.open_path, UINT64_MAX, true, &stat);
    if (!handle) return handle.error();
    // Bytes that arrive after the open are not this run's: a growing file
    // is read as far as it was when opened.
    std::uint64_t remaining = stat.size;
    // A buffer grown for a long line is kept for the files after it, which
    // are often as large, until a file that fits the read size or another
    // worker waits for the bytes.
    if (grant_.held() && (remaining <= read_bytes_ || task_.line_budget->contended())) {
      buffer_.shrink(read_bytes_);
      grant_.release();
    }
    std::size_t carry = 0;
    std::size_t limit = grant_.held() ? buffer_.capacity() : read_bytes_;  // what a piece may hold
    std::uint32_t line = 1;
    bool first = true;
    Error error = Error::None;
    while (error == Error::None) {
      if (carry == limit) {
        // One line longer than a piece: a cut there is no line end. The
        // line ends by the file's end, so the buffer need not pass it.
        limit = static_cast<std::size_t>(std::min<std::uint64_t>(2 * std::uint64_t{limit}, carry + remaining));
        grant_.growTo(limit);
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - carry, remaining));
      if (!buffer_.reserve(carry + want, limit)) {
        error = Error::OutOfMemory;
        break;
      }
      Result<std::size_t> got = readUpTo(*handle, std::span(buffer_.data() + carry, want));
      if (!got) {
        error = got.error();
        break;
      }
      remaining -= *got;
      const bool at_end = remaining == 0 || *got < want;
      const std::size_t filled = carry + *got;
      if (first) {
        first = false;
        if (filled == 0) break;
        if (std::memchr(buffer_.data(), 0, std::min(filled, kBinaryProbeBytes)) != nullptr) break;
      }
      std::size_t cut = filled;
      if (!at_end) {
        // The carried bytes hold no line end: only the new ones are looked at.
        const auto* last = static_cast<const std::uint8_t*>(memrchr(buffer_.data() + carry, '\n', *got));
        if (last == nullptr) {
          carry = filled;
          continue;
        }
        cut = static_cast<std::size_t>(last - buffer_.data()) + 1;
      }
      error = attributePiece(std::span(buffer_.data(), cut), file, line);
      carry = filled - cut;
      if (at_end) break;
      std::memmove(buffer_.data(), buffer_.data() + cut, carry);
    }
    return error;
  }

  // Whole lines (the last one may lack its '\n' at the file's end); `line`
  // is the number of the first and moves past the last.
  Error attributePiece(std::span<const std::uint8_t> piece, const CollectedFile& file, std::uint32_t& line) {
    // A piece past the read size is one long line, which the line road
    // scans no more often.
    if (one_pass_ && piece.size() <= read_bytes_) {
      line_hits_.clear();
      switch (attributeLines(muster_, piece, scratch_, tier_hits_, line_hits_, kOnePassHits)) {
        case OnePassOutcome::Done:
          return takeLineHits(file, line, linesIn(piece));
        case OnePassOutcome::OutOfMemory:
          return Error::OutOfMemory;
        case OnePassOutcome::TooManyHits:
          break;  // line by line, which keeps one line's patterns at a time
      }
    }
    if (!musterAdmits(muster_, piece, scratch_)) {
      line += linesIn(piece);
      return Error::None;
    }
    std::size_t start = 0;
    while (start < piece.size()) {
      const auto* nl = static_cast<const std::uint8_t*>(std::memchr(piece.data() + start, '\n', piece.size() - start));
      const std::size_t end = nl ? static_cast<std::size_t>(nl - piece.data()) : piece.size();
      ids_.clear();
      if (Error e = attributePatterns(muster_, piece.subspan(start, end - start), scratch_, ids_); e != Error::None)
        return e;
      try {
        for (std::uint32_t id : ids_) task_.hits.push_back(PatternHit{file.display_path, id, line});
      } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
      }
      ++line;
      start = end + 1;
    }
    return Error::None;
  }

  static std::uint32_t linesIn(std::span<const std::uint8_t> piece) {
    std::uint32_t lines = static_cast<std::uint32_t>(std::count(piece.begin(), piece.end(), std::uint8_t{'\n'}));
    if (!piece.empty() && piece.back() != '\n') ++lines;
    return lines;
  }

  // The rows of a piece attributed in one pass; `lines` moves `line` past it.
  Error takeLineHits(const CollectedFile& file, std::uint32_t& line, std::uint32_t lines) {
    try {
      for (const LineHit& hit : line_hits_) task_.hits.push_back(PatternHit{file.display_path, hit.pattern_id, line + hit.line});
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    line += lines;
    return Error::None;
  }

  PatternsTask& task_;
  const Muster& muster_;
  MusterScratch& scratch_;
  const std::size_t read_bytes_;
  // Declared before the buffer, so the buffer is freed before its bytes
  // are given back.
  LineGrant grant_{task_.line_budget};
  ReadBuffer buffer_;
  std::vector<std::uint32_t> ids_;
  const bool one_pass_ = musterAttributesInOnePass(muster_);
  std::vector<TierHit> tier_hits_;
  std::vector<LineHit> line_hits_;
};

}  // namespace

void patternsWorker(PatternsTask& task, const PatternsFileSource& next, std::size_t read_bytes) {
  Result<MusterScratch> scratch = makeMusterScratch(*task.muster);
  if (!scratch) {
    task.error = scratch.error();
    return;
  }
  FileAttributor attributor(task, *scratch, read_bytes);
  while (const CollectedFile* file = next()) {
    if (Error e = attributor.run(*file); e != Error::None) {
      task.error = e;
      return;
    }
  }
}

void patternsWorker(PatternsTask& task, std::size_t read_bytes) {
  std::size_t at = 0;
  patternsWorker(
      task,
      [&]() -> const CollectedFile* {
        while (at < task.slice.size()) {
          const std::uint32_t index = task.slice[at++];
          if (index < task.files.size()) return &task.files[index];
        }
        return nullptr;
      },
      read_bytes);
}

}  // namespace sorvik
