/*
 * Explains why a probe is too small for its channel. When hints are on, it also suggests other
 * probes that would pass: the function's whole file, the copies or shapes channel, or plain text.
 * The note goes out as one diagnostic, and the process ends with status 1.
 */
#include "cli/probe_mass_note.h"

#include <string>

#include "cli/verdict.h"
#include "config/diagnostics.h"
#include "config/display_text.h"
#include "fingerprint/byte_sketch.h"
#include "fingerprint/silhouette.h"
#include "kinship/channels.h"
#include "output/output.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";

// Example: one shortfall of 3 silhouette values with floor 8 reads "…as NAME — 3 silhouette
// values, under the floor of 8; below it a distance is arithmetic, not kinship". Two shortfalls
// join both lists with "and" and switch to the plural forms "floors" and "below them". A count of
// 1 gets no 's'.
std::string shortfallNote(std::uint8_t channel, std::span<const MassShortfall> shortfalls) {
  std::string text = "the probe is too small to compare as ";
  text += channelInfo(channel).name;
  text += kDash;
  for (std::size_t i = 0; i < shortfalls.size(); ++i) {
    if (i > 0) text += " and ";
    appendUnsignedDecimal(text, shortfalls[i].count);
    text += shortfalls[i].silhouette ? " silhouette value" : " byte-sketch value";
    if (shortfalls[i].count != 1) text += 's';
  }
  const bool both = shortfalls.size() > 1;
  text += both ? ", under the floors of " : ", under the floor of ";
  for (std::size_t i = 0; i < shortfalls.size(); ++i) {
    if (i > 0) text += " and ";
    appendUnsignedDecimal(text, shortfalls[i].floor);
  }
  text += both ? "; below them" : "; below it";
  text += " a distance is arithmetic, not kinship";
  return text;
}

// Whether the probe would pass on `channel`; a copies run never computed
// the silhouette, so it is made here from the probe's own text.
bool fitsChannel(const KinshipOptions& options, const SimilarProbe& probe, std::uint8_t channel) {
  // Only the sketch and silhouette are copied, so the mass check sees nothing else of the probe.
  SimilarProbe fingerprints;
  fingerprints.sketch = probe.sketch;
  fingerprints.silhouette = probe.silhouette;
  // A file probe takes its silhouette from its bytes; a text probe takes it from options.probe.
  if (options.channel == channel::kCopies && !probe.is_function)
    fingerprints.silhouette = computeSilhouette(probe.path ? std::string_view(probe.bytes) : options.probe);
  return probeMassShortfalls(fingerprints, channel, options.min_mass).empty();
}

// Whether the function's whole file, asked as a file probe is, has the mass.
bool wholeFileFits(const KinshipOptions& options, const SimilarProbe& probe) {
  SimilarProbe file;
  file.sketch = byteSketchOrEmpty(probe.bytes);
  return probeMassShortfalls(file, channel::kCopies, options.min_mass).empty();
}

}  // namespace

void answerProbeTooSmall(const KinshipOptions& options, const SimilarProbe& probe,
                         std::span<const MassShortfall> shortfalls) {
  std::string block;
  int budget = 4;
  writeNote(block, budget, NoteKind::Note, shortfallNote(options.channel, shortfalls));
  if (hintsEnabled()) {
    // Suggested only for a function probe that has a path and whose whole file passes.
    if (probe.is_function && probe.path && wholeFileFits(options, probe))
      writeNote(block, budget, NoteKind::Try,
                "sorvik similar " + displayText(*probe.path) + std::string(kDash) +
                    "the whole file holds enough to compare");
    // Each of copies and shapes is suggested when it is not the current channel and the probe
    // passes on it.
    for (std::uint8_t other : {channel::kCopies, channel::kShapes}) {
      if (other == options.channel || !fitsChannel(options, probe, other)) continue;
      writeNote(block, budget, NoteKind::Try,
                "--as " + std::string(channelInfo(other).name) + std::string(kDash) +
                    (other == channel::kCopies ? "its bytes hold" : "its structure holds") + " enough to compare");
    }
    // A probe without a path is text, so pricing it as a snippet is offered.
    if (!probe.path)
      writeNote(block, budget, NoteKind::Try,
                "the text without --as" + std::string(kDash) + "recall prices a snippet of any size by coding gain");
  }
  writeDiagnostic(block);
  exitWithStatus(1);
}

}  // namespace sorvik
