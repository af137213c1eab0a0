#include "service/kiln/corpus_roots.h"

#include <algorithm>
#include <unordered_map>

#include "corpus/corpus_walk.h"
#include "platform/dir_listing.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

constexpr std::size_t kNoRoot = SIZE_MAX;

// `path` is `dir` or lies below it (both canonical).
bool atOrBelow(std::string_view path, std::string_view dir) {
  if (dir == "/") return true;
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

// A root of serviceOpen must open as what it is: a directory, or a regular
// file (never a pipe or device, which the corpus does not read).
Error opensAsRoot(std::string_view root, const FileStat& st) {
  if (st.kind == FileKind::Directory) {
    auto dir = Directory::open(root);
    return dir ? Error::None : dir.error();
  }
  if (st.kind != FileKind::File) return Error::InvalidArgument;
  auto file = FileHandle::openRegular(root, UINT64_MAX);
  if (!file && file.error() == Error::Unsupported) return Error::InvalidArgument;  // replaced since
  return file ? Error::None : file.error();
}

// The root whose files `path` is spelled under (the longest spelled prefix,
// the lowest number among equals), and the rest of the path below it.
std::size_t rootOf(const CorpusRoots& roots, std::string_view path, std::string_view& below) {
  std::size_t best = kNoRoot;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < roots.spelled.size(); ++i) {
    const std::string_view s = roots.spelled[i];
    std::string_view rest;
    std::size_t length = s.size();
    if (s == ".") {
      if (path.empty() || path.front() == '/') continue;
      rest = path;
      length = 0;
    } else if (path == s) {
      rest = std::string_view();
    } else if (path.starts_with(s) && (s.back() == '/' || (path.size() > s.size() && path[s.size()] == '/'))) {
      rest = path.substr(s.back() == '/' ? s.size() : s.size() + 1);
    } else {
      continue;
    }
    if (best == kNoRoot || length > best_length) {
      best = i;
      best_length = length;
      below = rest;
    }
  }
  return best;
}

}  // namespace

Result<CorpusRoots> resolveCorpusRoots(std::span<const std::string_view> roots, bool strict) {
  CorpusRoots out;
  std::vector<bool> is_dir;
  for (std::string_view given : roots) {
    const std::string_view root = normalizeRoot(given);
    std::string canonical;
    bool dir = false;
    auto st = statPath(root);
    if (st) {
      dir = st->kind == FileKind::Directory;
      if (strict) SORVIK_TRY(opensAsRoot(root, *st));
      auto real = realPath(root);
      if (real) canonical = std::move(*real);
      else if (strict) return real.error();
    } else if (strict) {
      return st.error();
    }
    if (!canonical.empty() && std::find(out.canonical.begin(), out.canonical.end(), canonical) != out.canonical.end())
      continue;  // named already: its files would come twice
    out.given.emplace_back(given);
    out.spelled.emplace_back(root);
    out.canonical.push_back(std::move(canonical));
    is_dir.push_back(dir);
  }
  for (std::size_t i = 0; i < out.canonical.size() && !out.nested; ++i) {
    if (!is_dir[i] || out.canonical[i].empty()) continue;
    for (std::size_t j = 0; j < out.canonical.size(); ++j) {
      if (j != i && !out.canonical[j].empty() && atOrBelow(out.canonical[j], out.canonical[i])) {
        out.nested = true;
        break;
      }
    }
  }
  return out;
}

std::vector<std::string_view> rootViews(const CorpusRoots& roots) {
  return std::vector<std::string_view>(roots.given.begin(), roots.given.end());
}

std::vector<bool> repeatedFiles(const CorpusRoots& roots, std::size_t count,
                                const std::function<std::string_view(std::size_t)>& path) {
  std::vector<bool> repeated(count, false);
  if (!roots.nested) return repeated;
  struct Holder {
    std::size_t index;
    std::size_t root;
  };
  // The file's canonical path, from its root's and the path below it: the
  // walks follow no link below a root, so the two name the same file.
  std::unordered_map<std::string, Holder> holders;
  holders.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view below;
    const std::size_t root = rootOf(roots, path(i), below);
    if (root == kNoRoot || roots.canonical[root].empty()) continue;
    std::string key = roots.canonical[root];
    if (!below.empty()) {
      if (key.back() != '/') key += '/';
      key += below;
    }
    auto [it, first] = holders.try_emplace(std::move(key), Holder{i, root});
    if (first) continue;
    if (root < it->second.root) {
      repeated[it->second.index] = true;
      it->second = Holder{i, root};
    } else {
      repeated[i] = true;
    }
  }
  return repeated;
}

void keepEachFileOnce(const CorpusRoots& roots, std::vector<std::string>& paths) {
  if (!roots.nested) return;
  const std::vector<bool> repeated = repeatedFiles(roots, paths.size(), [&](std::size_t i) { return std::string_view(paths[i]); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (repeated[i]) continue;
    if (kept != i) paths[kept] = std::move(paths[i]);
    ++kept;
  }
  paths.resize(kept);
}

}  // namespace sorvik
