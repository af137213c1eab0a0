#include "cli/index_verb.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/display_text.h"
#include "artifacts/atlas_file.h"
#include "fingerprint/fingerprint_parallel.h"
#include "persist/artifact_in_the_way.h"
#include "persist/persistence.h"
#include "persist/state_dir_file.h"
#include "codex/shelf_build.h"
#include "codex/shelf_file.h"
#include "platform/parallel_array.h"
#include "platform/threads.h"
#include "corpus/corpus_load.h"
#include "corpus/function_units.h"
#include "platform/paths.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "config/diagnostics.h"
#include "output/output.h"
#include "cli/process_exit.h"
#include "config/state_dir.h"
#include "cli/scope_exits.h"
#include "cli/usage_errors.h"
#include "platform/number_text.h"
#include "output/json_row.h"

namespace sorvik {
namespace {

constexpr std::size_t kPathBuffer = 4096;

[[noreturn]] void failIndexUsage() { failUsage("usage: sorvik index [--shelf]"); }

[[noreturn]] void refuseNotAProject() {
  char buffer[kPathBuffer];
  auto here = canonicalPath(".", buffer);
  std::string dir = here ? std::string(*here) : std::string("this directory");
  std::string text = "sorvik: index — " + displayText(dir) +
                     " is not a project, and a corpus rooted here has no edge (it would be the whole machine)\n"
                     "sorvik: try   — cd into the directory you mean and run `sorvik index` there; the read verbs "
                     "work here either way\n";
  writeDiagnostic(text);
  exitAfterFlush(2);
}

// Refuses to write artifacts through a state directory that a repository
// can ship as a link to anywhere on the machine.
[[noreturn]] void refuseStateDirLink(std::string_view target) {
  char buffer[kPathBuffer];
  auto root = canonicalPath(projectRoot(), buffer);
  std::string text = "sorvik: index — the state directory " + findStateDir() + " links outside the project " +
                     displayText(root ? *root : std::string_view(projectRoot())) +
                     (target.empty() ? std::string() : " (to " + displayText(target) + ")") +
                     "; nothing was written\n"
                     "sorvik: note: remove the link, or set VOKA_DIR to choose where the artifacts go\n";
  writeDiagnostic(text);
  exitAfterFlush(2);
}

// Nothing can be saved inside a file; saying which save failed would hide
// what to do about it.
[[noreturn]] void refuseStateDirFile(const StateDirFile& dir) {
  writeDiagnostic("sorvik: index — " + stateDirIsAFileText(dir) + "; nothing was written\n" +
                  std::string(stateDirIsAFileNote(dir)) + "\n");
  exitAfterFlush(2);
}

// A directory where an artifact goes is the user's: no save can replace it,
// and nothing here removes it. The artifacts saved before it stay, as after
// any failed save; the remedy repeats the run the user asked for.
[[noreturn]] void refuseArtifactPathDirectory(std::string_view path, std::string_view noun,
                                              std::string_view unwritten, bool shelf_wanted) {
  writeDiagnostic("sorvik: index — " + artifactPathIsADirectoryText(path, noun) + "; " + std::string(unwritten) +
                  "\n" +
                  artifactPathIsADirectoryNote(shelf_wanted ? "run `sorvik index --shelf`" : "run `sorvik index`") +
                  "\n");
  exitAfterFlush(2);
}

// A failed save names the file it was writing, in the form of the other
// file errors.
[[noreturn]] void failSave(std::string_view path, Error error) {
  writeDiagnostic("sorvik: cannot write " + displayText(path) + ": " + std::string(errorName(error)) + "\n");
  exitAfterFlush(2);
}

// A root made absolute where the user stood, whatever its length: its
// canonical form, else its lexical one.
std::string absoluteRoot(std::string_view root) {
  std::string buffer(kLongPathBufferBytes, '\0');
  if (auto canonical = canonicalPath(root, buffer)) return std::string(*canonical);
  if (isAbsolutePath(root)) return std::string(root);
  auto cwd = currentDirectory();
  if (!cwd) return std::string(root);
  return foldPathComponents(*cwd == "/" ? std::string() : std::move(*cwd), root);
}

double msSince(std::uint64_t start) { return msBetween(start, monotonicNs()); }

std::string fixed(double value, int decimals) {
  std::string out;
  appendFixed(out, value, decimals);
  return out;
}

double mibOf(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

struct SummaryField {
  std::string_view key;
  std::string text;  // already formatted
  bool is_string = false;
};

// One artifact summary: a JSON object when VOKA_TRACE_FORMAT asks for JSON,
// else the text line.
void writeSummary(std::string_view artifact, std::initializer_list<SummaryField> fields, std::string text_line) {
  if (traceRecordsJson(false)) {
    std::string json;
    JsonRow row(json);
    row.text("artifact", artifact);
    for (const SummaryField& field : fields) {
      if (field.is_string)
        row.text(field.key, field.text);
      else
        row.raw(field.key, field.text);
    }
    row.end();
    writeDiagnostic(json);
  } else {
    writeDiagnostic(text_line + "\n");
  }
}

std::string decimal(std::uint64_t n) {
  std::string out;
  appendUnsignedDecimal(out, n);
  return out;
}

// A declined artifact ends the run; each artifact the run would still have
// built says it was skipped, so no request goes unanswered.
void noteSkippedAfter(std::string_view declined, bool frag_left, bool shelf_wanted) {
  std::string notes;
  if (frag_left) noteArtifactSkipped(notes, "frag", declined);
  if (shelf_wanted) noteArtifactSkipped(notes, "shelf", declined);
  writeDiagnostic(notes);
}

}  // namespace

Error runIndex(VerbArgs args) {
  for (std::string_view arg : args)
    if (arg != "--shelf") failIndexUsage();
  bool shelf_wanted = !args.empty();

  // A removed current directory has no edge either, but its own error says
  // what happened.
  exitIfImplicitRootsGone();
  if (!stateDirClimbLimit().has_edge) refuseNotAProject();

  std::uint64_t start = monotonicNs();
  std::int64_t built_ns = wallClockNs();

  auto resolved = resolveCorpusRoots();
  if (!resolved) return resolved.error();

  // Absolute while the current directory is still the user's.
  std::vector<std::string> absolute;
  for (const std::string& root : *resolved) absolute.push_back(absoluteRoot(root));

  std::string state_dir = findStateDir();
  if (state_dir != ".voka") {
    std::string project = state_dir.substr(0, state_dir.size() - 5);
    if (!failed(setCurrentDirectory(project))) resetStateDirCaches();
  }

  if (auto target = stateDirLinkOutsideProject()) refuseStateDirLink(*target);
  if (auto dir = stateDirThatIsAFile()) refuseStateDirFile(*dir);
  // Before the corpus is read: the atlas is the first save, so nothing
  // would be written.
  if (artifactPathIsADirectory(atlasPath()))
    refuseArtifactPathDirectory(atlasPath(), "an atlas", "nothing was written", shelf_wanted);

  // Saves an earlier run left unfinished go; what a live save is writing
  // counts as spent.
  const std::string_view artifact_magics[] = {kAtlasMagic, kFragmentIndexMagic, kShelfMagic};
  const std::uint64_t unfinished = sweepUnfinishedSaves(stateDirInEffect(), artifact_magics).remaining_bytes;

  std::vector<std::string> roots;
  for (const std::string& root : absolute) {
    std::string relative(relativeToCwd(root));
    roots.push_back(relative.empty() ? std::string(".") : relative);
  }
  std::vector<std::string_view> root_views(roots.begin(), roots.end());

  auto loaded = loadCorpus(root_views);
  if (!loaded) return loaded.error();
  LoadedCorpus& corpus = *loaded;
  // An artifact answers every later run: one built from a walk that missed
  // files for a reason of this run's own would answer them all wrong.
  if (failed(corpus.walk_fault)) return corpus.walk_fault;
  const std::size_t files = corpus.paths.size();

  // The fragment index reads only the texts: it is built and encoded beside
  // the atlas, and the silhouettes beside the sketches, each from its own
  // queue of work.
  std::uint64_t frag_start = monotonicNs();
  std::uint64_t frag_end = 0;
  FragmentSet fragments;
  std::string frag;
  auto buildFragmentSet = [&] {
    fragments = buildFragments(corpus.texts, corpus.paths);
    frag = encodeFragmentIndex(built_ns, fragments.paths, fragments.file_ids, fragments.ranges,
                               fragments.silhouettes, root_views);
    frag_end = monotonicNs();
  };
  Thread fragment_builder = Thread::start(buildFragmentSet);
  if (!fragment_builder.joinable()) buildFragmentSet();

  // A few kilobytes a file: zeroed on every core, not on this thread alone.
  std::optional<ParallelArray<ByteSketch>> sketches(std::in_place, files);
  std::optional<ParallelArray<Silhouette>> silhouettes(std::in_place, files);
  std::uint64_t silhouette_failures = 0;
  auto silhouettesOfAll = [&] {
    silhouette_failures = computeSilhouettesParallel(corpus.texts, silhouettes->span());
  };
  Thread silhouette_builder = Thread::start(silhouettesOfAll);
  if (!silhouette_builder.joinable()) silhouettesOfAll();
  if (std::uint64_t failures = computeSketchesParallel(corpus.texts, sketches->span()))
    warnFingerprintFailures(failures);
  silhouette_builder.join();
  if (silhouette_failures != 0) warnFingerprintFailures(silhouette_failures);

  std::string atlas = encodeAtlas(built_ns, corpus.paths, root_views, sketches->span(), silhouettes->span());
  if (!fitsDiskAllowance("atlas", atlas.size(), unfinished)) {
    noteSkippedAfter("atlas", true, shelf_wanted);
    return Error::None;
  }
  if (Error error = atomicSave(atlasPath(), atlas); failed(error)) failSave(atlasPath(), error);
  {
    double ms = msSince(start);
    std::string path(atlasPath());
    writeSummary("atlas",
                 {{"files", decimal(files)},
                  {"corpus_mib", fixed(mibOf(corpus.total_bytes), 1)},
                  {"atlas_mib", fixed(mibOf(atlas.size()), 1)},
                  {"ms", fixed(ms, 0)},
                  {"path", path, true}},
                 "atlas: " + decimal(files) + " files · " + fixed(mibOf(corpus.total_bytes), 1) + " MiB corpus → " +
                     fixed(mibOf(atlas.size()), 1) + " MiB atlas · " + fixed(ms, 0) + " ms → " + displayText(path));
  }
  sketches.reset();
  silhouettes.reset();

  fragment_builder.join();
  // Its time is its own build's and what follows it here.
  frag_start = monotonicNs() - (frag_end - frag_start);
  if (!fitsDiskAllowance("frag", frag.size(), unfinished + atlas.size())) {
    noteSkippedAfter("frag", false, shelf_wanted);
    return Error::None;
  }
  if (artifactPathIsADirectory(fragmentIndexPath()))
    refuseArtifactPathDirectory(fragmentIndexPath(), "a fragment index", "the fragment index was not written",
                                shelf_wanted);
  if (Error error = atomicSave(fragmentIndexPath(), frag); failed(error)) failSave(fragmentIndexPath(), error);
  {
    double ms = msSince(frag_start);
    std::string path(fragmentIndexPath());
    std::uint64_t count = fragments.file_ids.size();
    writeSummary("frag",
                 {{"fragments", decimal(count)},
                  {"frag_mib", fixed(mibOf(frag.size()), 1)},
                  {"ms", fixed(ms, 0)},
                  {"path", path, true}},
                 "frag:  " + decimal(count) + " fragment(s) → " + fixed(mibOf(frag.size()), 1) + " MiB · " +
                     fixed(ms, 0) + " ms → " + displayText(path));
  }

  if (!shelf_wanted) return Error::None;
  // The corpus size stands in for the shelf, which exists only after the build.
  if (!fitsDiskAllowance("shelf", corpus.total_bytes, unfinished + atlas.size() + frag.size())) return Error::None;
  // Before the build, the longest step of the run.
  if (artifactPathIsADirectory(codexShelfPath()))
    refuseArtifactPathDirectory(codexShelfPath(), "a codex shelf", "the codex shelf was not written", shelf_wanted);
  std::uint64_t shelf_start = monotonicNs();
  auto shelf = buildCodexShelf(corpus.texts, corpus.paths, built_ns);
  if (!shelf) {
    // The build's only file work is its save: every error but its own
    // names the file it was writing.
    const Error error = shelf.error();
    if (error == Error::OutOfMemory || error == Error::Oversized || error == Error::Corrupt) return error;
    failSave(codexShelfPath(), error);
  }
  double ms = msSince(shelf_start);
  std::string path(codexShelfPath());
  std::string shelf_mib = fixed(mibOf(shelf->file_bytes), 1);
  std::string bits = fixed(shelf->bits_per_char, 2);
  writeSummary("shelf", {{"shelf_mib", shelf_mib}, {"bits_per_char", bits}, {"ms", fixed(ms, 0)}, {"path", path, true}},
               "shelf: " + shelf_mib + " MiB (" + bits + " bits/char) · " + fixed(ms, 0) + " ms → " + displayText(path));
  return Error::None;
}

}  // namespace sorvik
