/*
 * Turns a run's flags into admission settings and gives each admitted unit of a scope a byte
 * sketch. gatherByteSketches admits units as the shapes channel would and takes each unit's text,
 * cut to its range. The text is a loaded corpus text when one exists, else one cached read per
 * path. It sketches the texts in parallel and stores the sketches by unit index in the scope.
 * readUnitFile rejects special files and maps the size limit to its own error.
 */
#include "kinship/byte_phase.h"

#include <deque>
#include <unordered_map>

#include "fingerprint/fingerprint_parallel.h"
#include "platform/paths.h"
#include "platform/fs.h"

namespace sorvik {

AdmissionSettings admissionSettingsFor(const KinshipOptions& options) {
  AdmissionSettings settings;
  settings.max_distance = options.max_distance;
  settings.min_echo = options.min_echo;
  settings.min_lines = effectiveMinLines(options);
  settings.min_size = options.min_size;
  settings.min_mass = options.min_mass;
  settings.channel = options.channel;
  settings.shape = options.shape;
  settings.include_generated = options.include_generated;
  settings.all_pairs = allPairsWanted(options);
  return settings;
}

UnitTables unitTablesOf(const ResolvedScope& scope) {
  return UnitTables{scope.labels, scope.line_counts, scope.sketches, scope.silhouettes};
}

// Only lines, mass, channel and generated settings reach unit admission; distance, echo, size,
// shape and all_pairs do not.
std::vector<std::uint8_t> admitScopeUnits(const ResolvedScope& scope, const AdmissionSettings& settings) {
  UnitAdmissionSettings unit;
  unit.min_lines = settings.min_lines;
  unit.min_mass = settings.min_mass;
  unit.channel = settings.channel;
  unit.include_generated = settings.include_generated;
  return admitUnits(unitTablesOf(scope), unit);
}

Result<std::string> readUnitFile(std::string_view path) {
  auto st = statPath(path);
  if (!st) return st.error();
  // A FIFO or device would block the read or never end.
  if (st->kind != FileKind::File && st->kind != FileKind::Directory) return Error::Unsupported;
  auto text = readWholeFile(path, kUnitFileLimit);
  // Only FileTooBig is renamed; any other error passes through unchanged.
  if (!text && text.error() == Error::FileTooBig) return Error::StreamTooLong;
  return text;
}

Error gatherByteSketches(ResolvedScope& scope, const AdmissionSettings& settings) {
  const std::size_t units = scope.labels.size();
  // A scope with no units also returns here, since both sizes are 0.
  if (scope.sketches.size() == units) return Error::None;

  AdmissionSettings structural = settings;
  // Admission is judged as for the shapes channel whatever channel the run asks for, so the other
  // settings alone decide which units get sketches.
  structural.channel = channel::kShapes;
  const std::vector<std::uint8_t> keep = admitScopeUnits(scope, structural);

  // Each file once: the live road's loaded texts, else one read per path.
  std::unordered_map<std::string_view, std::string_view> contents;
  // contents holds views into these strings; a deque keeps their addresses fixed as it grows.
  std::deque<std::string> reads;  // stable addresses for the views
  if (scope.functions && scope.functions->corpus) {
    const LoadedCorpus& corpus = *scope.functions->corpus;
    // Paths listed twice keep their first text, because emplace does not overwrite.
    for (std::size_t k = 0; k < corpus.paths.size(); ++k) contents.emplace(corpus.paths[k], corpus.texts[k]);
  }
  auto contentsOf = [&](std::string_view path) -> std::string_view {
    auto found = contents.find(path);
    if (found != contents.end()) return found->second;
    auto text = readUnitFile(path);
    std::string_view bytes;
    // An empty or failed read is cached as an empty view, so the path is not read again, and its
    // units are skipped.
    if (text && !text->empty()) bytes = reads.emplace_back(std::move(*text));
    contents.emplace(path, bytes);
    return bytes;
  };

  std::vector<std::string_view> texts;
  std::vector<std::uint32_t> owners;
  for (std::size_t u = 0; u < units; ++u) {
    if (!keep[u] || u >= scope.paths.size()) continue;
    std::string_view text = contentsOf(scope.paths[u]);
    if (text.empty()) continue;
    // Units past the end of ranges use the whole file.
    if (u < scope.ranges.size()) {
      const FragmentRange& range = scope.ranges[u];
      if (range.end > text.size() || range.end < range.start) continue;
      text = text.substr(range.start, range.end - range.start);
    }
    texts.push_back(text);
    owners.push_back(static_cast<std::uint32_t>(u));
  }

  std::vector<ByteSketch> sketched(texts.size());
  computeSketchesParallel(texts, sketched);
  std::vector<ByteSketch> table(units);
  // sketched follows texts; owners maps each sketch back to its unit, and every other unit keeps a
  // default sketch.
  for (std::size_t k = 0; k < owners.size(); ++k) table[owners[k]] = sketched[k];
  scope.sketch_store = std::move(table);
  scope.sketches = scope.sketch_store;
  return Error::None;
}

}  // namespace sorvik
