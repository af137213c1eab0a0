#include "artifacts/atlas_fold.h"

#include <algorithm>
#include <unordered_map>

#include "fingerprint/fingerprint_parallel.h"
#include "corpus/changed_files.h"
#include "corpus/corpus_walk.h"
#include "platform/fs.h"

namespace sorvik {

namespace {

// The artifact's keys in byte order, for prefix and membership questions.
class KnownKeys {
 public:
  explicit KnownKeys(std::span<const std::string_view> keys) : keys_(keys) {
    if (std::is_sorted(keys.begin(), keys.end())) return;
    sorted_.assign(keys.begin(), keys.end());
    std::sort(sorted_.begin(), sorted_.end());
    keys_ = sorted_;
  }
  bool contains(std::string_view key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }
  // Whether a key lies under the directory key.
  bool holdsUnder(const std::string& dir) const {
    if (dir.empty()) return !keys_.empty();
    const std::string prefix = dir + '/';
    auto it = std::lower_bound(keys_.begin(), keys_.end(), std::string_view(prefix));
    return it != keys_.end() && it->starts_with(prefix);
  }

 private:
  std::span<const std::string_view> keys_;
  std::vector<std::string_view> sorted_;
};

bool underAny(std::string_view key, const KeySet& dirs) {
  if (dirs.empty()) return false;
  for (std::size_t slash = key.rfind('/'); slash != std::string_view::npos && slash != 0;
       slash = key.rfind('/', slash - 1)) {
    if (dirs.contains(key.substr(0, slash))) return true;
  }
  return dirs.contains(std::string_view());
}

}  // namespace

Result<FoldSurvey> surveyChanges(const ProjectFrame& frame, std::span<const FramedRoot> roots, std::int64_t since,
                                 std::span<const std::string_view> known_keys) {
  std::vector<std::string_view> walk_roots;
  walk_roots.reserve(roots.size());
  for (const FramedRoot& root : roots) walk_roots.push_back(root.walk);
  FileSurvey walked = surveyFiles(walk_roots, since);
  // A survey that ran out of descriptors would drop the files it missed from
  // the answer, as if deleted.
  if (failed(walked.shortage)) return walked.shortage;

  // A file keeps its times when its directory is renamed or when a rule
  // that hid it goes: under a changed directory the artifact knows nothing
  // of, and under changed rules, the files it does not know are read.
  const KnownKeys known(known_keys);
  KeySet fresh_dirs, rule_dirs;
  for (const std::string& dir : walked.changed_dirs) {
    std::string key = keyFromCwd(frame, dir);
    if (!known.holdsUnder(key)) fresh_dirs.insert(std::move(key));
  }
  for (const std::string& dir : walked.rule_dirs) rule_dirs.insert(keyFromCwd(frame, dir));

  // From the project root a walk of "." prints every key as it is.
  const bool paths_are_keys = spellsKeysAsIs(roots);
  FoldSurvey survey;
  survey.notes = std::move(walked.notes);
  survey.present.reserve(walked.files.size());
  for (FileSurvey::File& file : walked.files) {
    std::string key = paths_are_keys ? file.path : keyFromCwd(frame, file.path);
    auto [at, added] = survey.present.insert(std::move(key));
    if (!added) continue;  // overlapping roots
    const bool read = file.changed || underAny(*at, fresh_dirs) ||
                      (underAny(*at, rule_dirs) && !known.contains(*at));
    if (!read) continue;
    survey.changed.push_back(std::move(file.path));
    survey.changed_keys.push_back(*at);
  }
  return survey;
}

std::optional<std::string> readFoldText(std::string_view path) {
  auto text = readWholeFile(path, kMaxCorpusFileBytes);
  if (!text || text->empty() || looksBinary(*text)) return std::nullopt;
  return std::move(*text);
}

Result<AtlasRows> foldChangedIntoAtlas(Atlas& atlas, const ProjectFrame& frame,
                                       std::span<const FramedRoot> roots) {
  // An atlas whose fingerprints were taken by an earlier fold has none left.
  if (atlas.sketches.size() != atlas.paths.size() || atlas.silhouettes.size() != atlas.paths.size())
    return Error::Corrupt;
  auto survey = surveyChanges(frame, roots, atlas.built_ns, atlas.paths);
  if (!survey) return survey.error();

  AtlasRows rows;
  rows.paths = atlas.paths;
  rows.sketches = std::move(atlas.sketches);
  rows.silhouettes = std::move(atlas.silhouettes);

  const std::size_t atlas_rows = rows.paths.size();
  std::vector<bool> drop(atlas_rows, false);
  for (std::size_t i = 0; i < atlas_rows; ++i)
    if (keyUnderAny(rows.paths[i], roots) && !survey->present.contains(rows.paths[i])) drop[i] = true;

  std::unordered_map<std::string_view, std::uint32_t> row_of;
  if (!survey->changed.empty()) {
    row_of.reserve(atlas_rows);
    for (std::size_t i = 0; i < atlas_rows; ++i) row_of[rows.paths[i]] = static_cast<std::uint32_t>(i);
  }

  struct Queued {
    std::string text;
    std::string_view key;
    std::optional<std::uint32_t> row;
  };
  std::vector<Queued> queue;
  for (std::size_t k = 0; k < survey->changed.size(); ++k) {
    std::string_view key = survey->changed_keys[k];
    std::optional<std::uint32_t> row;
    if (auto it = row_of.find(key); it != row_of.end()) row = it->second;
    auto text = readFoldText(survey->changed[k]);
    if (!text) {
      if (row) drop[*row] = true;
      continue;
    }
    queue.push_back(Queued{std::move(*text), key, row});
  }

  if (!queue.empty()) {
    std::vector<std::string_view> texts;
    texts.reserve(queue.size());
    for (const Queued& q : queue) texts.push_back(q.text);
    std::vector<ByteSketch> sketches(queue.size());
    std::vector<Silhouette> silhouettes(queue.size());
    if (computeSketchesParallel(texts, sketches) != 0) return Error::Corrupt;
    if (computeSilhouettesParallel(texts, silhouettes) != 0) return Error::Corrupt;
    rows.refreshed = queue.size();
    for (std::size_t q = 0; q < queue.size(); ++q) {
      if (queue[q].row) {
        rows.sketches[*queue[q].row] = sketches[q];
        rows.silhouettes[*queue[q].row] = silhouettes[q];
      } else {
        rows.paths.push_back(rows.owned_paths.emplace_back(queue[q].key));
        rows.sketches.push_back(sketches[q]);
        rows.silhouettes.push_back(silhouettes[q]);
      }
    }
  }

  // One pass keeps the order of the rows that stay.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.paths.size(); ++i) {
    if (i < atlas_rows && drop[i]) continue;
    if (kept != i) {
      rows.paths[kept] = rows.paths[i];
      rows.sketches[kept] = rows.sketches[i];
      rows.silhouettes[kept] = rows.silhouettes[i];
    }
    ++kept;
  }
  rows.paths.resize(kept);
  rows.sketches.resize(kept);
  rows.silhouettes.resize(kept);
  rows.notes = std::move(survey->notes);
  return rows;
}

}  // namespace sorvik
