/*
 * Carries one directory through a parallel walk: openRootJob makes the first job, openWalkDir
 * opens a job's directory, listWalkDir fills a reusable DirListing and notes the ignore sources it
 * holds, and listedDirFrame picks an ignore frame from that presence. Open and listing failures go
 * into the caller's `skips`; the walk goes on.
 */
#include "corpus/parallel_walk.h"

#include "corpus/corpus_walk.h"
#include "platform/paths.h"

namespace sorvik {

Result<WalkDirJob> openRootJob(std::string_view root) {
  auto dir = Directory::open(root);
  if (!dir) return dir.error();
  // The root "." is keyed as "", and the root job carries its own open directory as `base`.
  return WalkDirJob{root == "." ? std::string() : std::string(root),
                    std::make_shared<Directory>(std::move(*dir)), rootDepthOf(root), nullptr, true};
}

std::shared_ptr<Directory> openWalkDir(WalkDirJob& job, std::vector<WalkSkip>& skips) {
  // A root is already open, so its directory is handed over, which leaves the job's `base` empty.
  if (job.is_root) return std::move(job.base);
  std::string_view name = job.rel_path;
  // Only the last component is opened, relative to the open parent: for "src/lib" that is "lib".
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dir = job.base->openChild(name);
  job.base.reset();  // the parent closes once its last waiting child is open
  if (!dir) {
    skips.push_back(WalkSkip{job.rel_path, dir.error()});
    return nullptr;
  }
  return std::make_shared<Directory>(std::move(*dir));
}

void listWalkDir(Directory& dir, const WalkDirJob& job, DirListing& out, std::vector<WalkSkip>& skips) {
  out.names.clear();
  out.entries.clear();
  out.present = DirIgnorePresence{};
  for (;;) {
    auto entry = dir.next();
    if (!entry) {
      skips.push_back(WalkSkip{job.rel_path.empty() ? std::string(".") : job.rel_path, entry.error()});
      return;
    }
    if (!*entry) return;
    const DirEntryView& e = **entry;
    if (e.kind != FileKind::Directory && e.kind != FileKind::File) continue;
    const bool is_file = e.kind == FileKind::File;
    if (e.name == ".git") out.present.git = true;
    if (is_file && e.name == ".gitignore") out.present.gitignore = true;
    if (is_file && e.name == ".ignore") out.present.ignore = true;
    if (is_file && e.name == ".vokaignore") out.present.vokaignore = true;
    out.entries.push_back(DirListing::Entry{out.names.size(), e.name.size(), !is_file});
    out.names += e.name;
  }
}

const IgnoreFrame* listedDirFrame(const IgnoreMatcher& matcher, IgnoreFrameStore& store, const WalkDirJob& job,
                                  const Directory& dir, DirIgnorePresence present) {
  // With no ignore source present the entries keep the parent's frame and no frame is pushed.
  if (!present.git && !present.gitignore && !present.ignore && !present.vokaignore) return job.frame;
  // A directory the matcher already loaded, under either spelling of its path, gets no second
  // frame.
  if (matcher.loaded_dirs.contains(job.rel_path) || matcher.loaded_dirs.contains(stripDotSlash(job.rel_path)))
    return job.frame;
  return pushIgnoreFrame(matcher, store, job.frame, dir, job.rel_path, present);
}

}  // namespace sorvik
