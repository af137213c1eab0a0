// What a kinship run (`similar`, `echoes`) was asked for, and the rules that
// read the record once every flag is in. The command line fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "artifacts/scope.h"
#include "fingerprint/grade.h"

namespace sorvik {

enum class EchoShape : std::uint8_t { Pairs = 0, Families = 1, Distinct = 2 };

// The views point into the verb's arguments, which outlive the run.
struct KinshipOptions {
  std::uint64_t top = 20;
  double max_distance = 0.25;
  double min_echo = 0.15;
  std::uint64_t min_size = 2;
  std::optional<std::uint64_t> min_lines;
  std::optional<std::uint64_t> min_mass;
  std::string_view probe;
  std::vector<std::string_view> patterns;
  std::uint64_t context = 3;
  bool json = false;
  bool brief = false;
  bool no_index = false;
  std::uint8_t channel = channel::kCopies;
  UnitKind unit = UnitKind::File;
  EchoShape shape = EchoShape::Pairs;
  bool channel_given = false;
  bool unit_given = false;
  bool include_generated = false;
  std::optional<Grade> min_grade;
  bool match_all = false;
  bool fixed_strings = false;
  bool ignore_case = false;
  std::vector<std::string_view> roots;
  // The patterns compiled by the command line, which reported their errors.
  std::shared_ptr<const Muster> muster;
};

KinshipOptions similarDefaults();
KinshipOptions echoesDefaults();

// Once every argument is read: units other than files compare by structure
// unless a channel was named.
void applyUnitChannelRule(KinshipOptions& options);
// --min-lines when given; else 5 for function and match units, 0 for files.
std::uint64_t effectiveMinLines(const KinshipOptions& options);
// On when 1 to 64 --matching patterns were given.
bool allPairsWanted(const KinshipOptions& options);

// The --matching patterns and their switches, as the filter takes them.
MatchingSpec matchingSpecOf(const KinshipOptions& options);

// top × factor, held at the largest u64 instead of wrapping.
std::uint64_t saturatingProduct(std::uint64_t top, std::uint64_t factor);

}  // namespace sorvik
