/*
 * Turns a channel's score into one of five grades. The distance channels grade low scores as
 * closer, while twins, recall and pack grade high scores as closer, each channel against its own
 * fixed bounds.
 */
#include "fingerprint/grade.h"

#include <cmath>

namespace sorvik {
namespace {

// Distances: lower is closer.
Grade gradeDistance(double d) {
  if (d <= 0.05) return Grade::Identical;
  if (d <= 0.25) return Grade::Strong;
  if (d <= 0.5) return Grade::Moderate;
  if (d <= 0.75) return Grade::Weak;
  return Grade::None;
}

// Gaps, gains and shares: higher is closer. A negative `identical` bound
// means the channel never grades identical.
Grade gradeRising(double s, double identical, double strong, double moderate, double weak) {
  // Bounds are inclusive: on twins, 0.35 is at least 0.3 but below 0.45, so it grades Moderate.
  if (identical >= 0 && s >= identical) return Grade::Identical;
  if (s >= strong) return Grade::Strong;
  if (s >= moderate) return Grade::Moderate;
  if (s >= weak) return Grade::Weak;
  return Grade::None;
}

}  // namespace

Grade gradeOf(std::uint8_t code, double score) {
  // Checked first, so a NaN score grades none on every channel.
  if (std::isnan(score)) return Grade::None;
  switch (code) {
    case channel::kCopies:
    case channel::kShapes:
    case channel::kAny: return gradeDistance(score);
    case channel::kTwins: return gradeRising(score, -1, 0.45, 0.3, 0.15);
    case channel::kRecall: return gradeRising(score, 0.9, 0.6, 0.45, 0.3);
    case channel::kPack: return gradeRising(score, -1, 0.6, 0.4, 0.22);
    default: return Grade::None;
  }
}

std::string_view gradeName(Grade grade) {
  switch (grade) {
    case Grade::Identical: return "identical";
    case Grade::Strong: return "strong";
    case Grade::Moderate: return "moderate";
    case Grade::Weak: return "weak";
    case Grade::None: break;
  }
  return "none";
}

std::optional<Grade> parseGradeName(std::string_view name) {
  // Tries each code up to None in order; gradeName gives "none" for None, so that text parses too.
  for (std::uint8_t code = 0; code <= static_cast<std::uint8_t>(Grade::None); ++code)
    if (gradeName(static_cast<Grade>(code)) == name) return static_cast<Grade>(code);
  return std::nullopt;
}

}  // namespace sorvik
