// Recall: which files of the corpus describe a bare text most cheaply. Each
// candidate file prices the text by cross-parse, and the coding gain
// 1 − bits / (9 × length) ranks them. Candidates come from a fingerprint
// shortlist over loaded texts (live) or from aspect scores over the warm
// trigram index, which price an excerpt of each pooled file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codex/aspects.h"
#include "codex/cross_parse.h"
#include "kinship/kinship_options.h"
#include "kinship/probe_scoring.h"
#include "platform/result.h"

namespace sorvik {

struct RecallCandidate {
  double bits_saved = 0;  // shortlist estimate: IDF score, or 9 × probe length
  CrossParseCost cost;
  std::uint32_t file = 0;  // index into the ranked texts
};

struct WarmRecallRow {
  std::string path;
  double bits_saved = 0;  // the file's aspect score
  CrossParseCost cost;
};

// At most `top` candidates, cheapest first. Only a shortlist of
// max(4 × top, 8) texts sharing the rarest fingerprints with the probe is
// priced; a probe under 8 bytes has no fingerprints and is priced against
// every text that holds it verbatim.
Result<std::vector<RecallCandidate>> rankByCodingGain(std::span<const std::string_view> texts,
                                                      std::string_view probe, std::uint64_t top);

// Largest warm-road excerpt, and the window kept on each side of an aspect.
inline constexpr std::size_t kExcerptLimit = 65'536;
inline constexpr std::size_t kExcerptContext = 4'096;
// The excerpt of a file when none of the aspects occurs in it.
inline constexpr std::size_t kExcerptHead = 8'192;

// The bytes of `file` the warm road prices against: a window around the
// first occurrence of each aspect, windows separated by one NUL byte.
std::string buildExcerpt(std::string_view file, std::span<const std::string_view> aspects);

// The probe priced against an excerpt of `file`, every copied phrase charged
// for a position in the whole file.
Result<CrossParseCost> priceAgainstExcerpt(std::string_view file, std::string_view excerpt,
                                           std::string_view probe);

// The warm road's rows for the scored files: at most `top`, cheapest first.
Result<std::vector<WarmRecallRow>> rankWarmFiles(const AspectScores& scores,
                                                 std::span<const ScoredFile> scored,
                                                 std::string_view probe, std::uint64_t top);

// `similar` on bare text without --as: chooses the road, writes rows and
// summary, and gives back the verdict's facts. Unsupported with --matching
// patterns: this build has no pattern engine yet.
Result<VerdictRecord> similarByText(const KinshipOptions& options, std::string_view probe,
                                    const RunContext& context);

}  // namespace sorvik
