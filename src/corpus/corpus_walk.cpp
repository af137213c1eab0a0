/*
 * Decides which directories a corpus walk enters and which files it admits, reads an admitted
 * file's bytes into a TextArena, and implements the serial load. CorpusWalker keeps a stack of
 * open directories, where each frame records how many bytes of rel_ name it. nextCorpusFile reads
 * from the top frame, opens admitted subdirectories relative to their parent and pushes them, and
 * pops a frame at the end of its listing or when the listing fails. loadCorpusSerial walks each
 * root in turn, reads each entry with readCorpusText, collects skips from walkSkips, and sorts the
 * result by path.
 */
#include "corpus/corpus_walk.h"

#include <array>
#include <cstring>

#include "corpus/ignore_matcher.h"
#include "platform/paths.h"
#include "config/diagnostics.h"
#include "config/skip_list.h"

namespace sorvik {
namespace {

// Ordered by length; kPruneStart[L - 3] is the first name of length L.
constexpr std::array<std::string_view, 36> kPruneList = {
    ".hg", "out",
    ".svn", "dist", "venv", "Pods", ".git",
    ".voka", "build", ".next", ".idea", ".venv",
    ".cache", "target", ".build", "vendor", ".turbo", ".local",
    ".github", ".vscode", ".cursor", "zig-out", "zig-pkg",
    ".swiftpm", "coverage",
    ".zig-cache", "dist-types",
    ".ruff_cache", ".mypy_cache", "__pycache__", "DerivedData", ".pnpm-store",
    "node_modules",
    ".pytest_cache", "site-packages", ".parcel-cache",
};
constexpr std::array<std::uint8_t, 11> kPruneStart = {0, 2, 7, 12, 18, 23, 25, 25, 27, 32, 33};

// Each stream read asks for 64 KiB.
constexpr std::size_t kStreamRequestBytes = 65'536;

// Reads until `out` is full, the end of the file, or an error.
Result<std::size_t> readFully(FileHandle& file, char* out, std::size_t want) {
  // Loops over short reads and returns fewer than `want` bytes only at end of file; an error
  // discards the count.
  std::size_t done = 0;
  while (done < want) {
    auto n = file.read(std::span<char>(out + done, want - done));
    if (!n) return n.error();
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

// A file that reports size 0 may still have content: read it as a stream.
Result<std::optional<std::string_view>> readStreamText(FileHandle& file, TextArena& arena) {
  // Grows the buffer by 64 KiB per read and trims it to what arrived. Reads of 65536, then 10,
  // then 0 bytes leave 65546 bytes.
  std::string bytes;
  for (;;) {
    std::size_t had = bytes.size();
    bytes.resize(had + kStreamRequestBytes);
    auto n = file.read(std::span<char>(bytes.data() + had, kStreamRequestBytes));
    // A read error skips the file instead of failing the load.
    if (!n) return std::optional<std::string_view>();
    bytes.resize(had + *n);
    // Checked after every chunk, so a stream that never ends stops once it passes the cap.
    if (bytes.size() > kMaxCorpusFileBytes) return std::optional<std::string_view>();
    if (*n == 0) break;
  }
  if (bytes.empty() || looksBinary(bytes)) return std::optional<std::string_view>();
  auto copy = arena.copy(bytes);
  if (!copy) return Error::OutOfMemory;
  return std::optional<std::string_view>(*copy);
}

}  // namespace

bool isPrunedDirName(std::string_view name) {
  // Names outside this length range cannot be in the list, and the check keeps the kPruneStart
  // index in range.
  if (name.size() < 3 || name.size() > 13) return false;
  // Starts at the first name of this length and stops at the first name of another length, so only
  // names of equal length are compared.
  for (std::size_t i = kPruneStart[name.size() - 3];
       i < kPruneList.size() && kPruneList[i].size() == name.size(); ++i) {
    if (kPruneList[i] == name) return true;
  }
  return false;
}

bool looksBinary(std::string_view bytes) {
  // Only the probe window counts; a NUL byte beyond it does not mark the text as binary.
  std::size_t n = bytes.size() < kBinaryProbeBytes ? bytes.size() : kBinaryProbeBytes;
  return std::memchr(bytes.data(), 0, n) != nullptr;
}

std::string_view normalizeRoot(std::string_view root) {
  root = normalizePathArg(root);
  if (root.empty()) return ".";
  return root;
}

std::vector<std::string_view> normalizeRoots(std::span<const std::string_view> roots) {
  std::vector<std::string_view> out;
  out.reserve(roots.size());
  for (std::string_view root : roots) out.push_back(normalizeRoot(root));
  return out;
}

std::uint64_t rootDepthOf(std::string_view root) {
  while (root.size() >= 2 && root.substr(0, 2) == "./") root.remove_prefix(2);
  if (root.empty() || root == ".") return 0;
  std::uint64_t depth = 1;
  for (char c : root) depth += c == '/';
  return depth;
}

std::string childPath(std::string_view dir, std::string_view name) {
  // childPath("src", "x") is "src/x", and childPath("/", "x") is "/x".
  if (dir.empty() || dir == ".") return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (dir.back() != '/') out += '/';
  out += name;
  return out;
}

Result<std::optional<std::string_view>> readCorpusText(const Directory& dir,
                                                       std::string_view name,
                                                       TextArena& arena) {
  // An empty optional means "not admitted", which is distinct from an error.
  const std::optional<std::string_view> skip;
  auto file = dir.openFile(name);
  if (!file) {
    // Only a shortage propagates; any other open failure just skips the file.
    if (isWalkShortage(file.error())) return file.error();
    return skip;
  }
  auto st = file->stat();
  if (!st || st->kind != FileKind::File) return skip;
  if (st->size > kMaxCorpusFileBytes) return skip;
  // A reported size of 0 does not prove the file is empty, so its content is read as a stream.
  if (st->size == 0) return readStreamText(*file, arena);

  // The head decides on binary before anything is allocated.
  std::array<char, kBinaryProbeBytes> head;
  // A 100-byte file gives want 100; a 1 MiB file gives want 8192.
  std::size_t want = st->size < head.size() ? st->size : head.size();
  auto got = readFully(*file, head.data(), want);
  // Nothing read means the file is empty by now, so it is skipped.
  if (!got || *got == 0) return skip;
  if (std::memchr(head.data(), 0, *got) != nullptr) return skip;

  char* text = arena.allocate(st->size);
  if (!text) return Error::OutOfMemory;
  std::memcpy(text, head.data(), *got);
  std::size_t total = *got;
  // A head shorter than `want` means the file ended early, so there is no rest to read. For
  // example, with a stat size of 10000, the head gets 8192, which equals `want`, and the remaining
  // 1808 bytes are read next. Bytes beyond the stat size are never read.
  if (*got == want) {
    auto rest = readFully(*file, text + total, st->size - total);
    // A failed read leaves a partial text: the file is skipped, never kept torn.
    if (!rest) return skip;
    total += *rest;
  }
  // Shorter than the size seen when the file shrank meanwhile.
  return std::optional<std::string_view>(std::string_view(text, total));
}

CorpusWalker::CorpusWalker() = default;
CorpusWalker::CorpusWalker(CorpusWalker&&) noexcept = default;
CorpusWalker& CorpusWalker::operator=(CorpusWalker&&) noexcept = default;
CorpusWalker::~CorpusWalker() = default;

Result<CorpusWalker> openCorpusWalker(std::string_view root,
                                      std::span<const std::string_view> roots) {
  auto dir = Directory::open(root);
  if (!dir) return dir.error();
  CorpusWalker walker;
  // The root frame's prefix_len is 0, so entry names start at the beginning of rel_.
  walker.stack_.push_back(CorpusWalker::Frame{std::move(*dir), 0});
  walker.root_ = root;
  walker.matcher_ = std::make_unique<IgnoreMatcher>(buildIgnoreMatcher(WalkOptions{}, roots));
  walker.matcher_->root_depth = rootDepthOf(root);
  // The root's own ignore files are loaded before its first entry, so they already apply to its
  // children.
  loadDirIgnoreFiles(*walker.matcher_, root, stripDotSlash(root));
  return walker;
}

Result<std::optional<CorpusEntry>> nextCorpusFile(CorpusWalker& walker) {
  auto& stack = walker.stack_;
  std::string& rel = walker.rel_;
  while (!stack.empty()) {
    CorpusWalker::Frame& top = stack.back();
    // `top` is fetched again on every pass, because the push_back below can reallocate the stack.
    auto entry = top.dir.next();
    if (!entry) {
      // The parallel load keeps what a failed listing gave; so does this walk.
      std::string dir_path = top.prefix_len == 0
                                 ? walker.root_
                                 : childPath(walker.root_, rel.substr(0, top.prefix_len - 1));
      walker.skipped_.push_back(WalkSkip{std::move(dir_path), entry.error()});
      stack.pop_back();
      continue;
    }
    if (!*entry) {
      stack.pop_back();
      continue;
    }
    FileKind kind = (*entry)->kind;
    // Any kind other than a plain file or a directory is passed over.
    if (kind != FileKind::File && kind != FileKind::Directory) continue;
    // rel_ is cut back to this frame's prefix before the name is added, so `name` is a view into
    // rel_ and is valid only until the next call.
    rel.resize(top.prefix_len);
    rel += (*entry)->name;
    std::string_view name(rel.data() + top.prefix_len, rel.size() - top.prefix_len);
    std::string path = childPath(walker.root_, rel);
    if (kind == FileKind::File) {
      if (isIgnored(*walker.matcher_, path, false, name)) continue;
      return std::optional<CorpusEntry>(CorpusEntry{std::move(path), &top.dir, name});
    }
    if (isPrunedDirName(name)) continue;
    auto skipped = skipsDirectory(walker.matcher_->options.skip_list, name);
    if (!skipped) return skipped.error();
    if (*skipped || isIgnored(*walker.matcher_, path, true, name)) continue;
    // Opened relative to its parent, so depth is not bounded by the longest
    // path the system accepts.
    auto child = top.dir.openChild(name);
    // A shortage is returned; any other failure is noted and the subdirectory skipped.
    if (!child) {
      if (isWalkShortage(child.error())) return child.error();
      walker.skipped_.push_back(WalkSkip{std::move(path), child.error()});
      continue;
    }
    loadDirIgnoreFiles(*walker.matcher_, *child, path);
    // The trailing '/' is included in the child's prefix_len, so the child's entries append
    // directly.
    rel += '/';
    stack.push_back(CorpusWalker::Frame{std::move(*child), rel.size()});
  }
  return std::optional<CorpusEntry>();
}

void closeCorpusWalker(CorpusWalker& walker) {
  // skipped_ is kept, so walkSkips still answers after the walker is closed.
  walker.stack_.clear();
  walker.matcher_.reset();
}

std::vector<WalkSkip>& walkSkips(CorpusWalker& walker) {
  // Moved out and cleared, so a second call does not add the unread ignore files twice.
  if (walker.matcher_) {
    for (WalkSkip& skip : walker.matcher_->unread_files) walker.skipped_.push_back(std::move(skip));
    walker.matcher_->unread_files.clear();
  }
  return walker.skipped_;
}

// Every root's texts and paths go into the corpus's single arena, and each walker's matcher is
// built over all the roots.
Result<LoadedCorpus> loadCorpusSerial(std::span<const std::string_view> roots) {
  std::vector<std::string_view> normalized = normalizeRoots(roots);
  LoadedCorpus corpus;
  std::vector<WalkSkip> skips;
  for (std::string_view root : normalized) {
    auto walker = openCorpusWalker(root, normalized);
    if (!walker) {
      // A shortage ends the load; any other failure to open a root gets a skip line and the root
      // is passed over.
      if (isWalkShortage(walker.error())) return walker.error();
      writeRootSkipLine(root, walker.error());
      continue;
    }
    for (;;) {
      auto entry = nextCorpusFile(*walker);
      // Any walk or read error ends the whole load, with no partial corpus.
      if (!entry) return entry.error();
      if (!*entry) break;
      auto text = readCorpusText(*(*entry)->dir, (*entry)->name, corpus.arena);
      if (!text) return text.error();
      if (!*text) continue;
      auto path = corpus.arena.copy((*entry)->path);
      if (!path) return Error::OutOfMemory;
      corpus.texts.push_back(**text);
      corpus.paths.push_back(*path);
      corpus.total_bytes += (*text)->size();
    }
    for (WalkSkip& skip : walkSkips(*walker)) skips.push_back(std::move(skip));
  }
  // A shortage recorded only as a skip still fails the load, matching the parallel attempt.
  if (Error shortage = firstWalkShortage(skips); failed(shortage)) return shortage;
  corpus.walk_fault = firstForeignSkip(skips);
  warnWalkSkips(skips);
  // Walk order is the listing's; path order is what every load answers.
  sortCorpusByPath(corpus);
  return corpus;
}

void writeRootSkipLine(std::string_view root, Error error) {
  // Nothing is written unless diagnostics are on.
  if (!diagnosticsOn()) return;
  std::string line;
  writeSkipLine(line, root, errorName(error));
  writeDiagnostic(line);
}

}  // namespace sorvik
