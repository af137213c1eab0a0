// Corpus admission, shared by every corpus walk, and the serial walk: which
// directories a walk enters (not pruned, not on the skip list, not ignored,
// not hidden) and which files join the corpus (plain, not ignored, not
// hidden, 1 byte to 4 MiB less one, not binary).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/corpus_load.h"
#include "corpus/walk_warnings.h"
#include "platform/dir_listing.h"
#include "platform/result.h"

namespace sorvik {

struct IgnoreMatcher;

// Largest admitted text: 4 MiB less one byte.
inline constexpr std::uint64_t kMaxCorpusFileBytes = 4'194'303;
// How far the binary test looks.
inline constexpr std::size_t kBinaryProbeBytes = 8'192;

// Version-control, build and cache directories no corpus walk enters
// (exact, case-sensitive names).
bool isPrunedDirName(std::string_view name);
// A NUL byte within the first 8 KiB.
bool looksBinary(std::string_view bytes);

// The one form of a root every walker uses: normalizePathArg's, with empty
// becoming ".". So "src/", "./src", "src/." and "src" walk alike, and ".//"
// is the current directory, never "/".
std::string_view normalizeRoot(std::string_view root);
std::vector<std::string_view> normalizeRoots(std::span<const std::string_view> roots);
// Components of a root for the ignore rules' minimum depth: leading "./"
// pairs dropped; empty or "." counts 0, else 1 + the number of '/'.
std::uint64_t rootDepthOf(std::string_view root);
// dir + '/' + name; the name alone when dir is empty or "."; no doubled '/'
// after a root of "/".
std::string childPath(std::string_view dir, std::string_view name);

// An admitted file of the serial walk; `dir` and `name` are valid until the
// next call on the walker.
struct CorpusEntry {
  std::string path;
  const Directory* dir = nullptr;
  std::string_view name;
};

// The serial walker over one root: depth-first, pre-order, in listing order.
class CorpusWalker {
 public:
  CorpusWalker();
  CorpusWalker(CorpusWalker&&) noexcept;
  CorpusWalker& operator=(CorpusWalker&&) noexcept;
  ~CorpusWalker();

 private:
  friend Result<CorpusWalker> openCorpusWalker(std::string_view root,
                                               std::span<const std::string_view> roots);
  friend Result<std::optional<CorpusEntry>> nextCorpusFile(CorpusWalker& walker);
  friend void closeCorpusWalker(CorpusWalker& walker);
  friend std::vector<WalkSkip>& walkSkips(CorpusWalker& walker);

  struct Frame {
    Directory dir;
    std::size_t prefix_len = 0;  // bytes of `rel_` that name this directory
  };
  std::vector<Frame> stack_;
  std::string rel_;   // relative path of the current entry
  std::string root_;  // as given (normalised by the loads)
  std::unique_ptr<IgnoreMatcher> matcher_;
  std::vector<WalkSkip> skipped_;  // directories passed over, in walk order
};

// Opens `root` and builds the walk's ignore matcher over all `roots`.
Result<CorpusWalker> openCorpusWalker(std::string_view root,
                                      std::span<const std::string_view> roots);
// The next admitted file (size and content not yet tested), or nothing at
// the end. A subdirectory that cannot be opened, or whose listing fails, is
// passed over and noted in walkSkips (a failed listing keeps the entries
// already returned); a subdirectory that cannot be opened for a shortage of
// descriptors or memory, and exhausted memory, are returned.
Result<std::optional<CorpusEntry>> nextCorpusFile(CorpusWalker& walker);
void closeCorpusWalker(CorpusWalker& walker);
// The directories the walk has passed over so far and the ignore files it
// could not read; the caller decides whether to warn.
std::vector<WalkSkip>& walkSkips(CorpusWalker& walker);

// Reads an admitted entry's text: a plain file of 1 to 4,194,303 bytes with
// no NUL byte in its first 8 KiB. Nothing for every file that fails that or
// cannot be read; an error only when the arena is exhausted (OutOfMemory) or
// the file could not open for a shortage of descriptors or memory
// (isWalkShortage).
Result<std::optional<std::string_view>> readCorpusText(const Directory& dir,
                                                       std::string_view name,
                                                       TextArena& arena);

// The serial load: roots in order, each walked depth-first, the result then
// sorted by path as the parallel load's is; a root that cannot be opened gets
// the skip line "  skip <root>: <ErrorName>" and is passed over; a
// subdirectory passed over is warned about once the load is done
// (warnWalkSkips); any other walk error ends the load.
Result<LoadedCorpus> loadCorpusSerial(std::span<const std::string_view> roots);

// The skip line for a root a load cannot walk.
void writeRootSkipLine(std::string_view root, Error error);

}  // namespace sorvik
